#pragma once
#include "cloud/Catalogo.h"

namespace cloud {

// The people data: employee categories, employees and daily observations.
const Catalogo& synccategorias();
const Catalogo& syncempleados();
const Catalogo& syncobservaciones();

} // namespace cloud

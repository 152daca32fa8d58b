#pragma once
#include "cloud/Catalogo.h"

namespace cloud {

// The working-time rules: shifts, their daily hours, the shift of each
// employee, overtime authorisations and punch codes.
const Catalogo& syncjornadas();
const Catalogo& syncjornadadias();
const Catalogo& syncempjornada();
const Catalogo& syncautoextras();
const Catalogo& syncmarcaciones();

} // namespace cloud

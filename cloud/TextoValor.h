#pragma once
#include <QString>
#include <QVariant>

namespace cloud {

// The one text form of a database value sent to the cloud or put in a key;
// a null value gives "".
QString textoValor(const QVariant& valor);

} // namespace cloud

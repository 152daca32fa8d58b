#pragma once
#include <QString>

namespace cloud {

// True when the text holds "cancel", "problem", "error" or "kronvia", the words
// by which the service and the browser report a failed request (case-sensitive).
bool tienePalabraDeFallo(const QString& texto);

} // namespace cloud

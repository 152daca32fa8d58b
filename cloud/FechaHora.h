#pragma once
#include <QDate>
#include <QTime>
#include <QVariant>

namespace cloud {

// Date and time of a database value, whichever way the backend returns it
// (a date, a date-time, or an ISO-like text as SQLite keeps them). Invalid
// results when the value holds no date or time.
QDate fechaDe(const QVariant& valor);
QTime horaDe(const QVariant& valor);

} // namespace cloud

#pragma once
#include <QString>
#include <QVariant>

namespace cloud {

// The one text form of a database value sent to the cloud or put in a key.
// Backends hand the same stored value back as different types (SQLite keeps
// dates and times as text and every integer as a 64-bit number; an ODBC server
// returns dates, times, bits and decimals as such), so the form depends on the
// value, never on the backend:
//   null                       ""
//   text                       unchanged; bytes read as Windows-1252
//   yes/no                     "1" or "0"
//   integer                    decimal digits with a leading "-" when negative
//   floating point, decimal    up to 15 significant digits (7 for single
//                              precision), "." as separator, no trailing
//                              zeros: 8 -> "8", 12.50 -> "12.5"
//   date                       "yyyyMMdd", the form of the overtime dates
//                              (the cloud takes their last six characters)
//   time of day                "hh:nn", or "hh:nn:ss" when the seconds are not 0
//   date and time              the date form, then " " and the time form;
//                              only the date at midnight, only the time on
//                              30 December 1899 (the day zero of time-only values)
QString textoValor(const QVariant& valor);

} // namespace cloud

#pragma once
#include <QByteArray>
#include <QString>

namespace platform {

// The text a browser shows for a page: HTML loses its markup (line breaks
// where the page breaks lines), plain text stays as it is; lines end in CR LF.
// The body is read in the charset its Content-Type names, Windows-1252 otherwise.
QString textoDePagina(const QByteArray& cuerpo, const QByteArray& contentType);

} // namespace platform

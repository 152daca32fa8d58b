#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace cloudsim {

using Campos = QList<QPair<QString, QString>>;

// One HTTP request as it arrived.
struct Peticion {
    QString esquema; // "http" or "https"
    QByteArray metodo;
    QByteArray ruta;     // path without the query
    QByteArray consulta; // raw query, without "?"
    QList<QPair<QByteArray, QByteArray>> cabeceras;
    QByteArray cuerpo; // raw body bytes
};

// Decodes "a=1&b=%41" (also "+" as space); values are read as Windows-1252 bytes.
Campos decodificaCampos(const QByteArray& texto);
QString valor(const Campos& campos, const QString& nombre);

} // namespace cloudsim

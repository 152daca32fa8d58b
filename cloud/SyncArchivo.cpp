#include <QFile>
#include "clocks/LineReader.h"
#include "clocks/TextFiles.h"
#include "cloud/Respuesta.h"
#include "cloud/Sync.h"
#include "cloud/SyncView.h"
#include "support/Ansi.h"
#include "support/Clock.h"
#include "support/DirWin.h"
#include "support/Pings.h"

namespace cloud {

namespace {
// An integer field of a punch line; an empty line reads as 0 throughout.
std::optional<int> entero(const QString& linea, int n)
{
    const QVariant campo = Pings::Campo(linea, qint16(n), QStringLiteral(","));
    if (campo.isNull())
        return 0;
    bool ok = false;
    const int valor = campo.toString().trimmed().toInt(&ok);
    return ok ? std::optional<int>(valor) : std::nullopt;
}

constexpr int kCamposLinea = 12;

QString dosCifras(int n)
{
    return QStringLiteral("%1").arg(n % 100, 2, 10, QLatin1Char('0'));
}

} // namespace

QString Sync::syncarchivo()
{
    const QString mes = support::clock().now().toString(QStringLiteral("yyMM"));
    const QString ruta = DirWin::DirPrograma() + "/Marcaciones/" + mes + ".txt";
    if (!DirWin::ExisteArchivo(ruta))
        return QString();
    if (!conectado) {
        eventos();
        return QString();
    }
    int leido = 0;
    int aceptados = 0;
    QFile archivo(ruta);
    if (!archivo.open(QIODevice::ReadOnly))
        return QString();
    Reloj::LineReader lineas(archivo);
    QByteArrayView bytes;
    while (lineas.next(bytes)) {
        const QString linea = Ansi::decode(bytes.toByteArray());
        const QString diario = "/Marcaciones/" + support::clock().now().toString(QStringLiteral("yyMM"))
                               + " logcloud.txt";
        if (!Reloj::ExisteTXT(diario, linea)) {
            std::optional<int> numeros[12];
            // A line of another length (cut short, or glued to the next)
            // would have its fields read from the wrong places.
            bool legible = linea.count(u',') == kCamposLinea - 1;
            for (int n : {3, 4, 5, 6, 7, 9, 10, 11}) {
                if (legible)
                    legible = (numeros[n] = entero(linea, n)).has_value();
            }
            if (legible)
                serial = Pings::Campo(linea, 2, QStringLiteral(",")).toString();
            // A punch goes out only once its journal line is written, or
            // every later run would send it again. A line that cannot be
            // read is journalled too, as passed over: it stays in the month's
            // file, and every later run would stop at it or report it again.
            if (const QString error = Reloj::InsertaTXT(diario, linea); !error.isEmpty()) {
                synclog(error);
                return QString();
            }
            if (!legible) {
                synclog(QStringLiteral("Linea de marcacion no valida: ") + linea);
            } else if (leftToTable && leftToTable(linea)) {
                // Sent once, from REGTBL, by syncregistros.
            } else {
                const QString respuesta = sendreg(Pings::Campo(linea, 8, QStringLiteral(",")).toString(), serial,
                                                  dosCifras(*numeros[3]) + dosCifras(*numeros[4])
                                                      + dosCifras(*numeros[5]),
                                                  dosCifras(*numeros[6]) + dosCifras(*numeros[7]),
                                                  QString::number(*numeros[11]), QString::number(*numeros[10]));
                const std::optional<double> numero = numeroRespuesta(respuesta);
                if (!numero)
                    return QString();
                if (*numero > 0)
                    ++aceptados;
            }
        }
        ++leido;
        label(QStringLiteral("Subiendo a KRV Cloud - Leido: ") + QString::number(leido)
              + ", Nuevos: " + QString::number(aceptados));
        eventos();
    }
    eventos();
    return QString();
}

} // namespace cloud

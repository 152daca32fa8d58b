#include "clocks/PunchLines.h"

#include "clocks/TimeTexts.h"

namespace Reloj {
namespace {

QString sello(const Marcacion& m) { return SelloPartes(m.anio, m.mes, m.dia, m.hora, m.minuto); }

QString primeros10(const QString& nombre) { return textoDeCampo(nombre.left(10)); }

bool esNumero(const QString& digitos)
{
    if (digitos.isEmpty())
        return false;
    for (QChar c : digitos)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

} // namespace

QString textoDeCampo(const QString& texto)
{
    QString t = texto;
    t.replace(u',', u';');
    t.replace(u'\r', u' ');
    t.replace(u'\n', u' ');
    return t;
}

QString rellenaCeros(const QString& codigo, int ancho)
{
    const QString limpio = textoDeCampo(codigo);
    if (limpio.startsWith(u'-') && esNumero(limpio.mid(1)))
        return u'-' + limpio.mid(1).rightJustified(ancho, u'0');
    return limpio.rightJustified(ancho, u'0');
}

QString lineaJournal(const Marcacion& m, const QString& nombreReloj)
{
    const int modo = m.verificacion == 101 ? 1 : m.entradaSalida;
    QString linea;
    linea.reserve(48);
    linea.append(sello(m)).append(u' ').append(rellenaCeros(m.empleado, 14)).append(u' ');
    linea.append(QString::number(modo)).append(u' ').append(QString::number(m.verificacion)).append(u' ');
    return linea.append(primeros10(nombreReloj));
}

QString lineaMarcacion(const Marcacion& m, const QString& nombreReloj, const QString& serial, qint16 idempresa)
{
    const QStringList campos = {
        textoDeCampo(nombreReloj), textoDeCampo(serial),
        QString::number(m.anio), QString::number(m.mes), QString::number(m.dia),
        QString::number(m.hora), QString::number(m.minuto),
        textoDeCampo(m.empleado), QString::number(m.verificacion), QString::number(m.entradaSalida),
        QString::number(m.codigoTrabajo), QString::number(idempresa),
    };
    return campos.join(u',');
}

QString lineaExportacion(const Marcacion& m, qint16 idReloj, const QString& nombreReloj)
{
    QString modo;
    switch (m.entradaSalida) {
    case 0: modo = QStringLiteral("E"); break;
    case 1: modo = QStringLiteral("S"); break;
    default: modo = QString::number(m.entradaSalida); break;
    }
    return rellenaCeros(QString::number(idReloj), 2) + u',' + sello(m) + u',' + rellenaCeros(m.empleado, 5)
        + u',' + modo + u',' + primeros10(nombreReloj);
}

} // namespace Reloj

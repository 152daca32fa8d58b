#include "clocks/PunchLines.h"

#include <charconv>

#include "clocks/TimeTexts.h"

namespace Reloj {
namespace {

QString sello(const Marcacion& m) { return SelloPartes(m.anio, m.mes, m.dia, m.hora, m.minuto); }

bool esNumero(QStringView digitos)
{
    if (digitos.isEmpty())
        return false;
    for (QChar c : digitos)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// Appends a field's text with the replacements of textoDeCampo. The journal
// line is formed for every record of every download, so the common text
// without such characters is copied as it is.
void anexaCampo(QString& linea, QStringView texto)
{
    const qsizetype desde = linea.size();
    linea.append(texto);
    for (qsizetype i = desde; i < linea.size(); ++i) {
        const QChar c = linea[i];
        if (c == u',')
            linea[i] = u';';
        else if (c == u'\r' || c == u'\n')
            linea[i] = u' ';
    }
}

// Appends the code as rellenaCeros forms it.
void anexaRelleno(QString& linea, const QString& codigo, int ancho)
{
    QStringView digitos = codigo;
    if (codigo.startsWith(u'-') && esNumero(digitos.mid(1))) {
        linea.append(u'-');
        digitos = digitos.mid(1);
    }
    for (qsizetype falta = ancho - digitos.size(); falta > 0; --falta)
        linea.append(u'0');
    anexaCampo(linea, digitos);
}

void anexaNumero(QString& linea, int valor)
{
    char digitos[16];
    const auto fin = std::to_chars(digitos, digitos + sizeof digitos, valor).ptr;
    linea.append(QLatin1StringView(digitos, fin - digitos));
}

} // namespace

QString textoDeCampo(const QString& texto)
{
    QString t;
    anexaCampo(t, texto);
    return t;
}

QString rellenaCeros(const QString& codigo, int ancho)
{
    QString t;
    anexaRelleno(t, codigo, ancho);
    return t;
}

QString lineaJournal(const Marcacion& m, const QString& nombreReloj)
{
    const int modo = m.verificacion == 101 ? 1 : m.entradaSalida;
    QString linea;
    linea.reserve(48);
    linea.append(sello(m)).append(u' ');
    anexaRelleno(linea, m.empleado, 14);
    linea.append(u' ');
    anexaNumero(linea, modo);
    linea.append(u' ');
    anexaNumero(linea, m.verificacion);
    linea.append(u' ');
    anexaCampo(linea, QStringView(nombreReloj).left(10));
    return linea;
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
    QString linea = rellenaCeros(QString::number(idReloj), 2) + u',' + sello(m) + u',' + rellenaCeros(m.empleado, 5)
        + u',' + modo + u',';
    anexaCampo(linea, QStringView(nombreReloj).left(10));
    return linea;
}

} // namespace Reloj

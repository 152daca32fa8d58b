#include "clocks/TimeTexts.h"

#include "support/Clock.h"

namespace Reloj {
namespace {

// The punch download and the import form these texts for every record and
// line: the digits are written straight into place, with no date-time value
// (which would also move a wall-clock time inside a daylight-saving gap) and
// no format pattern to search.
bool cuatroCifras(int anio)
{
    return anio >= 1 && anio <= 9999;
}

// The calendar's own rule for the years of four digits, without a call per
// part; other years ask the calendar.
bool valido(int anio, int mes, int dia, int hora, int minuto)
{
    if (hora < 0 || hora > 23 || minuto < 0 || minuto > 59)
        return false;
    if (!cuatroCifras(anio))
        return QDate::isValid(anio, mes, dia);
    static constexpr int kDias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (mes < 1 || mes > 12 || dia < 1)
        return false;
    const bool bisiesto = anio % 4 == 0 && (anio % 100 != 0 || anio % 400 == 0);
    return dia <= kDias[mes - 1] + (mes == 2 && bisiesto ? 1 : 0);
}

template<typename Caracter>
Caracter* dos(Caracter* p, int valor)
{
    p[0] = Caracter('0' + valor / 10);
    p[1] = Caracter('0' + valor % 10);
    return p + 2;
}

template<typename Caracter>
void sello(Caracter* p, int anio, int mes, int dia, int hora, int minuto)
{
    dos(dos(dos(dos(dos(p, anio % 100), mes), dia), hora), minuto);
}

// Years the digits cannot hold keep the date-time's own text.
QString comoFecha(int anio, int mes, int dia, int hora, int minuto, const char* patron)
{
    return QDateTime(QDate(anio, mes, dia), QTime(hora, minuto)).toString(QLatin1String(patron));
}

} // namespace

QString SelloFecha(const QDateTime& t)
{
    const QDate d = t.date();
    const QTime h = t.time();
    // The import stamps every row it inserts.
    if (t.isValid() && cuatroCifras(d.year())) {
        QString texto(10, Qt::Uninitialized);
        sello(reinterpret_cast<char16_t*>(texto.data()), d.year(), d.month(), d.day(), h.hour(), h.minute());
        return texto;
    }
    return t.toString(QStringLiteral("yyMMddHHmm"));
}

QString SelloPartes(int anio, int mes, int dia, int hora, int minuto)
{
    if (!valido(anio, mes, dia, hora, minuto))
        return QString();
    if (!cuatroCifras(anio))
        return comoFecha(anio, mes, dia, hora, minuto, "yyMMddHHmm");
    QString texto(10, Qt::Uninitialized);
    sello(reinterpret_cast<char16_t*>(texto.data()), anio, mes, dia, hora, minuto);
    return texto;
}

QString FechaPartes(int anio, int mes, int dia, int hora, int minuto)
{
    if (!valido(anio, mes, dia, hora, minuto))
        return QString();
    if (!cuatroCifras(anio))
        return comoFecha(anio, mes, dia, hora, minuto, "yyyy/MM/dd");
    QString texto(10, Qt::Uninitialized);
    char16_t* p = dos(dos(reinterpret_cast<char16_t*>(texto.data()), anio / 100), anio % 100);
    *p++ = u'/';
    p = dos(p, mes);
    *p++ = u'/';
    dos(p, dia);
    return texto;
}

QString HoraPartes(int anio, int mes, int dia, int hora, int minuto)
{
    if (!valido(anio, mes, dia, hora, minuto))
        return QString();
    QString texto(5, Qt::Uninitialized);
    char16_t* p = dos(reinterpret_cast<char16_t*>(texto.data()), hora);
    *p++ = u':';
    dos(p, minuto);
    return texto;
}

bool MomentoValido(int anio, int mes, int dia, int hora, int minuto, int segundo)
{
    return segundo >= 0 && segundo <= 59 && valido(anio, mes, dia, hora, minuto);
}

bool SelloPositivo(int anio, int mes, int dia, int hora, int minuto)
{
    // A valid month is not 0: the digits of a year of four are a positive number.
    if (cuatroCifras(anio))
        return valido(anio, mes, dia, hora, minuto);
    return SelloPartes(anio, mes, dia, hora, minuto).toLongLong() > 0;
}

const QString& SelloDeAhora::sello()
{
    const support::Clock& reloj = support::clock();
    const qint64 ms = reloj.msecsSinceEpoch();
    if (ms < desde_ || ms >= hasta_ || sello_.isEmpty()) {
        const QDateTime ahora = reloj.now();
        const QTime hora = ahora.time();
        desde_ = ahora.toMSecsSinceEpoch() - (hora.second() * 1000 + hora.msec());
        hasta_ = desde_ + 60 * 1000;
        sello_ = SelloFecha(ahora);
    }
    return sello_;
}

bool SelloEnBytes(char* destino, int anio, int mes, int dia, int hora, int minuto)
{
    if (!valido(anio, mes, dia, hora, minuto) || !cuatroCifras(anio))
        return false;
    sello(destino, anio, mes, dia, hora, minuto);
    return true;
}

} // namespace Reloj

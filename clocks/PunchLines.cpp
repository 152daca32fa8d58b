#include "clocks/PunchLines.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "clocks/TimeTexts.h"
#include "support/Ansi.h"

namespace Reloj {
namespace {

QString sello(const Marcacion& m) { return SelloPartes(m.anio, m.mes, m.dia, m.hora, m.minuto); }

// Codes come as text, or as the bytes of the files (the download's records):
// one character of the code page each.
char16_t unidad(QChar c) { return c.unicode(); }
char16_t unidad(char c) { return uchar(c); }

template<typename Vista>
bool esNumero(Vista digitos)
{
    if (digitos.isEmpty())
        return false;
    for (auto c : digitos)
        if (unidad(c) < u'0' || unidad(c) > u'9')
            return false;
    return true;
}

// Where a line is formed: a text, or the bytes of the files. Fields reach
// either only through anexaCampo, so every character is in the code page.
struct EnTexto {
    QString& linea;
    void pon(QChar c) { linea.append(c); }
    void pon(QStringView texto) { linea.append(texto); }
    void pon(QLatin1StringView texto) { linea.append(texto); }
};

// Bytes written through a pointer into room the caller made: the download
// forms a journal line for every record of a terminal's log.
struct EnBytes {
    char* p;
    void pon(QChar c) { *p++ = c.unicode() < 0x80 ? char(c.unicode()) : char(Ansi::code(c)); }
    void pon(QStringView texto)
    {
        for (QChar c : texto)
            pon(c);
    }
    void pon(QLatin1StringView texto)
    {
        std::memcpy(p, texto.data(), size_t(texto.size()));
        p += texto.size();
    }
    void pon(char byte) { *p++ = byte; }
};

// Appends a field's text with the replacements of textoDeCampo.
template<typename Salida>
void anexaCampo(Salida& salida, QStringView texto)
{
    for (QChar c : texto)
        salida.pon(c == u',' ? QChar(u';') : c == u'\r' || c == u'\n' ? QChar(u' ') : Ansi::code(c) < 0 ? QChar(u'?') : c);
}

// The same for bytes of the files, which the code page holds already.
template<typename Salida>
void anexaCampo(Salida& salida, QByteArrayView bytes)
{
    for (char b : bytes)
        salida.pon(b == ',' ? ';' : b == '\r' || b == '\n' ? ' ' : b);
}

// Appends the code as rellenaCeros forms it.
template<typename Salida, typename Vista>
void anexaRelleno(Salida& salida, Vista codigo, int ancho)
{
    Vista digitos = codigo;
    if (!codigo.isEmpty() && unidad(codigo[0]) == u'-' && esNumero(digitos.sliced(1))) {
        salida.pon(u'-');
        digitos = digitos.sliced(1);
    }
    // A number is filled as the number: zeros it was delivered with do not count.
    if (esNumero(digitos)) {
        while (digitos.size() > 1 && unidad(digitos.front()) == u'0')
            digitos = digitos.sliced(1);
    }
    for (qsizetype falta = ancho - digitos.size(); falta > 0; --falta)
        salida.pon(u'0');
    anexaCampo(salida, digitos);
}

template<typename Salida>
void anexaNumero(Salida& salida, int valor)
{
    // Modes and verification codes are mostly one digit.
    if (valor >= 0 && valor <= 9) {
        salida.pon(QChar(u'0' + valor));
        return;
    }
    char digitos[16];
    const auto fin = std::to_chars(digitos, digitos + sizeof digitos, valor).ptr;
    salida.pon(QLatin1StringView(digitos, fin - digitos));
}

// The journal line up to the clock name, with the employee code `empleado`.
template<typename Salida, typename Vista>
void anexaJournalSinNombre(Salida& salida, const Marcacion& m, Vista empleado)
{
    const int modo = m.verificacion == 101 ? 1 : m.entradaSalida;
    char digitos[10];
    if (SelloEnBytes(digitos, m.anio, m.mes, m.dia, m.hora, m.minuto))
        salida.pon(QLatin1StringView(digitos, sizeof digitos));
    else
        salida.pon(sello(m));
    salida.pon(u' ');
    anexaRelleno(salida, empleado, 14);
    salida.pon(u' ');
    anexaNumero(salida, modo);
    salida.pon(u' ');
    anexaNumero(salida, m.verificacion);
    salida.pon(u' ');
}

QStringView nombreJournal(const QString& nombreReloj) { return QStringView(nombreReloj).left(10); }

} // namespace

QString textoDeCampo(const QString& texto)
{
    QString t;
    EnTexto salida{t};
    anexaCampo(salida, texto);
    return t;
}

QString rellenaCeros(const QString& codigo, int ancho)
{
    QString t;
    EnTexto salida{t};
    anexaRelleno(salida, QStringView(codigo), ancho);
    return t;
}

QString lineaJournal(const Marcacion& m, const QString& nombreReloj)
{
    QString linea;
    linea.reserve(48);
    EnTexto salida{linea};
    anexaJournalSinNombre(salida, m, QStringView(m.empleado));
    anexaCampo(salida, nombreJournal(nombreReloj));
    return linea;
}

JournalEnBytes::JournalEnBytes(const QString& nombreReloj)
{
    const QStringView nombre = nombreJournal(nombreReloj);
    nombre_.resize(nombre.size());
    EnBytes salida{nombre_.data()};
    anexaCampo(salida, nombre);
}

template<typename Vista>
QByteArrayView JournalEnBytes::formaCon(const Marcacion& m, Vista empleado)
{
    // Room for the widest line: the stamp (or a year's longer text), the
    // code's characters or its zeros, two numbers, the blanks and the name.
    constexpr qsizetype kSello = 16;
    constexpr qsizetype kNumero = 11;
    const qsizetype largo = kSello + 1 + std::max<qsizetype>(empleado.size() + 1, 14) + 1 + kNumero + 1 + kNumero + 1
        + nombre_.size();
    if (linea_.size() < largo)
        linea_.resize(largo);
    EnBytes salida{linea_.data()};
    anexaJournalSinNombre(salida, m, empleado);
    salida.pon(QLatin1StringView(nombre_));
    return QByteArrayView(linea_.constData(), salida.p - linea_.constData());
}

QByteArrayView JournalEnBytes::forma(const Marcacion& m) { return formaCon(m, QStringView(m.empleado)); }

QByteArrayView JournalEnBytes::forma(const Marcacion& m, QByteArrayView empleado) { return formaCon(m, empleado); }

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
    EnTexto salida{linea};
    anexaCampo(salida, nombreJournal(nombreReloj));
    return linea;
}

} // namespace Reloj

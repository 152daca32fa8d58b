#include "clocks/PunchLines.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include "clocks/TimeTexts.h"
#include "support/Ansi.h"

namespace Reloj {
namespace {

QString sello(const Marcacion& m)
{
    return SelloPartes(m.anio, m.mes, m.dia, m.hora, m.minuto);
}

// Codes come as text, or as the bytes of the files (the download's records):
// one character of the code page each.
char16_t unidad(QChar c)
{
    return c.unicode();
}
char16_t unidad(char c)
{
    return uchar(c);
}

// The helpers that form a line's parts are declared inline: a download
// forms the lines of every record, and a call per part costs about what
// the part does.
template<typename Vista>
inline bool esNumero(Vista digitos)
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
inline void anexaCampo(Salida& salida, QStringView texto)
{
    for (QChar c : texto)
        salida.pon(c == u','                  ? QChar(u';')
                   : c == u'\r' || c == u'\n' ? QChar(u' ')
                   : Ansi::code(c) < 0        ? QChar(u'?')
                                              : c);
}

// The same for bytes of the files, which the code page holds already.
template<typename Salida>
inline void anexaCampo(Salida& salida, QByteArrayView bytes)
{
    for (char b : bytes)
        salida.pon(b == ',' ? ';' : b == '\r' || b == '\n' ? ' ' : b);
}

// Appends the code as rellenaCeros forms it.
template<typename Salida, typename Vista>
inline void anexaRelleno(Salida& salida, Vista codigo, int ancho)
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
inline void anexaNumero(Salida& salida, int valor)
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

template<typename Salida>
inline void anexaSello(Salida& salida, const Marcacion& m)
{
    char digitos[10];
    if (SelloEnBytes(digitos, m.anio, m.mes, m.dia, m.hora, m.minuto))
        salida.pon(QLatin1StringView(digitos, sizeof digitos));
    else
        salida.pon(sello(m));
}

// The journal line up to the clock name, with the employee code `empleado`.
template<typename Salida, typename Vista>
inline void anexaJournalSinNombre(Salida& salida, const Marcacion& m, Vista empleado)
{
    const int modo = m.verificacion == 101 ? 1 : m.entradaSalida;
    anexaSello(salida, m);
    salida.pon(u' ');
    anexaRelleno(salida, empleado, 14);
    salida.pon(u' ');
    anexaNumero(salida, modo);
    salida.pon(u' ');
    anexaNumero(salida, m.verificacion);
    salida.pon(u' ');
}

// The punch line's fields of the record: from the year to the work code.
template<typename Salida, typename Vista>
void anexaMarcacionDelRegistro(Salida& salida, const Marcacion& m, Vista empleado)
{
    for (const int parte : {m.anio, m.mes, m.dia, m.hora, m.minuto}) {
        anexaNumero(salida, parte);
        salida.pon(u',');
    }
    anexaCampo(salida, empleado);
    for (const int parte : {m.verificacion, m.entradaSalida, m.codigoTrabajo}) {
        salida.pon(u',');
        anexaNumero(salida, parte);
    }
}

// The export line's fields of the record: from the stamp to the mode.
template<typename Salida, typename Vista>
void anexaExportacionDelRegistro(Salida& salida, const Marcacion& m, Vista empleado)
{
    anexaSello(salida, m);
    salida.pon(u',');
    anexaRelleno(salida, empleado, 5);
    salida.pon(u',');
    switch (m.entradaSalida) {
    case 0:
        salida.pon(u'E');
        break;
    case 1:
        salida.pon(u'S');
        break;
    default:
        anexaNumero(salida, m.entradaSalida);
        break;
    }
    salida.pon(u',');
}

// The parts of the lines that come from the clock.
QString nombreJournal(const QString& nombreReloj)
{
    return textoDeCampo(nombreReloj.left(10));
}

QString inicioMarcacion(const QString& nombreReloj, const QString& serial)
{
    return textoDeCampo(nombreReloj) + u',' + textoDeCampo(serial) + u',';
}

QString finMarcacion(qint16 idempresa)
{
    return u',' + QString::number(idempresa);
}

QString inicioExportacion(qint16 idReloj)
{
    return rellenaCeros(QString::number(idReloj), 2) + u',';
}

// Room for a number of an int and the blank or comma after it.
constexpr qsizetype kNumero = 12;
// Room for the stamp, or a year's longer text.
constexpr qsizetype kSello = 16;

// `linea` grown to at least `largo` bytes; where a line is formed into it.
inline EnBytes enBuffer(QByteArray& linea, qsizetype largo)
{
    if (linea.size() < largo)
        linea.resize(largo);
    return EnBytes{linea.data()};
}

QByteArrayView formada(const QByteArray& linea, const EnBytes& salida)
{
    return QByteArrayView(linea.constData(), salida.p - linea.constData());
}

constexpr int kCamposMarcacion = 12;

bool blanco(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A number field as QStringView::toInt reads its decoded text: the bytes
// that decode to the characters it takes are the ASCII ones. The text before
// the first NUL is blanks, one sign or none, digits and blanks; what follows
// the NUL does not count.
bool enteroDeCampo(QByteArrayView campo, int& valor)
{
    const char* p = campo.data();
    const char* const fin = p + campo.size();
    while (p < fin && blanco(*p))
        ++p;
    const bool negativo = p < fin && *p == '-';
    if (p < fin && (*p == '+' || *p == '-'))
        ++p;
    if (p == fin || *p < '0' || *p > '9')
        return false;
    constexpr qint64 kLimite = qint64(std::numeric_limits<int>::max()) + 1;
    qint64 v = 0;
    for (; p < fin && *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > kLimite)
            return false;
    }
    while (p < fin && blanco(*p))
        ++p;
    if ((p < fin && *p != '\0') || (!negativo && v == kLimite))
        return false;
    valor = int(negativo ? -v : v);
    return true;
}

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
    linea += nombreJournal(nombreReloj);
    return linea;
}

QString lineaMarcacion(const Marcacion& m, const QString& nombreReloj, const QString& serial, qint16 idempresa)
{
    QString linea = inicioMarcacion(nombreReloj, serial);
    EnTexto salida{linea};
    anexaMarcacionDelRegistro(salida, m, QStringView(m.empleado));
    return linea + finMarcacion(idempresa);
}

QString lineaExportacion(const Marcacion& m, qint16 idReloj, const QString& nombreReloj)
{
    QString linea = inicioExportacion(idReloj);
    EnTexto salida{linea};
    anexaExportacionDelRegistro(salida, m, QStringView(m.empleado));
    return linea + nombreJournal(nombreReloj);
}

LineasEnBytes::LineasEnBytes(const QString& nombreReloj, const QString& serial, qint16 idempresa, qint16 idReloj)
    : nombreJournal_(Ansi::encode(nombreJournal(nombreReloj))),
      inicioMarcacion_(Ansi::encode(inicioMarcacion(nombreReloj, serial))),
      finMarcacion_(Ansi::encode(finMarcacion(idempresa))), inicioExportacion_(Ansi::encode(inicioExportacion(idReloj)))
{}

template<typename Vista>
QByteArrayView LineasEnBytes::formaJournal(const Marcacion& m, Vista empleado)
{
    EnBytes salida = enBuffer(journal_, kSello + 1 + std::max<qsizetype>(empleado.size() + 1, 14) + 1 + 2 * kNumero
                                            + nombreJournal_.size());
    anexaJournalSinNombre(salida, m, empleado);
    salida.pon(QLatin1StringView(nombreJournal_));
    return formada(journal_, salida);
}

template<typename Vista>
QByteArrayView LineasEnBytes::formaMarcacion(const Marcacion& m, Vista empleado)
{
    EnBytes salida = enBuffer(marcacion_, inicioMarcacion_.size() + 5 * kNumero + empleado.size() + 3 * kNumero
                                              + finMarcacion_.size());
    salida.pon(QLatin1StringView(inicioMarcacion_));
    anexaMarcacionDelRegistro(salida, m, empleado);
    salida.pon(QLatin1StringView(finMarcacion_));
    return formada(marcacion_, salida);
}

template<typename Vista>
QByteArrayView LineasEnBytes::formaExportacion(const Marcacion& m, Vista empleado)
{
    EnBytes salida = enBuffer(exportacion_, inicioExportacion_.size() + kSello + 1
                                                + std::max<qsizetype>(empleado.size() + 1, 5) + 1 + kNumero
                                                + nombreJournal_.size());
    salida.pon(QLatin1StringView(inicioExportacion_));
    anexaExportacionDelRegistro(salida, m, empleado);
    salida.pon(QLatin1StringView(nombreJournal_));
    return formada(exportacion_, salida);
}

QByteArrayView LineasEnBytes::journal(const Marcacion& m)
{
    return formaJournal(m, QStringView(m.empleado));
}
QByteArrayView LineasEnBytes::journal(const Marcacion& m, QByteArrayView empleado)
{
    return formaJournal(m, empleado);
}
QByteArrayView LineasEnBytes::marcacion(const Marcacion& m)
{
    return formaMarcacion(m, QStringView(m.empleado));
}
QByteArrayView LineasEnBytes::marcacion(const Marcacion& m, QByteArrayView empleado)
{
    return formaMarcacion(m, empleado);
}
QByteArrayView LineasEnBytes::exportacion(const Marcacion& m)
{
    return formaExportacion(m, QStringView(m.empleado));
}
QByteArrayView LineasEnBytes::exportacion(const Marcacion& m, QByteArrayView empleado)
{
    return formaExportacion(m, empleado);
}

std::optional<CamposMarcacion> leeMarcacion(QByteArrayView linea)
{
    if (linea.isEmpty())
        return std::nullopt;
    // Field n (from 1) is campos[n - 1]; the line is walked once.
    std::array<QByteArrayView, kCamposMarcacion> campos;
    int cuenta = 0;
    const char* const fin = linea.data() + linea.size();
    const char* desde = linea.data();
    for (const char* p = desde; p != fin; ++p) {
        if (*p != ',')
            continue;
        if (cuenta == kCamposMarcacion - 1)
            return std::nullopt;
        campos[cuenta++] = QByteArrayView(desde, p);
        desde = p + 1;
    }
    campos[cuenta++] = QByteArrayView(desde, fin);
    if (cuenta != kCamposMarcacion)
        return std::nullopt;
    CamposMarcacion c;
    c.reloj = campos[0];
    const bool numeros = enteroDeCampo(campos[2], c.anio) && enteroDeCampo(campos[3], c.mes)
                         && enteroDeCampo(campos[4], c.dia) && enteroDeCampo(campos[5], c.hora)
                         && enteroDeCampo(campos[6], c.minuto) && enteroDeCampo(campos[7], c.empleado)
                         && enteroDeCampo(campos[9], c.entradaSalida) && enteroDeCampo(campos[11], c.empresa);
    if (!numeros)
        return std::nullopt;
    return c;
}

} // namespace Reloj

#include <optional>

#include <QRandomGenerator>

#include "support/Ansi.h"
#include "support/DirWin.h"
#include "support/IniText.h"
#include "support/Nearest.h"

// The stored database location: the long scrambled form that OcultaTexto
// writes, and the older short hexadecimal form that is still read.
namespace DirWin {
namespace {

constexpr int longFormLength = 501;
constexpr int shortFormLimit = 450;
constexpr int maxPlainLength = 230;
constexpr int maxOffset = 10;

int draw(double scale, double base)
{
    return int(support::nearest(QRandomGenerator::global()->generateDouble() * scale + base));
}

QChar filler()
{
    return Ansi::fromCode(draw(220, 30));
}

// Code of the i-th plain character (from 1) once shifted by offset k, or
// nothing when the settings file could not keep it: above 255, or a line break.
std::optional<int> shifted(QChar c, int k, int i)
{
    const int code = Ansi::code(c);
    if (code < 0)
        return std::nullopt;
    const int s = code + k + i;
    if (s > 255 || s == '\r' || s == '\n')
        return std::nullopt;
    return s;
}

bool holdable(const QString& plain, int k)
{
    for (int i = 1; i <= plain.size(); ++i)
        if (!shifted(plain[i - 1], k, i))
            return false;
    return true;
}

QString scramble(const QString& plain)
{
    const int k = draw(maxOffset, 0);
    QString out;
    out.reserve(longFormLength);
    out += filler();
    out += Ansi::fromCode(200 + k);
    for (int j = 0; j < k; ++j)
        out += Ansi::fromCode(draw(10, 200));
    out += Ansi::fromCode(int(plain.size()) + 20);
    for (int i = 1; i <= plain.size(); ++i) {
        // A character this offset cannot hold fails the check in OcultaTexto.
        out += Ansi::fromCode(shifted(plain[i - 1], k, i).value_or(0));
        out += filler();
    }
    while (out.size() < longFormLength)
        out += filler();
    return out;
}

// Plain text of the long form, or nothing when the text is not of that form.
std::optional<QString> unscrambleLong(const QString& stored)
{
    const int k = Ansi::code(stored[1]) - 200;
    if (k < 0 || k + 3 > stored.size())
        return std::nullopt;
    const int length = Ansi::code(stored[k + 2]) - 20;
    if (length < 0 || k + 2 + 2 * length > stored.size())
        return std::nullopt;
    QString plain;
    plain.reserve(length);
    for (int i = 1; i <= length; ++i) {
        const int c = Ansi::code(stored[k + 1 + 2 * i]);
        const int code = c < 0 ? -1 : c - k - i;
        if (code < 0 || code > 255)
            return std::nullopt;
        plain += Ansi::fromCode(code);
    }
    return plain;
}

} // namespace

QString OcultaTexto(const QString& plano)
{
    const QString plain = plano.left(maxPlainLength);
    bool anyOffset = false;
    for (int k = 0; k <= maxOffset && !anyOffset; ++k)
        anyOffset = holdable(plain, k);
    if (!anyOffset)
        return QString();
    // The result must come back unchanged through a settings file, so the
    // check reads it the way a write followed by a read would leave it. Some
    // offset holds the text, so a fitting draw comes within a few attempts.
    for (;;) {
        const QString result = scramble(plain);
        if (support::ini::storedForm(result) == result && RevelaTexto(result) == plain)
            return result;
    }
}

QString RevelaTexto(const QString& guardado)
{
    if (guardado.size() < shortFormLimit)
        return HexATexto(guardado);
    return unscrambleLong(guardado).value_or(QString());
}

QString HexATexto(const QString& hex)
{
    QString text;
    for (qsizetype p = 0; p < hex.size(); p += 2) {
        const int value = ValorHex(hex.mid(p, 2));
        if (value < 0 || value > 255)
            break;
        text += Ansi::fromCode(value);
    }
    return text;
}

int ValorHex(const QString& par)
{
    if (par.isEmpty())
        return -1;
    auto digit = [](QChar c) -> std::optional<int> {
        if (c >= u'0' && c <= u'9')
            return c.unicode() - '0';
        const int code = Ansi::code(c);
        if (code < 0)
            return std::nullopt;
        return code - 55;
    };
    const auto high = digit(par.front());
    const auto low = digit(par.back());
    if (!high || !low)
        return -1;
    return 16 * *high + *low;
}

} // namespace DirWin

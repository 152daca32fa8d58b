#include "support/Ansi.h"

#include <array>

namespace Ansi {
namespace {

// Characters of bytes 0x80..0x9F; the five bytes without a character keep
// their own value, so every byte decodes to a distinct character.
constexpr std::array<char16_t, 32> upperControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

QChar fromCode(int code)
{
    if (code >= 0x80 && code <= 0x9F)
        return QChar(upperControls[code - 0x80]);
    return QChar(char16_t(code & 0xFF));
}

int code(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    for (int i = 0; i < int(upperControls.size()); ++i)
        if (upperControls[i] == u)
            return 0x80 + i;
    return -1;
}

QString decode(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (char b : bytes)
        text.append(fromCode(static_cast<unsigned char>(b)));
    return text;
}

QByteArray encode(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        const int b = code(c);
        bytes.append(b < 0 ? '?' : char(b));
    }
    return bytes;
}

} // namespace Ansi

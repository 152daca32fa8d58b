#include "support/Ansi.h"

#include <array>

namespace Ansi {
namespace {

// Characters of bytes 0x80..0x9F; the five bytes without a character keep
// their own value, so every byte decodes to a distinct character.
constexpr std::array<char16_t, 32> upperControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t caracter(unsigned char b)
{
    return b >= 0x80 && b <= 0x9F ? upperControls[b - 0x80] : char16_t(b);
}

} // namespace

QChar fromCode(int code)
{
    return QChar(caracter(static_cast<unsigned char>(code & 0xFF)));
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

// Punch files and journals pass through here line by line: the text is
// sized once and written in place.
QString decode(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* p = reinterpret_cast<char16_t*>(text.data());
    for (char b : bytes)
        *p++ = caracter(static_cast<unsigned char>(b));
    return text;
}

QByteArray encode(const QString& text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* p = bytes.data();
    for (QChar c : text) {
        const int b = code(c);
        *p++ = b < 0 ? '?' : char(b);
    }
    return bytes;
}

} // namespace Ansi

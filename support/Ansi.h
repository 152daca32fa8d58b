#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Windows-1252, the single-byte code page of the product's files, settings and
// request bodies. decode() maps all 256 byte values to distinct characters (the
// five bytes Windows-1252 leaves undefined become U+0081, U+008D, U+008F,
// U+0090, U+009D), so decode followed by encode gives back every byte.
namespace Ansi {

QString decode(QByteArrayView bytes);
// Characters outside the code page become "?".
QByteArray encode(const QString& text);
// Byte value of one character (0..255), or -1 when the code page lacks it.
int code(QChar c);
// Character of a byte value (0..255).
QChar fromCode(int code);

} // namespace Ansi

/*
 * Holds the two alphabets and decodes a text by finding each character in the scrambled one and
 * taking the plain character at the same position.
 */
#include "support/PasswordAlphabets.h"

#include "support/DirWin.h"

namespace support {

const QString& plainPasswordAlphabet()
{
    static const QString alphabet = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                   "ÑñÁÉÍÓÚáéíóú.-_@#");
    return alphabet;
}

const QString& scrambledPasswordAlphabet()
{
    static const QString alphabet = QStringLiteral(
        ".íTbw1GLPFs7áNMaJúRc2io5X@g9ñzUZveYCéIÚrf-hÑ_uSqd84pÉAOntBHQÁk0ÍDmóylEK6Vx3ÓjW");
    return alphabet;
}

} // namespace support

namespace DirWin {

QString DescifraTexto(const QString& texto)
{
    const QString& plain = support::plainPasswordAlphabet();
    const QString& scrambled = support::scrambledPasswordAlphabet();
    QString out;
    out.reserve(texto.size());
    for (QChar c : texto) {
        const qsizetype j = scrambled.indexOf(c);
        // A character outside the scrambled alphabet ends the decoding, and the part decoded
        // before it is returned.
        if (j < 0)
            break;
        // In range, as the plain alphabet is the longer of the two.
        out += plain[j];
    }
    return out;
}

} // namespace DirWin

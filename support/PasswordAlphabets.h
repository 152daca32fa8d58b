#pragma once
#include <QString>

// The substitution pair of the stored user passwords (DirWin::DescifraTexto).
// The character at position j of the scrambled alphabet stands for the
// character at position j of the plain alphabet; the plain alphabet's last
// character, "#", has no scrambled counterpart. Whatever writes stored
// passwords must use this same pair.
namespace support {

// 79 characters: digits, A-Z, a-z, "ÑñÁÉÍÓÚáéíóú", ".-_@#".
const QString& plainPasswordAlphabet();
// 78 characters, each distinct, all from the plain alphabet.
const QString& scrambledPasswordAlphabet();

} // namespace support

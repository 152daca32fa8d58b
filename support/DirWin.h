#pragma once
#include <QString>

// Settings files, directories and the scrambled forms of stored values.
// Texts are held as QString whose characters are the Windows-1252 decoding of
// the stored bytes (see support/Ansi.h), so "code of a character" below is
// always its byte value 0..255.
namespace DirWin {

// Machine-wide directory holding krvreg.dat: /etc/kronvia, or $KRONVIA_SYSTEM_DIR.
QString DirSistema();
// $KRONVIA_PROGRAM_DIR, else the directory of the executable, except for the
// packaged program in /usr/bin, whose directory is /var/lib/kronvia. No
// trailing separator.
QString DirPrograma();
// True when a file or directory exists under the path.
bool ExisteArchivo(const QString& ruta);
// INI value (case-insensitive section and key, blanks around the value removed,
// at most 999 characters), or `porDefecto` when file, section or key is missing.
QString LeeINI(const QString& archivo, const QString& seccion, const QString& clave, const QString& porDefecto);
// Stores the value (CR and LF become spaces), creating file, section or key;
// every other line of the file is kept byte for byte. Failures are silent.
void EscribeINI(const QString& archivo, const QString& seccion, const QString& clave, const QString& valor);

// The 501-character scrambled form of (the first 230 characters of) `plano`,
// which comes back unchanged through EscribeINI and LeeINI. The empty text
// when the cut text cannot be held (a shifted code above 255 for every
// offset, or a character outside the code page): a real result is never empty.
QString OcultaTexto(const QString& plano);
// Plain text of a stored value: short hexadecimal form below 450 characters, long form otherwise.
// The empty text for a long text that is not of the long form.
QString RevelaTexto(const QString& guardado);
QString HexATexto(const QString& hex);
int ValorHex(const QString& par);
// Decodes a text written in the scrambled alphabet of the stored user passwords
// (the alphabets are in support/PasswordAlphabets.h).
QString DescifraTexto(const QString& texto);

} // namespace DirWin

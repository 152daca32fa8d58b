#pragma once
#include <QByteArrayView>
#include <QDate>
#include "clocks/Marcacion.h"
#include "clocks/TimeTexts.h"

namespace Reloj {

// Whether `code` (the bytes of the files) is a terminal's printable code:
// not empty, visible ASCII ("!" to "~") throughout.
inline bool isPrintableCode(QByteArrayView code)
{
    if (code.isEmpty())
        return false;
    for (const char c : code)
        if (c < '!' || c > '~')
            return false;
    return true;
}

// Why a record of a terminal's log is not a punch.
enum class Unfit {
    None,
    Code,       // the employee code is not the terminal's printable code
    Impossible, // the date cannot be one (31 February, a year outside 2000-2099)
    Reset,      // stamped by a clock reset to the terminals' zero date
    Ahead,      // stamped well after the station's own day
};

// The judgement of each record a download walks, before it is taken as a
// punch. A record is unfit when:
// - its employee code, in the bytes of the files, is empty or holds a byte
//   that is not visible ASCII ("!" to "~"): terminals' codes are digits and
//   letters, and the code of a damaged record holds control or binary bytes
//   (a ZK driver hands a code field that is not text padded with NULs over
//   whole, NULs included);
// - its date or time cannot be one;
// - it lies in January 2000: a terminal whose clock lost its time starts
//   again from 2000-01-01 00:00 and stamps its punches with that date plus
//   the time it has been up, until somebody sets it;
// - its date is more than a week after the station's day: a clock a few
//   days ahead still stamps the day's punches, one set a month or years
//   ahead (or garbage read as a stamp) does not.
// Codes are looked at first, then the date, so a garbled record is told by
// its code.
class RecordCheck {
public:
    // For a download on the station's day `today`.
    explicit RecordCheck(const QDate& today);

    // Inline: a download judges every record of a terminal's log.
    Unfit judge(const Marcacion& m, QByteArrayView code) const
    {
        if (!isPrintableCode(code))
            return Unfit::Code;
        if (m.anio < 2000 || m.anio > 2099 || !MomentoValido(m.anio, m.mes, m.dia, m.hora, m.minuto, m.segundo))
            return Unfit::Impossible;
        if (m.anio == 2000 && m.mes == 1)
            return Unfit::Reset;
        if (dayNumber(m.anio, m.mes, m.dia) > latestDay_)
            return Unfit::Ahead;
        return Unfit::None;
    }

private:
    static int dayNumber(int year, int month, int day) { return (year * 100 + month) * 100 + day; }

    int latestDay_; // yyyymmdd of the last day a stamp may fall on
};

} // namespace Reloj

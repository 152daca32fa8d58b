#include "clocks/RecordCheck.h"

#include "clocks/TimeTexts.h"

namespace Reloj {
namespace {

int dayNumber(int year, int month, int day) { return (year * 100 + month) * 100 + day; }

} // namespace

bool isPrintableCode(QByteArrayView code)
{
    if (code.isEmpty())
        return false;
    for (const char c : code)
        if (c < '!' || c > '~')
            return false;
    return true;
}

RecordCheck::RecordCheck(const QDate& today)
{
    constexpr int kDaysAhead = 7;
    const QDate latest = today.addDays(kDaysAhead);
    latestDay_ = dayNumber(latest.year(), latest.month(), latest.day());
}

Unfit RecordCheck::judge(const Marcacion& m, QByteArrayView code) const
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

} // namespace Reloj

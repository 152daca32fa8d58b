#include "station/SharedReading.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSysInfo>

#include "clocks/PunchLines.h"
#include "clocks/TimeTexts.h"
#include "database/BD.h"
#include "station/Schedule.h"
#include "support/Ansi.h"
#include "support/DirWin.h"

namespace station {

namespace {
const QString kNube = QStringLiteral("nube");
// A station whose clock is up to this far ahead of the server starts its
// cycle in the slot the others start theirs in.
constexpr int kEarlySeconds = 30;
// A slot is looked for at most a day back (CADA is at most 1440).
constexpr int kMinutesOfADay = 1440;

QString terminalLock(const QString& address)
{
    return QStringLiteral("reloj:") + addressKey(address);
}
// The lock of a terminal's slot; the empty address stands for the cloud step.
QString slotLock(const QString& address, const QString& slot)
{
    if (address.isEmpty())
        return kNube + QLatin1Char(':') + slot;
    return QStringLiteral("lectura:") + addressKey(address) + QLatin1Char(':') + slot;
}
} // namespace

QString stationIdentity()
{
    return QStringLiteral("lector-relojes ") + QSysInfo::machineHostName() + QLatin1Char(':') + DirWin::DirPrograma();
}

QString addressKey(const QString& address)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._:-]{1,24}$"));
    const QString trimmed = address.trimmed();
    if (plain.match(trimmed).hasMatch())
        return trimmed;
    return QString::fromLatin1(QCryptographicHash::hash(trimmed.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

SharedReading::SharedReading(LockServer& server, const QString& self)
    : server_(server), self_(self), generation_(server.generation())
{}

QString SharedReading::slotOf(const QDateTime& serverTime, const QString& cada, const QString& desde)
{
    QDateTime t = serverTime.addSecs(kEarlySeconds);
    t.setTime(QTime(t.time().hour(), t.time().minute()));
    for (int back = 0; back <= kMinutesOfADay && !EnRejilla(t.time(), cada, desde); ++back)
        t = t.addSecs(-60);
    return t.toString(QStringLiteral("yyMMddHHmm"));
}

void SharedReading::beginCycle(const QString& cada, const QString& desde)
{
    cada_ = cada;
    desde_ = desde;
    cycleSlot_.clear();
    othersPresent_ = !server_.otherStations().isEmpty();
    othersSeen_ = othersSeen_ || othersPresent_;
}

std::optional<QString> SharedReading::currentSlot()
{
    // A cycle belongs to the slot it started in, however long it takes.
    if (cycleSlot_.isEmpty())
        if (const std::optional<QDateTime> now = server_.serverNow())
            cycleSlot_ = slotOf(*now, cada_, desde_);
    if (cycleSlot_.isEmpty())
        return std::nullopt;
    return cycleSlot_;
}

QList<int> SharedReading::walkOrder(int n) const
{
    QList<int> order;
    const QByteArray d = QCryptographicHash::hash(self_.toUtf8(), QCryptographicHash::Sha1);
    const quint32 spread = quint32(quint8(d[0])) << 24 | quint32(quint8(d[1])) << 16 | quint32(quint8(d[2])) << 8
                           | quint32(quint8(d[3]));
    const int start = othersPresent_ && n > 0 ? int(spread % quint32(n)) : 0;
    for (int i = 0; i < n; ++i)
        order << (start + i) % n;
    return order;
}

void SharedReading::forgetLostLocks()
{
    if (server_.generation() == generation_)
        return;
    generation_ = server_.generation();
    slots_.clear();
    cloudHeld_ = false;
}

QString SharedReading::heldBy(const QString& name)
{
    othersSeen_ = true;
    const QString who = server_.holder(name);
    // Let go between the two questions: it was another station all the same.
    return who.isEmpty() ? QStringLiteral("otra estación") : who;
}

void SharedReading::releaseSlotsBefore(const QString& slot)
{
    // The slot before stays held: a station whose clock is a little behind
    // may still be in it.
    auto keep = slots_.lower_bound(slot);
    if (keep != slots_.begin())
        --keep;
    for (auto it = slots_.begin(); it != keep;) {
        for (const QString& address : it->second)
            server_.unlock(slotLock(address, it->first));
        it = slots_.erase(it);
    }
}

std::optional<QString> SharedReading::claim(const QString& address)
{
    forgetLostLocks();
    const std::optional<QString> cycleSlot = currentSlot();
    if (!cycleSlot)
        return std::nullopt; // without the server's word the station reads, as it would alone
    const QString& slot = *cycleSlot;
    releaseSlotsBefore(slot);
    const QString terminal = terminalLock(address);
    const std::optional<bool> reading = server_.tryLock(terminal);
    if (!reading)
        return std::nullopt;
    if (!*reading)
        return heldBy(terminal);
    if (!slots_[slot].contains(address)) {
        const std::optional<bool> ours = server_.tryLock(slotLock(address, slot));
        if (ours && !*ours) {
            const QString who = heldBy(slotLock(address, slot));
            server_.unlock(terminal);
            return who;
        }
        if (ours)
            slots_[slot].insert(address);
    }
    return std::nullopt;
}

void SharedReading::done(const QString& address)
{
    server_.unlock(terminalLock(address));
}

std::optional<QString> SharedReading::claimCloud()
{
    forgetLostLocks();
    const std::optional<bool> ours = server_.tryLock(kNube);
    if (ours && !*ours)
        return heldBy(kNube);
    cloudHeld_ = ours.value_or(false);
    if (!cloudHeld_)
        return std::nullopt; // without the server's word the station runs it, as it would alone
    // One run per slot: a station whose cycle ends later in the slot leaves
    // what it imported to the next slot's run.
    if (const std::optional<QString> cycleSlot = currentSlot()) {
        const QString& slot = *cycleSlot;
        releaseSlotsBefore(slot);
        if (!slots_[slot].contains(QString())) {
            const std::optional<bool> first = server_.tryLock(slotLock(QString(), slot));
            if (first && !*first) {
                const QString who = heldBy(slotLock(QString(), slot));
                cloudDone();
                return who;
            }
            if (first)
                slots_[slot].insert(QString());
        }
    }
    return std::nullopt;
}

void SharedReading::cloudDone()
{
    if (std::exchange(cloudHeld_, false))
        server_.unlock(kNube);
}

bool punchInTable(const QString& line)
{
    const QByteArray bytes = Ansi::encode(line);
    const std::optional<Reloj::CamposMarcacion> p = Reloj::leeMarcacion(bytes);
    if (!p)
        return false;
    // The table's upload sends the punches of the employees EMPTBL knows.
    return BD::ExisteRegistro(
        QStringLiteral("SELECT REGTBL.EMPCDG FROM REGTBL INNER JOIN EMPTBL ON REGTBL.EMPCDG = EMPTBL.EMPCDG "
                       "WHERE REGTBL.EMPCDG = ? AND REGTBL.FCHREG = ? AND REGTBL.HRAREG = ?"),
        {p->empleado, Reloj::FechaPartes(p->anio, p->mes, p->dia, p->hora, p->minuto),
         Reloj::HoraPartes(p->anio, p->mes, p->dia, p->hora, p->minuto)});
}

} // namespace station

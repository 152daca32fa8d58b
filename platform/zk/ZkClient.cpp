/*
 * Drives a terminal by handing each call to the session, the chunk transfer or the log walk, which
 * share one connection. Clock and serial requests are single exchanges whose answer is checked
 * before the caller's output is written. Failures leave their text in the session, where lastError
 * finds it.
 */
#include "platform/zk/ZkClient.h"
#include "support/Ansi.h"

namespace zk {

ZkClient::ZkClient(int connectMs, int inactivityMs) : session_(connectMs, inactivityMs) {}

ZkClient::~ZkClient()
{
    // Runs while the session, transfer and walk members still exist, since the farewell uses all
    // three.
    disconnect();
}

void ZkClient::setDeadline(const QDeadlineTimer& deadline)
{
    session_.setDeadline(deadline);
}

bool ZkClient::connectNet(const QString& ip, int port)
{
    disconnect();
    // What was learnt of the last terminal does not hold for this one.
    chunks_.reset();
    if (session_.open(ip, port))
        return true;
    disconnect(); // a terminal that refused us the key has a session open for us; keeps the error
    return false;
}

bool ZkClient::getDeviceTime(int, QDateTime& wallClock)
{
    Packet answer;
    if (!session_.simple(CmdGetTime, {}, answer))
        return false;
    if (answer.command != AckOk || answer.data.size() < 4)
        return session_.failWith(QStringLiteral("el terminal no informa su hora"));
    const WallTime t = decodeTime(readU32(answer.data, 0));
    if (!isValidTime(t))
        return session_.failWith(QStringLiteral("el terminal informa una hora imposible"));
    // UTC is only a carrier for the terminal's wall clock: it has no daylight-saving gaps, so the
    // fields stay as read. setDeviceTime likewise takes the fields without converting zones.
    wallClock = QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second), Qt::UTC);
    return true;
}

bool ZkClient::setDeviceTime(int, const QDateTime& wallClock)
{
    const QDate d = wallClock.date();
    const QTime t = wallClock.time();
    const WallTime w{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
    if (!isValidTime(w))
        return session_.failWith(QStringLiteral("hora fuera del rango del terminal"));
    QByteArray data;
    appendU32(data, encodeTime(w));
    Packet answer;
    if (!session_.simple(CmdSetTime, data, answer))
        return false;
    if (answer.command != AckOk)
        return session_.failWith(QStringLiteral("el terminal no aceptó la hora"));
    // The terminal shows and stamps with the new time only after a refresh.
    if (!session_.simple(CmdRefreshData, {}, answer))
        return false;
    return true;
}

bool ZkClient::readSerial(int, QString& serial)
{
    Packet answer;
    // The written \0 counts in the literal's size, so 14 bytes go out: the 13 of the name and its
    // terminator.
    if (!session_.simple(CmdOptionsRead, QByteArrayLiteral("~SerialNumber\0"), answer))
        return false;
    if (answer.command != AckOk)
        return session_.failWith(QStringLiteral("el terminal no informa su número de serie"));
    QByteArray text = answer.data;
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    // The value is what follows the first equals sign: "~SerialNumber=ABC1" gives "ABC1".
    const qsizetype eq = text.indexOf('=');
    if (eq < 0)
        return session_.failWith(QStringLiteral("respuesta de número de serie sin valor"));
    serial = Ansi::decode(text.mid(eq + 1));
    return true;
}

bool ZkClient::loadLog(int)
{
    return walk_.load();
}

bool ZkClient::nextRecordBytes(int, Reloj::Marcacion& record, QByteArray& employee)
{
    return walk_.nextRecordBytes(record, employee);
}

void ZkClient::disconnect()
{
    if (!session_.isOpen())
        return;
    const QString error = session_.error(); // the reason a walk failed outlives the farewell
    // Releasing the buffer is an exchange with the terminal, so it must come before the close, and
    // it may overwrite the error saved above.
    chunks_.releaseBuffer();
    walk_.drop();
    session_.close();
    session_.error() = error;
}

} // namespace zk

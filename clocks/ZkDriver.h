#pragma once
#include <optional>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QString>
#include "clocks/Marcacion.h"
#include "support/Ansi.h"

namespace Reloj {

// What the station needs of a ZK terminal connection. One connection at a time.
// Any method may throw DriverError for an unexpected failure.
class ZkDriver {
public:
    virtual ~ZkDriver() = default;
    // The communication key the following connections prove to a terminal
    // that demands one; none by default.
    virtual void setCommKey(std::optional<quint32> key) = 0;
    // The whole reading's deadline (none by default): past it every wait for
    // the terminal ends at once and the call waiting fails. A driver whose
    // calls do not wait on a terminal may pass it over.
    virtual void setDeadline(const QDeadlineTimer& deadline) { (void)deadline; }
    // Connects to the terminal at ip:port; true when connected.
    virtual bool connectNet(const QString& ip, int port) = 0;
    // Reads the terminal's serial into `serial` (left as it was when the terminal does not say).
    virtual bool readSerial(int machine, QString& serial) = 0;
    // Loads the punch log so that it can be walked; false when it cannot be loaded.
    virtual bool loadLog(int machine) = 0;
    // Next record of the loaded log; false when the log is exhausted or the walk failed.
    virtual bool nextRecord(int machine, Marcacion& record) = 0;
    // The same record with its employee code in `empleado` as the bytes the
    // files hold it in (the code page of Ansi.h) and `record.empleado` empty,
    // for a caller that tells from the bytes whether it needs the record at
    // all: a record it has taken already then costs no text. This default
    // decodes the whole record and encodes the code.
    virtual bool nextRecordBytes(int machine, Marcacion& record, QByteArray& empleado)
    {
        if (!nextRecord(machine, record))
            return false;
        empleado = Ansi::encode(record.empleado);
        record.empleado.clear();
        return true;
    }
    // The terminal's clock, as wall-clock fields carried in a UTC QDateTime
    // (terminals know no zone); false when it does not tell.
    virtual bool getDeviceTime(int machine, QDateTime& wallClock) = 0;
    // Sets the terminal's clock to the wall-clock fields of `wallClock`.
    virtual bool setDeviceTime(int machine, const QDateTime& wallClock) = 0;
    // Why the last call answered false; empty when the log simply ended.
    virtual QString lastError() const = 0;
    virtual void disconnect() = 0;
};

} // namespace Reloj

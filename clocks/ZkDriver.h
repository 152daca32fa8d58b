#pragma once
#include <QString>
#include "clocks/Marcacion.h"

namespace Reloj {

// What the station needs of a ZK terminal connection. One connection at a time.
// Any method may throw DriverError for an unexpected failure.
class ZkDriver {
public:
    virtual ~ZkDriver() = default;
    // Connects to the terminal at ip:port; true when connected.
    virtual bool connectNet(const QString& ip, int port) = 0;
    // Reads the terminal's serial into `serial` (left as it was when the terminal does not say).
    virtual bool readSerial(int machine, QString& serial) = 0;
    // Loads the punch log so that it can be walked; false when it cannot be loaded.
    virtual bool loadLog(int machine) = 0;
    // Next record of the loaded log; false when the log is exhausted or the walk failed.
    virtual bool nextRecord(int machine, Marcacion& record) = 0;
    // Why the last loadLog/nextRecord answered false; empty when the log simply ended.
    virtual QString lastError() const = 0;
    virtual void disconnect() = 0;
};

} // namespace Reloj

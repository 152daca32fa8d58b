#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace Reloj {

// What the station needs of the FK terminal library. Any method may throw
// DriverError, above all when the library cannot be loaded.
class FkDriver {
public:
    virtual ~FkDriver() = default;
    // > 0 when connected.
    virtual int connectNet(int machine, const QString& ip, int port, int timeoutMs, int protocol, int password) = 0;
    // `buffer` comes in as 256 spaces and leaves holding the product text.
    virtual void getProductData(int handle, int index, QByteArray& buffer) = 0;
    virtual void enableDevice(int handle, bool enable) = 0;
    virtual void loadGeneralLogData(int handle, int readMark) = 0;
    // > 0 when a record was returned; 0 or less when exhausted or failed.
    virtual int getGeneralLogData(int handle, int& employee, int& verify, int& inOut, QDateTime& when) = 0;
    // The terminal's clock, as wall-clock fields carried in a UTC QDateTime;
    // false when the terminal or the library does not tell it.
    virtual bool getDeviceTime(int handle, QDateTime& wallClock) = 0;
    // Sets the terminal's clock to the wall-clock fields of `wallClock`.
    virtual bool setDeviceTime(int handle, const QDateTime& wallClock) = 0;
    virtual void disconnect(int handle) = 0;
};

} // namespace Reloj

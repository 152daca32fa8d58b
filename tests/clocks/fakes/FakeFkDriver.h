#pragma once
#include <optional>
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QStringList>
#include "clocks/DriverError.h"
#include "clocks/FkDriver.h"
#include "support/Clock.h"

namespace fakes {

struct FkRecord {
    int employee = 0;
    int verify = 0;
    int inOut = 0;
    QDateTime when;
};

// An FK terminal in memory. Every call is written to `calls` ("connectNet 1
// 127.0.0.5:5005 5000 0 0", "getProductData 1 1", "enableDevice 1 0",
// "loadGeneralLogData 1 0", "getGeneralLogData 1", "getDeviceTime 1",
// "setDeviceTime 1 yyyy-MM-dd HH:mm:ss", "disconnect 1"); `enabled`
// tells whether people can use the terminal. Set `throwOn` to a method name to
// make that method throw DriverError(`throwText`) before doing anything.
class FakeFkDriver : public Reloj::FkDriver {
public:
    int connectResult = 1;                // > 0 connects
    QByteArray product = "6571482520 FK"; // product text of data index 1
    QList<FkRecord> records;              // the punch log
    int failAfter = -1;                   // reading fails (-1) after this many records (-1: never)
    QString throwOn;
    QString throwText = "error del controlador FK";

    // The terminal's clock runs this far ahead of the station's (seconds);
    // nullopt: the terminal does not tell its time.
    std::optional<qint64> clockOffset;

    QStringList calls;
    bool connected = false;

    // Terminals keep whole seconds of wall-clock time.
    static QDateTime wall(const QDateTime& t)
    {
        return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute(), t.time().second()), Qt::UTC);
    }
    bool enabled = true;

    bool getDeviceTime(int handle, QDateTime& wallClock) override
    {
        enter(QStringLiteral("getDeviceTime %1").arg(handle));
        if (!clockOffset)
            return false;
        const QDateTime now = support::clock().now();
        wallClock = wall(now).addSecs(*clockOffset);
        return true;
    }
    bool setDeviceTime(int handle, const QDateTime& wallClock) override
    {
        enter(QStringLiteral("setDeviceTime %1 ").arg(handle) + wallClock.toString("yyyy-MM-dd HH:mm:ss"));
        const QDateTime now = support::clock().now();
        clockOffset = wall(now).secsTo(wallClock);
        return true;
    }

    int connectNet(int machine, const QString& ip, int port, int timeoutMs, int protocol, int password) override
    {
        enter(QStringLiteral("connectNet %1 %2:%3 %4 %5 %6")
                  .arg(machine)
                  .arg(ip)
                  .arg(port)
                  .arg(timeoutMs)
                  .arg(protocol)
                  .arg(password));
        connected = connectResult > 0;
        return connectResult;
    }
    void getProductData(int handle, int index, QByteArray& buffer) override
    {
        enter(QStringLiteral("getProductData %1 %2").arg(handle).arg(index));
        buffer = product.left(buffer.size());
    }
    void enableDevice(int handle, bool enable) override
    {
        enter(QStringLiteral("enableDevice %1 %2").arg(handle).arg(enable ? 1 : 0));
        enabled = enable;
    }
    void loadGeneralLogData(int handle, int readMark) override
    {
        enter(QStringLiteral("loadGeneralLogData %1 %2").arg(handle).arg(readMark));
        next_ = 0;
    }
    int getGeneralLogData(int handle, int& employee, int& verify, int& inOut, QDateTime& when) override
    {
        enter(QStringLiteral("getGeneralLogData %1").arg(handle));
        if (failAfter >= 0 && next_ >= failAfter)
            return -1;
        if (next_ >= records.size())
            return 0;
        const FkRecord& r = records[next_++];
        employee = r.employee;
        verify = r.verify;
        inOut = r.inOut;
        when = r.when;
        return 1;
    }
    void disconnect(int handle) override
    {
        enter(QStringLiteral("disconnect %1").arg(handle));
        connected = false;
    }

private:
    void enter(const QString& call)
    {
        calls << call;
        if (call.section(' ', 0, 0) == throwOn)
            throw Reloj::DriverError(throwText);
    }
    qsizetype next_ = 0;
};

} // namespace fakes

#pragma once
#include <optional>
#include <QList>
#include <QStringList>
#include "clocks/DriverError.h"
#include "clocks/ZkDriver.h"
#include "support/Clock.h"

namespace fakes {

// A ZK terminal in memory. Every call is written to `calls` ("connectNet
// 127.0.0.5:4370", "readSerial 0", "loadLog 0", "nextRecord 0", "disconnect"),
// "getDeviceTime 0", "setDeviceTime 0 yyyy-MM-dd HH:mm:ss"), so tests see what
// a terminal would have been asked. Set `throwOn` to a method
// name to make that method throw DriverError(`throwText`).
class FakeZkDriver : public Reloj::ZkDriver {
public:
    bool accepts = true;                               // connectNet answers true
    std::optional<QString> serial = QString("ZK0001"); // nullopt: the terminal does not tell it
    bool logLoads = true;                              // loadLog answers true
    QList<Reloj::Marcacion> records;                   // the punch log
    int failAfter = -1;                                // the walk fails after this many records (-1: never)
    QString failure = "terminal dejo de responder";
    QString throwOn;
    QString throwText = "error del controlador ZK";

    // The terminal's clock runs this far ahead of the station's (seconds);
    // nullopt: the terminal does not tell its time.
    std::optional<qint64> clockOffset;
    bool clockSettable = true;      // setDeviceTime answers true
    std::optional<quint32> commKey; // the key the station set last

    QStringList calls;
    bool connected = false;

    // Terminals keep whole seconds of wall-clock time.
    static QDateTime wall(const QDateTime& t)
    {
        return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute(), t.time().second()), Qt::UTC);
    }

    void setCommKey(std::optional<quint32> key) override { commKey = key; }
    bool getDeviceTime(int machine, QDateTime& wallClock) override
    {
        enter("getDeviceTime " + QString::number(machine));
        if (!clockOffset) {
            error_ = "el terminal no informa su hora";
            return false;
        }
        const QDateTime now = support::clock().now();
        wallClock = wall(now).addSecs(*clockOffset);
        return true;
    }
    bool setDeviceTime(int machine, const QDateTime& wallClock) override
    {
        enter("setDeviceTime " + QString::number(machine) + " " + wallClock.toString("yyyy-MM-dd HH:mm:ss"));
        if (!clockSettable) {
            error_ = "el terminal no aceptó la hora";
            return false;
        }
        const QDateTime now = support::clock().now();
        clockOffset = wall(now).secsTo(wallClock);
        return true;
    }

    bool connectNet(const QString& ip, int port) override
    {
        enter("connectNet " + ip + ":" + QString::number(port));
        connected = accepts;
        return accepts;
    }
    bool readSerial(int machine, QString& out) override
    {
        enter("readSerial " + QString::number(machine));
        if (!serial)
            return false;
        out = *serial;
        return true;
    }
    bool loadLog(int machine) override
    {
        enter("loadLog " + QString::number(machine));
        next_ = 0;
        error_.clear();
        return logLoads;
    }
    bool nextRecord(int machine, Reloj::Marcacion& record) override
    {
        enter("nextRecord " + QString::number(machine));
        if (failAfter >= 0 && next_ >= failAfter) {
            error_ = failure;
            return false;
        }
        if (next_ >= records.size())
            return false;
        record = records[next_++];
        return true;
    }
    QString lastError() const override { return error_; }
    void disconnect() override
    {
        enter("disconnect");
        connected = false;
    }

private:
    void enter(const QString& call)
    {
        calls << call;
        const QString method = call.section(' ', 0, 0);
        if (method == throwOn)
            throw Reloj::DriverError(throwText);
    }
    qsizetype next_ = 0;
    QString error_;
};

} // namespace fakes

#pragma once
// A zksim process on its own loopback address, for the duration of one test.
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include "clocks/Marcacion.h"

class SimTerminal {
public:
    // `block` keeps test programs apart: each owns 127.77.<block>.1-200. CTest
    // runs the cases of one program side by side, so every case starts from a
    // host number of its own and moves on while the address is taken.
    SimTerminal(int block, const QStringList& args)
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        const QString name = QString::fromLatin1(test->test_suite_name()) + '.' + test->name();
        static int started = 0;
        const uint first = (uint(qHash(name)) + uint(started++) * 7) % 200;
        logPath_ = dir_.filePath(QStringLiteral("served.txt"));
        process_.setProgram(QStringLiteral(KRV_BINARY_DIR "/bin/zksim"));
        for (uint attempt = 0; attempt < 40; ++attempt) {
            address_ = QStringLiteral("127.77.%1.%2").arg(block).arg(1 + (first + attempt) % 200);
            process_.setArguments(QStringList{"--address", address_, "--write-log", logPath_, "--trace"} + args);
            process_.start();
            if (!process_.waitForStarted(5000))
                break;
            if (process_.waitForReadyRead(10000) && process_.readLine().startsWith("zksim ready")) {
                process_.setReadChannel(QProcess::StandardError);
                return;
            }
            process_.waitForFinished(5000);
            if (!process_.readAllStandardError().contains("cannot listen"))
                break;
        }
        ADD_FAILURE() << "zksim did not start: " << process_.readAllStandardError().toStdString();
        ok_ = false;
    }
    ~SimTerminal()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    bool ok() const { return ok_; }
    const QString& address() const { return address_; }
    QString logPath() const { return logPath_; }
    // The punches served, one line each, exactly as the simulator wrote them.
    QStringList servedLines() const
    {
        QFile f(logPath_);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // Request codes the terminal received so far, in order.
    QList<int> commandsSeen()
    {
        // Everything the terminal received was traced before it answered.
        while (process_.waitForReadyRead(200))
            stderr_ += process_.readAllStandardError();
        stderr_ += process_.readAllStandardError();
        QList<int> codes;
        for (const QByteArray& line : stderr_.split('\n'))
            if (line.startsWith("zksim: command "))
                codes.append(line.mid(15).toInt());
        return codes;
    }
    QString tempPath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString address_;
    QString logPath_;
    QByteArray stderr_;
    bool ok_ = true;
};

// Simulator arguments that put the terminal's clock at `wallClock` now; it runs on from there.
inline QStringList clockAt(const QDateTime& wallClock)
{
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 offset =
        QDateTime(now.date(), now.time(), Qt::UTC).secsTo(QDateTime(wallClock.date(), wallClock.time(), Qt::UTC));
    return {QStringLiteral("--clock-offset"), QString::number(offset)};
}

// A punch in the simulator's log format.
inline QString punchLine(const Reloj::Marcacion& m)
{
    return QStringLiteral("%1,%2-%3-%4 %5:%6:%7,%8,%9,%10")
        .arg(m.empleado)
        .arg(m.anio, 4, 10, QChar('0'))
        .arg(m.mes, 2, 10, QChar('0'))
        .arg(m.dia, 2, 10, QChar('0'))
        .arg(m.hora, 2, 10, QChar('0'))
        .arg(m.minuto, 2, 10, QChar('0'))
        .arg(m.segundo, 2, 10, QChar('0'))
        .arg(m.verificacion)
        .arg(m.entradaSalida)
        .arg(m.codigoTrabajo);
}

#pragma once
// A MariaDB server of the test's own (scripts/services.d/mariadb.start), which
// the test may set up differently (`extra` environment of the start script),
// kill and start again without disturbing the shared test server of the
// other tests.
#include <signal.h>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QThread>

#include "E2e.h"

namespace e2e {

class OwnMariaDb {
public:
    explicit OwnMariaDb(const QProcessEnvironment& extra = QProcessEnvironment())
    {
        QProcess start;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(extra);
        start.setProcessEnvironment(env);
        start.start(QStringLiteral("bash"), {QStringLiteral(KRV_SOURCE_DIR "/scripts/services.d/mariadb.start")});
        start.waitForFinished(120000);
        for (const QByteArray& line : start.readAllStandardOutput().split('\n')) {
            if (line.startsWith("KRV_MARIADB_DIR="))
                dir_ = QString::fromLocal8Bit(line.mid(16));
            else if (line.startsWith("KRV_TEST_ODBC="))
                odbc_ = QString::fromLocal8Bit(line.mid(14));
        }
        if (odbc_.isEmpty())
            why_ = QString::fromLocal8Bit(start.readAllStandardError());
    }
    ~OwnMariaDb()
    {
        if (dir_.isEmpty())
            return;
        QProcess stop;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KRV_MARIADB_DIR"), dir_);
        stop.setProcessEnvironment(env);
        stop.start(QStringLiteral("bash"), {QStringLiteral(KRV_SOURCE_DIR "/scripts/services.d/mariadb.stop")});
        stop.waitForFinished(60000);
    }
    OwnMariaDb(const OwnMariaDb&) = delete;
    OwnMariaDb& operator=(const OwnMariaDb&) = delete;

    bool ok() const { return !odbc_.isEmpty(); }
    QString why() const { return why_; }
    QString odbc() const { return odbc_; }

    // Ends the server at once, as a crash or a pulled plug would.
    void kill()
    {
        const pid_t pid = pid_t(readBytes(dir_ + QStringLiteral("/mysqld.pid")).trimmed().toInt());
        if (pid <= 0 || ::kill(pid, SIGKILL) != 0)
            return;
        // Gone, or a zombie waiting for its parent.
        const QString stat = QStringLiteral("/proc/%1/stat").arg(pid);
        waitFor([&stat] {
            const QByteArray s = readBytes(stat);
            return s.isEmpty() || s.mid(s.lastIndexOf(')') + 2, 1) == "Z";
        }, 20000);
    }
    // Starts it again on the same port and data; true once it answers.
    bool start()
    {
        return QProcess::execute(QStringLiteral("bash"), {dir_ + QStringLiteral("/serve")}) == 0;
    }

private:
    QString dir_;
    QString odbc_;
    QString why_;
};

} // namespace e2e

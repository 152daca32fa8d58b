#pragma once
// A database server of the test's own (scripts/services.d/<service>.start),
// which the test may set up differently (`extra` environment of the start
// script), kill and start again, or reach through a network of its own,
// without disturbing the shared test servers of the other tests.
#include <signal.h>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QThread>

#include "E2e.h"

namespace e2e {

class OwnServer {
public:
    // `service` names the start and stop scripts ("mariadb", "postgresql"),
    // `dirKey` and `odbcKey` the lines of the start script to read.
    OwnServer(const QString& service, const QString& dirKey, const QString& odbcKey,
              const QProcessEnvironment& extra = QProcessEnvironment())
        : service_(service), dirKey_(dirKey)
    {
        QProcess start;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(extra);
        start.setProcessEnvironment(env);
        start.start(QStringLiteral("bash"), {script(QStringLiteral(".start"))});
        start.waitForFinished(120000);
        for (const QByteArray& line : start.readAllStandardOutput().split('\n')) {
            const QString text = QString::fromLocal8Bit(line);
            if (text.startsWith(dirKey + QLatin1Char('=')))
                dir_ = text.mid(dirKey.size() + 1);
            else if (text.startsWith(odbcKey + QLatin1Char('=')))
                odbc_ = text.mid(odbcKey.size() + 1);
        }
        if (odbc_.isEmpty())
            why_ = QString::fromLocal8Bit(start.readAllStandardError());
    }
    ~OwnServer()
    {
        if (dir_.isEmpty())
            return;
        QProcess stop;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(dirKey_, dir_);
        stop.setProcessEnvironment(env);
        stop.start(QStringLiteral("bash"), {script(QStringLiteral(".stop"))});
        stop.waitForFinished(60000);
    }
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    bool ok() const { return !odbc_.isEmpty(); }
    QString why() const { return why_; }
    QString odbc() const { return odbc_; }

protected:
    QString dir_;

private:
    QString script(const QString& suffix) const
    {
        return QStringLiteral(KRV_SOURCE_DIR "/scripts/services.d/") + service_ + suffix;
    }
    QString service_;
    QString dirKey_;
    QString odbc_;
    QString why_;
};

class OwnMariaDb : public OwnServer {
public:
    explicit OwnMariaDb(const QProcessEnvironment& extra = QProcessEnvironment())
        : OwnServer(QStringLiteral("mariadb"), QStringLiteral("KRV_MARIADB_DIR"), QStringLiteral("KRV_TEST_ODBC"),
                    extra)
    {}

    // Ends the server at once, as a crash or a pulled plug would.
    void kill()
    {
        const pid_t pid = pid_t(readBytes(dir_ + QStringLiteral("/mysqld.pid")).trimmed().toInt());
        if (pid <= 0 || ::kill(pid, SIGKILL) != 0)
            return;
        // Gone, or a zombie waiting for its parent.
        const QString stat = QStringLiteral("/proc/%1/stat").arg(pid);
        waitFor(
            [&stat] {
                const QByteArray s = readBytes(stat);
                return s.isEmpty() || s.mid(s.lastIndexOf(')') + 2, 1) == "Z";
            },
            20000);
    }
    // Starts it again on the same port and data; true once it answers.
    bool start() { return QProcess::execute(QStringLiteral("bash"), {dir_ + QStringLiteral("/serve")}) == 0; }
};

class OwnPostgreSql : public OwnServer {
public:
    OwnPostgreSql()
        : OwnServer(QStringLiteral("postgresql"), QStringLiteral("KRV_POSTGRESQL_DIR"),
                    QStringLiteral("KRV_TEST_PGODBC"))
    {}
};

} // namespace e2e

#pragma once
// A helper program (simulator, relay) started for one test: it is ready once
// it says so on its standard output, and it is ended with the test.
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

class ReadyProcess {
public:
    ReadyProcess(const QString& program, const QStringList& args)
    {
        process_.start(program, args);
        ready_ = process_.waitForReadyRead(10000) && process_.readAllStandardOutput().contains("ready");
        process_.setReadChannel(QProcess::StandardError);
    }
    ~ReadyProcess()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    ReadyProcess(const ReadyProcess&) = delete;
    ReadyProcess& operator=(const ReadyProcess&) = delete;
    bool ready() const { return ready_; }
    qint64 pid() const { return process_.processId(); }
    // Waits until the program says `text` on its standard error, after what
    // the last call found.
    bool waitForError(const QByteArray& text, int ms)
    {
        const QDeadlineTimer deadline(ms);
        for (;;) {
            errors_ += process_.readAllStandardError();
            if (const qsizetype at = errors_.indexOf(text); at >= 0) {
                errors_.remove(0, at + text.size());
                return true;
            }
            if (deadline.hasExpired() || process_.state() != QProcess::Running)
                return false;
            process_.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 100)));
        }
    }

private:
    QProcess process_;
    QByteArray errors_;
    bool ready_ = false;
};

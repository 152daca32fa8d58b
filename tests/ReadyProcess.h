#pragma once
// A helper program (simulator, relay) started for one test: it is ready once
// it says so on its standard output, and it is ended with the test.
#include <QProcess>
#include <QStringList>

class ReadyProcess {
public:
    ReadyProcess(const QString& program, const QStringList& args)
    {
        process_.start(program, args);
        ready_ = process_.waitForReadyRead(10000) && process_.readAllStandardOutput().contains("ready");
    }
    ~ReadyProcess()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    ReadyProcess(const ReadyProcess&) = delete;
    ReadyProcess& operator=(const ReadyProcess&) = delete;
    bool ready() const { return ready_; }

private:
    QProcess process_;
    bool ready_ = false;
};

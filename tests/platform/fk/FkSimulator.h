#pragma once
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "support/DirWin.h"

// A simulator configuration with one terminal, and a krvwin.ini whose LIBFK
// names the simulator library, for the lifetime of the object. The settings
// go to `programDir` when given; otherwise the simulator's own directory
// becomes the program directory.
class FkSimulator {
public:
    static constexpr const char* kIp = "127.0.0.21";

    explicit FkSimulator(const QString& programDir = {})
        : programDir_(programDir.isEmpty() ? dir_.path() : programDir), savedProgramDir_(qgetenv("KRONVIA_PROGRAM_DIR"))
    {
        if (programDir.isEmpty())
            qputenv("KRONVIA_PROGRAM_DIR", dir_.path().toLocal8Bit());
        qputenv("FKSIM_CONFIG", path("fksim.ini").toLocal8Bit());
        useLibrary(FKSIM_LIBRARY);
        configure("6571482520 FK-SIM");
    }
    ~FkSimulator()
    {
        qputenv("KRONVIA_PROGRAM_DIR", savedProgramDir_);
        qunsetenv("FKSIM_CONFIG");
    }
    FkSimulator(const FkSimulator&) = delete;
    FkSimulator& operator=(const FkSimulator&) = delete;

    // A file of the simulator's directory.
    QString path(const QString& name) const { return dir_.filePath(name); }
    void useLibrary(const QString& libfk)
    {
        DirWin::EscribeINI(programDir_ + "/krvwin.ini", "CONFIGURACION", "LIBFK", libfk);
    }
    void configure(const QByteArray& product, const QByteArray& extra = {})
    {
        write("fksim.ini",
              "[" + QByteArray(kIp) + "]\nproduct=" + product + "\nlog=punches.txt\nstatus=status.txt\n" + extra);
    }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
    // What the terminal reports of itself: "connected=..", "enabled=..".
    QByteArray status() const
    {
        QFile f(path("status.txt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(no status)");
    }

private:
    QTemporaryDir dir_;
    QString programDir_;
    QByteArray savedProgramDir_;
};

#pragma once
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "support/DirWin.h"

// A program directory whose krvwin.ini names an FK library, and a simulator
// configuration with one terminal, for the lifetime of the object.
class FkSimulator {
public:
    static constexpr const char* kIp = "127.0.0.21";

    FkSimulator()
    {
        qputenv("KRONVIA_PROGRAM_DIR", dir_.path().toLocal8Bit());
        qputenv("FKSIM_CONFIG", path("fksim.ini").toLocal8Bit());
        useLibrary(FKSIM_LIBRARY);
        configure("6571482520 FK-SIM");
    }
    ~FkSimulator()
    {
        qunsetenv("KRONVIA_PROGRAM_DIR");
        qunsetenv("FKSIM_CONFIG");
    }
    FkSimulator(const FkSimulator&) = delete;
    FkSimulator& operator=(const FkSimulator&) = delete;

    QString path(const QString& name) const { return dir_.filePath(name); }
    void useLibrary(const QString& libfk) { DirWin::EscribeINI(path("krvwin.ini"), "CONFIGURACION", "LIBFK", libfk); }
    void configure(const QByteArray& product, const QByteArray& extra = {})
    {
        write("fksim.ini", "[" + QByteArray(kIp) + "]\nproduct=" + product + "\nlog=punches.txt\nstatus=status.txt\n" + extra);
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
};

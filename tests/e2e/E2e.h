#pragma once
// Running the real station and the terminal simulators for end-to-end tests.
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "tests/ReadyProcess.h"

namespace e2e {

// Qt SQL and QProcess want an application object in the test process.
inline void ensureApp()
{
    static int argc = 1;
    static char name[] = "e2e";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

inline QString binary(const char* name)
{
    return QStringLiteral(KRV_BINARY_DIR "/bin/") + QString::fromLatin1(name);
}
inline QString fkLibrary()
{
    return QStringLiteral(KRV_BINARY_DIR "/lib/libfksim.so");
}

// libfaketime (Debian package faketime) preloaded into a station, so that
// the pid is the station's and a kill reaches it. In a build with
// AddressSanitizer the sanitizer's runtime has to come first of all the
// libraries, and its allocator must not read the clock: libfaketime answers
// its first reading by allocating, and the allocator would wait for itself.
inline void preloadFakeTime(QProcessEnvironment& env, const QString& fakeTime)
{
    QString preload = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
#if defined(__SANITIZE_ADDRESS__)
    Dl_info runtime{};
    if (dladdr(reinterpret_cast<void*>(&__asan_address_is_poisoned), &runtime) != 0 && runtime.dli_fname)
        preload.prepend(QString::fromLocal8Bit(runtime.dli_fname) + QLatin1Char(' '));
    const QString options = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), options + (options.isEmpty() ? QString() : QStringLiteral(":"))
                                                   + QStringLiteral("allocator_release_to_os_interval_ms=-1"));
#endif
    env.insert(QStringLiteral("LD_PRELOAD"), preload);
    env.insert(QStringLiteral("FAKETIME"), fakeTime);
}

inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// Waits (letting a QCoreApplication-less process sleep) until `done` holds,
// looking every `everyMs`.
inline bool waitFor(const std::function<bool()>& done, int ms, int everyMs = 50)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(everyMs);
    }
    return true;
}

// A system directory (krvreg.dat) and a program directory (Marcaciones,
// settings) of one station installation.
struct Installation {
    QTemporaryDir root;
    QString sys = root.path() + QStringLiteral("/sys");
    QString prog = root.path() + QStringLiteral("/prog");

    Installation()
    {
        QDir().mkpath(sys);
        QDir().mkpath(prog + QStringLiteral("/Marcaciones"));
        // No cloud step unless a test asks for one: it would reach the built-in service address.
        writeBytes(prog + QStringLiteral("/krvwin.ini"), "[CONFIGURACION]\r\nSYNCNUBELECTOR=0\r\n");
    }
    QString registro() const { return sys + QStringLiteral("/krvreg.dat"); }
    QString inProg(const QString& name) const { return prog + QLatin1Char('/') + name; }
    void setDirdb(const QString& value) const
    {
        writeBytes(registro(), "[REGISTRO]\r\nDIRDB=" + value.toLatin1() + "\r\n");
    }
};

// One running (or finished) station process. Its standard error is collected.
class Station {
public:
    // `fakeTime` ("2024-05-03 14:10:00") freezes the wall clock through faketime.
    Station(const Installation& inst, const QString& fakeTime = QString(),
            const QProcessEnvironment& extra = QProcessEnvironment(), const QStringList& arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KRONVIA_SYSTEM_DIR"), inst.sys);
        env.insert(QStringLiteral("KRONVIA_PROGRAM_DIR"), inst.prog);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), inst.root.path());
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        // An empty value in `extra` takes the variable away.
        for (const QString& key : extra.keys()) {
            if (extra.value(key).isEmpty())
                env.remove(key);
            else
                env.insert(key, extra.value(key));
        }
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        if (!fakeTime.isEmpty())
            preloadFakeTime(env, fakeTime);
        process_.setProcessEnvironment(env);
        process_.start(binary("lector-relojes"), arguments);
        process_.waitForStarted(5000);
    }
    ~Station()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Standard error so far.
    QString errors()
    {
        process_.waitForReadyRead(0);
        err_ += process_.readAllStandardError();
        return QString::fromUtf8(err_);
    }
    bool waitForError(const QString& text, int ms = 20000)
    {
        return waitFor([&] { return errors().contains(text) || process_.state() == QProcess::NotRunning; }, ms)
               && errors().contains(text);
    }
    // Standard output so far.
    QString output()
    {
        out_ += process_.readAllStandardOutput();
        return QString::fromUtf8(out_);
    }
    // Exit status, or nothing when it is still running after `ms`.
    std::optional<int> finish(int ms)
    {
        if (!process_.waitForFinished(ms))
            return std::nullopt;
        errors();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    bool running() const { return process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }
    void terminate() { process_.terminate(); }
    void kill()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // True when the process holds the file open.
    bool holdsOpen(const QString& path) const
    {
        const QString target = QFileInfo(path).canonicalFilePath();
        QDir fds(QStringLiteral("/proc/%1/fd").arg(pid()));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System))
            if (fd.symLinkTarget() == target)
                return true;
        return false;
    }
private:
    QProcess process_;
    QByteArray err_;
    QByteArray out_;
};

// A simulated ZK terminal on its own loopback address.
class ZkSim : public ReadyProcess {
public:
    ZkSim(const QString& address, const QStringList& options)
        : ReadyProcess(binary("zksim"), QStringList{QStringLiteral("--address"), address} + options)
    {}
};

} // namespace e2e

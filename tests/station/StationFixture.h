/*
 * Builds a station::Main on scripted prompts and makes it the view of the process-wide Reloj
 * environment. The order counts: the application object and KRONVIA_PROGRAM_DIR are in place
 * before the window is constructed, and on the way out the window goes before the environment is
 * put back to its defaults. The free functions read and write files and fetch the window's log by
 * object name.
 */
#pragma once
// Shared set-up of the window tests: a QApplication, a temporary program
// directory and a question box that answers as the test says.
#include <memory>
#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QStringList>
#include <QTemporaryDir>

#include "clocks/Environment.h"
#include "station/Main.h"
#include "station/Prompts.h"

namespace stationtest {

inline void ensureApp()
{
    if (QApplication::instance())
        return;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication goes on referring to argc and argv for its whole life, so they are static.
    static int argc = 1;
    static char name[] = "station-tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Records what the user would have been asked and shown.
class FakePrompts : public station::Prompts {
public:
    bool answer = false;
    QStringList questions;
    QStringList messages;
    void inform(const QString& message, Icon) override { messages << message; }
    bool askYesNo(const QString& question) override
    {
        questions << question;
        return answer;
    }
};

inline QStringList logLines(const station::Main& w)
{
    QStringList lines;
    const auto* log = w.findChild<QListWidget*>(QStringLiteral("log"));
    for (int i = 0; i < log->count(); ++i)
        lines << log->item(i)->text();
    return lines;
}

inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives the same result as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// A window over a fresh program directory.
class WindowTest {
public:
    WindowTest()
    {
        ensureApp();
        qputenv("KRONVIA_PROGRAM_DIR", dir.path().toUtf8());
        window = std::make_unique<station::Main>(prompts, [this] { ended = true; });
        Reloj::environment().view = window.get();
    }
    ~WindowTest()
    {
        window.reset();
        // Drops the pointer to the window just destroyed, and with it the drivers and probe
        // functions a test had installed.
        Reloj::environment() = Reloj::Environment{};
    }
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }

    QTemporaryDir dir;
    FakePrompts prompts;
    bool ended = false;
    std::unique_ptr<station::Main> window;
};

} // namespace stationtest

#pragma once
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "clocks/JournalIndex.h"
#include "support/Clock.h"

namespace punch_fakes {

// A temporary program directory (with its Marcaciones folder unless told
// otherwise) and a fixed clock, installed for the lifetime of the object.
class ProgramDir {
public:
    explicit ProgramDir(const QDateTime& now = QDateTime(QDate(2024, 5, 20), QTime(9, 30)), bool marcaciones = true)
        : clock_(now), savedDir_(qgetenv("KRONVIA_PROGRAM_DIR"))
    {
        if (marcaciones)
            QDir(dir_.path()).mkpath("Marcaciones");
        qputenv("KRONVIA_PROGRAM_DIR", dir_.path().toLocal8Bit());
        support::setClock(&clock_);
        Reloj::journal::olvida();
    }
    ~ProgramDir()
    {
        support::setClock(nullptr);
        qputenv("KRONVIA_PROGRAM_DIR", savedDir_);
        Reloj::journal::olvida();
    }
    ProgramDir(const ProgramDir&) = delete;
    ProgramDir& operator=(const ProgramDir&) = delete;

    support::FixedClock& clock() { return clock_; }
    QString path(const QString& relative) const { return dir_.path() + relative; }

    // Whole content of a file under the program directory; empty when missing.
    QByteArray read(const QString& relative) const
    {
        QFile f(path(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool exists(const QString& relative) const { return QFile::exists(path(relative)); }
    // Writes bytes at the end of a file the way another program would.
    void append(const QString& relative, const QByteArray& bytes) const
    {
        QFile f(path(relative));
        if (f.open(QIODevice::WriteOnly | QIODevice::Append))
            f.write(bytes);
    }

private:
    QTemporaryDir dir_;
    support::FixedClock clock_;
    QByteArray savedDir_;
};

} // namespace punch_fakes

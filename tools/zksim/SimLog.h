#pragma once
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

// The punch log a simulated terminal serves.
struct SimPunch {
    QString employee;
    QDate date; // the terminal's wall clock: no time zone
    QTime time;
    int verification = 0;
    int entryExit = 0;
    int workCode = 0;
};

struct SimLog {
    QList<SimPunch> punches;

    // Lines "employee,yyyy-mm-dd hh:mm:ss,verification,entry-exit,work code".
    static bool load(const QString& path, SimLog& log, QString& error);
    // `count` punches of a few dozen employees over the 90 days up to `until`,
    // the same for the same seed.
    static SimLog generate(int count, quint32 seed, QDate until);
    bool save(const QString& path, QString& error) const;

    // Every punch must fit the chosen record layout (numeric ids for 16 and 8 bytes).
    bool fits(int recordSize, QString& error) const;
    // The dataset of a buffered read: u32 byte count, then the records.
    QByteArray dataset(int recordSize) const;
    // The enrolled users (everybody who punched), numbered 1, 2 ... in order of
    // first punch: 72-byte records beside 40-byte punches, 28-byte ones otherwise.
    QByteArray users(int recordSize) const;
    int userCount() const;

private:
    QMap<QString, uint16_t> userNumbers() const;
};

#pragma once
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include "clocks/Marcacion.h"

// Punch records of the terminals' attendance log and their timestamps.
// A downloaded log is a u32 byte count followed by fixed-size records of 40,
// 16 or 8 bytes, depending on the terminal's firmware.
namespace zk {

struct WallTime {
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Terminals count every month as 31 days and every year as 12 such months from
// 2000-01-01 00:00:00, in local wall-clock time.
uint32_t encodeTime(const WallTime& t);
WallTime decodeTime(uint32_t seconds);
// A real calendar date in the range the terminals can hold (2000-2099).
bool isValidTime(const WallTime& t);

// The most bytes (byte count prefix included) a log of `count` records can
// announce: `count` records of the largest layout, and a small margin for
// punches made between the count and the download. A log that announces
// more is not this terminal's log of `count` punches, whatever it holds.
qint64 largestLog(qint64 count);

// Record size of a log that announces `totalBytes` (byte count prefix
// included) for `count` records, judged also by `sample`, the first bytes
// after the prefix. The sizes are those that divide the byte count evenly;
// where several do, the records themselves choose: of each size, the share
// of sampled records shaped as records of that layout (a stamp that is a
// real date of the terminals' calendar, any date of 2000-2099 and so also a
// reset clock's; in 40-byte records an employee code field of text padded
// with NULs; in 16- and 8-byte records, which hold nothing else to go by, a
// stamp past the first hour of 2000, since zero bytes and work codes read
// as stamps land there). A size qualifies when at least half the sampled
// records have its shape (a sample of fewer than ten records: all of them,
// unless the count agrees with the size); of those, the highest share wins,
// then the record count nearest the announced count. So a log is never
// refused because some of its punches carry odd dates, and the station's
// own date plays no part. 0 when no size qualifies.
int chooseRecordSize(qint64 totalBytes, qint64 count, QByteArrayView sample);

// Size of the users' records (72 or 28 bytes) in a user list announced like a log.
int detectUserSize(qint64 totalBytes, qint64 count);

// One user record: the terminal's internal user number, which 8-byte punch
// records carry in place of the employee code, and that employee code.
struct User {
    uint16_t number = 0;
    QString employee;
};
std::optional<User> decodeUser(QByteArrayView record, int size);

// Decodes one record of `size` bytes (40, 16 or 8); an 8-byte record gives the
// internal user number as its employee code. The date is given as the
// terminal stored it, also when it is impossible (31 February): whether such
// a record is used is for the reader to decide.
std::optional<Reloj::Marcacion> decodeRecord(QByteArrayView record, int size);
// The same with the employee code left as bytes: `employee` gets the code's
// bytes (40-byte records: the text before the NULs that pad the field, or the
// whole field, NULs included, when bytes other than NULs follow them) or its
// number's digits, `record.empleado` stays as it was. False for a record of a
// size that is not known.
bool decodeRecordBytes(QByteArrayView record, int size, Reloj::Marcacion& m, QByteArray& employee);

// Walks a log that arrives in pieces: the byte count prefix first, then the
// records, which may straddle pieces. A piece is walked where it lies; only a
// record that straddles two pieces is copied.
class LogStream {
public:
    LogStream(qint64 totalBytes, int recordSize) : total_(totalBytes), size_(recordSize) {}
    // Takes the next piece; false (with a reason) when it overruns the
    // announced total or the prefix disagrees with it.
    bool feed(QByteArray piece, QString* error = nullptr);
    // Bytes of the next complete record, or empty when it has not arrived
    // yet; valid until the next call or feed.
    QByteArrayView nextRecord();
    qint64 received() const { return received_; }
    bool complete() const { return received_ == total_; }

private:
    qint64 total_;
    int size_;
    qint64 received_ = 0;
    QByteArray piece_;
    qsizetype read_ = 0;
    QByteArray joined_; // the record that straddles the last two pieces
    bool joinedPending_ = false;
};

} // namespace zk

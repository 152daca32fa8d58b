#pragma once
#include <QByteArray>
#include "tools/zksim/SimLog.h"

struct SimOptions;

// Fault modes that change what the terminal's punch log holds or says of
// itself, as terminals seen in the field do.

// --reset-clock K: the last K punches were stamped by a clock that lost its
// time and started again from 2000-01-01 00:00: that date plus the time the
// terminal has been up (seven hours at the first of them, then the gaps
// between the punches as they were made). Changes the log itself, so that
// --write-log writes what is served.
void resetClock(SimLog& log, int count);

// Applied to the dataset served (u32 byte count, then the records):
// --garbage-after K puts random bytes in place of every record from record K
// on, the byte count and the punch count left as they were; --overstate
// BYTES makes the byte count say BYTES - 4, so that the first chunk looks
// like the start of so large a log.
void spoilDataset(const SimOptions& options, QByteArray& dataset);

// The size a prepared punch log is announced with: BYTES under --overstate.
qint64 announcedSize(const SimOptions& options, const QByteArray& dataset);

// `length` bytes of the punch log from `offset`: the dataset's, and past
// its end, up to the announced size, random bytes (the same for the same
// offset, so that a chunk asked again comes the same).
QByteArray logBytes(const SimOptions& options, const QByteArray& dataset, qint64 offset, qint64 length);

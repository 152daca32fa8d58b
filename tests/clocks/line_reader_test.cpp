#include <QTemporaryFile>
#include <gtest/gtest.h>
#include "clocks/LineReader.h"

using namespace Reloj;

namespace {

// What a reader of `bytes` gives: each line, and what it holds read ahead
// after it (where the import looks for lines its journal already holds).
struct Reading {
    QList<QByteArray> lines;
    QList<QByteArray> ahead;
    Avance reached;
};

Reading readAll(const QByteArray& bytes)
{
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    file.write(bytes);
    file.seek(0);
    LineReader reader(file);
    Reading r;
    QByteArrayView line;
    while (reader.next(line)) {
        r.lines << line.toByteArray();
        r.ahead << reader.pendientes().toByteArray();
    }
    r.ahead << reader.pendientes().toByteArray();
    r.reached = reader.avance();
    return r;
}

TEST(LineReader, GivesEveryLineAndNothingPastTheEnd)
{
    const struct {
        const char* name;
        QByteArray bytes;
        QList<QByteArray> lines;
        QList<QByteArray> ahead; // after each line, and once the end is reported
        Avance reached;
    } cases[] = {
        {"lines ended by CR LF", "a,1\r\nb,2\r\n", {"a,1", "b,2"}, {"b,2\r\n", "", ""}, {10, 2}},
        {"a last line without line end", "a,1\r\nb,2", {"a,1", "b,2"}, {"b,2", "", ""}, {5, 1}},
        {"only a line without line end", "b,2", {"b,2"}, {"", ""}, {0, 0}},
        {"a last line cut after its CR", "a,1\r\nb,2\r", {"a,1", "b,2"}, {"b,2\r", "", ""}, {5, 1}},
        {"lines ended by LF alone", "a,1\nb,2\n", {"a,1", "b,2"}, {"b,2\n", "", ""}, {8, 2}},
        {"an empty file", "", {}, {""}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading r = readAll(c.bytes);
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_EQ(r.ahead, c.ahead);
        EXPECT_EQ(r.reached.bytes, c.reached.bytes);
        EXPECT_EQ(r.reached.lineas, c.reached.lineas);
    }
}

} // namespace

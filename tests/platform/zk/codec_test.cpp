// Packet framing and record decoding, checked against bytes captured from
// terminals and the protocol's published examples.
#include <QList>
#include <gtest/gtest.h>
#include "platform/zk/ZkPacket.h"
#include "platform/zk/ZkRecords.h"

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

TEST(ZkPacket, EncodesPacketsAsTerminalsExpectThem)
{
    struct Case {
        zk::Packet packet;
        const char* bytes;
    };
    const Case cases[] = {
        {{1000, 0, 0, {}}, "e8 03 17 fc 00 00 00 00"},
        {{2000, 0x8DF3, 10, hex("09")}, "d0 07 29 6a f3 8d 0a 00 09"},
        {{11, 0x1234, 1, QByteArray("~SerialNumber\0", 14)},
         "0b 00 bc a4 34 12 01 00 7e 53 65 72 69 61 6c 4e 75 6d 62 65 72 00"},
        {{1503, 0x1234, 2, hex("01 0d 00 00 00 00 00 00 00 00 00")},
         "df 05 e9 da 34 12 02 00 01 0d 00 00 00 00 00 00 00 00 00"},
        {{1504, 0x1234, 3, hex("00 00 00 00 c0 ff 00 00")}, "e0 05 27 e8 34 12 03 00 00 00 00 00 c0 ff 00 00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zk::encodePacket(c.packet).toHex(' '), hex(c.bytes).toHex(' '));
        const auto back = zk::decodePacket(hex(c.bytes));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->command, c.packet.command);
        EXPECT_EQ(back->session, c.packet.session);
        EXPECT_EQ(back->reply, c.packet.reply);
        EXPECT_EQ(back->data, c.packet.data);
    }
    EXPECT_EQ(zk::encodeFrame({1000, 0, 0, {}}).toHex(' '), "50 50 82 7d 08 00 00 00 e8 03 17 fc 00 00 00 00");
}

TEST(ZkPacket, RejectsDamagedPackets)
{
    QString why;
    EXPECT_FALSE(zk::decodePacket(hex("d0 07 29 6b f3 8d 0a 00 09"), &why)); // checksum off by one
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(zk::decodePacket(hex("d0 07 29 6a f3 8d 0a"), &why));                // shorter than a header
    EXPECT_TRUE(zk::decodePacket(hex("d0 07 29 6b f3 8d 0a 00 09"), nullptr, false)); // lenient reader
}

// The sum as the protocol defines it: word by word, every carry folded back at once.
uint16_t wordByWordSum(const QByteArray& bytes)
{
    uint32_t acc = 0;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        acc += uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8);
        acc = (acc & 0xFFFF) + (acc >> 16);
    }
    if (bytes.size() % 2)
        acc += uint8_t(bytes.back());
    acc = (acc & 0xFFFF) + (acc >> 16);
    return uint16_t(~acc);
}

// Any length and any bytes, also those whose sums carry at every word.
TEST(ZkPacket, ChecksumIsTheOnesComplementSumOfWords)
{
    uint32_t seed = 12345;
    const auto nextByte = [&] {
        seed = seed * 1103515245u + 12345u;
        return char(seed >> 16);
    };
    for (const char fill : {'\x00', '\xff', '\x80', 'r'}) {
        for (qsizetype size : {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 1000, 65480, 65481}) {
            QByteArray bytes(size, fill);
            if (fill == 'r')
                for (char& b : bytes)
                    b = nextByte();
            EXPECT_EQ(zk::checksum(bytes), wordByWordSum(bytes)) << "fill " << int(fill) << " size " << size;
        }
    }
}

// Frames split and joined anywhere in the stream come out whole and in order.
TEST(ZkPacket, CutsFramesFromAnyStreamSplit)
{
    const QByteArray stream = zk::encodeFrame({2000, 7, 1, "abc"}) + zk::encodeFrame({1501, 7, 1, QByteArray(300, 'x')})
                              + zk::encodeFrame({2000, 7, 2, {}});
    for (int piece : {1, 3, 8, 17, 1000}) {
        zk::FrameCutter cutter;
        QList<zk::Packet> got;
        for (int at = 0; at < stream.size(); at += piece) {
            cutter.append(QByteArrayView(stream).sliced(at, qMin<qsizetype>(piece, stream.size() - at)));
            zk::Packet p;
            while (cutter.next(p) == zk::FrameCutter::Result::Packet)
                got.append(p);
        }
        ASSERT_EQ(got.size(), 3) << piece;
        EXPECT_EQ(got[0].data, "abc");
        EXPECT_EQ(got[1].data, QByteArray(300, 'x'));
        EXPECT_EQ(got[2].reply, 2);
    }
}

TEST(ZkPacket, BrokenStreamStaysBroken)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QByteArray badSum = zk::encodeFrame({2000, 1, 1, "x"});
    badSum[10] = char(badSum[10] ^ 1);
    const Case cases[] = {
        {"magic", hex("50 50 82 7e 08 00 00 00 e8 03 17 fc 00 00 00 00")},
        {"short length", hex("50 50 82 7d 04 00 00 00 e8 03 17 fc")},
        {"huge length", hex("50 50 82 7d 00 00 00 40")},
        {"checksum", badSum},
    };
    for (const Case& c : cases) {
        zk::FrameCutter cutter;
        cutter.append(c.bytes);
        cutter.append(zk::encodeFrame({2000, 1, 2, {}}));
        zk::Packet p;
        EXPECT_EQ(cutter.next(p), zk::FrameCutter::Result::Broken) << c.name;
        EXPECT_EQ(cutter.next(p), zk::FrameCutter::Result::Broken) << c.name;
    }
}

TEST(ZkRecords, TimestampsUseThirtyOneDayMonths)
{
    struct Case {
        uint32_t seconds;
        zk::WallTime time;
    };
    const Case cases[] = {
        {0, {2000, 1, 1, 0, 0, 0}},
        {0x2368B36B, {2018, 6, 25, 17, 50, 35}},
        {784814400, {2024, 6, 1, 12, 0, 0}},
        {0x2FE4BDFF, {2024, 12, 31, 23, 59, 59}},
        {(25u * 372 + 11 * 31 + 30) * 86400 + 86399, {2025, 12, 31, 23, 59, 59}}, // not 2026
    };
    for (const Case& c : cases) {
        const zk::WallTime t = zk::decodeTime(c.seconds);
        EXPECT_EQ(std::tuple(t.year, t.month, t.day, t.hour, t.minute, t.second),
                  std::tuple(c.time.year, c.time.month, c.time.day, c.time.hour, c.time.minute, c.time.second))
            << c.seconds;
        EXPECT_EQ(zk::encodeTime(c.time), c.seconds);
    }
    EXPECT_FALSE(zk::isValidTime(zk::decodeTime(zk::encodeTime({2023, 2, 29, 0, 0, 0}))));
    EXPECT_FALSE(zk::isValidTime({2100, 1, 1, 0, 0, 0}));
}

TEST(ZkRecords, DecodesEachLayout)
{
    // The published 40-byte example: serial 13, id 999111333, verify 1, 2018-06-25 17:50:35, state 0.
    QByteArray r40 = hex("0d 00") + QByteArray("999111333").leftJustified(24, '\0') + hex("01 6b b3 68 23 00")
                     + hex("2a 00 00 00 ff 00 00 00");
    QByteArray r16 = hex("39 30 00 00 6b b3 68 23 0f 01 00 00 05 00 00 00");
    QByteArray r8 = hex("2c 01 04 03 6b b3 68 23");
    struct Case {
        int size;
        QByteArray bytes;
        QString employee;
        int verification, entryExit, workCode;
    };
    const Case cases[] = {{40, r40, "999111333", 1, 0, 42}, {16, r16, "12345", 15, 1, 5}, {8, r8, "300", 4, 3, 0}};
    for (const Case& c : cases) {
        const auto m = zk::decodeRecord(c.bytes, c.size);
        ASSERT_TRUE(m.has_value()) << c.size;
        EXPECT_EQ(m->empleado, c.employee);
        EXPECT_EQ(std::tuple(m->verificacion, m->entradaSalida, m->codigoTrabajo),
                  std::tuple(c.verification, c.entryExit, c.workCode));
        EXPECT_EQ(std::tuple(m->anio, m->mes, m->dia, m->hora, m->minuto, m->segundo),
                  std::tuple(2018, 6, 25, 17, 50, 35));
        // The same record with its code left as bytes, into a record in use.
        Reloj::Marcacion reused = *zk::decodeRecord(r16, 16);
        QByteArray code = "a longer code of the record before";
        ASSERT_TRUE(zk::decodeRecordBytes(c.bytes, c.size, reused, code));
        EXPECT_EQ(code, c.employee.toLatin1());
        reused.empleado = m->empleado;
        EXPECT_EQ(std::tuple(reused.verificacion, reused.entradaSalida, reused.codigoTrabajo, reused.anio, reused.mes,
                             reused.dia, reused.hora, reused.minuto, reused.segundo),
                  std::tuple(m->verificacion, m->entradaSalida, m->codigoTrabajo, m->anio, m->mes, m->dia, m->hora,
                             m->minuto, m->segundo));
    }
    // A code in the code page's letters is its bytes as they came.
    QByteArray letters = r40;
    letters.replace(2, 9, QByteArray("\xd1\x80,7").leftJustified(9, '\0'));
    QByteArray code;
    Reloj::Marcacion m;
    ASSERT_TRUE(zk::decodeRecordBytes(letters, 40, m, code));
    EXPECT_EQ(code, QByteArray("\xd1\x80,7"));
    EXPECT_EQ(zk::decodeRecord(letters, 40)->empleado, QString::fromUtf8("Ñ€,7"));
    QByteArray feb31 = r16;
    feb31.replace(4, 4, QByteArray());
    QByteArray t;
    zk::appendU32(t, zk::encodeTime({2024, 2, 31, 8, 0, 0}));
    feb31.insert(4, t);
    // An impossible date is delivered as stored; the reader decides.
    const auto impossible = zk::decodeRecord(feb31, 16);
    ASSERT_TRUE(impossible.has_value());
    EXPECT_EQ(std::tuple(impossible->anio, impossible->mes, impossible->dia), std::tuple(2024, 2, 31));
    EXPECT_FALSE(zk::decodeRecord(r40.left(39), 40).has_value());
    EXPECT_FALSE(zk::decodeRecord(r40, 49).has_value());
}

namespace {

// `n` records of `size` bytes whose stamps are 2024-05-03 08:00 plus i minutes,
// the way each layout holds them; the byte count prefix is left out.
QByteArray records(int n, int size, int extra = 0)
{
    QByteArray out;
    for (int i = 0; i < n; ++i) {
        QByteArray r(size + extra, '\0');
        if (size == 40)
            r.replace(2, 9, "000123456");
        else
            r[0] = char(7 + i % 50);
        QByteArray t;
        zk::appendU32(t, zk::encodeTime({2024, 5, 3, 8 + i / 60 % 12, i % 60, 0}));
        r.replace(size == 40 ? 27 : 4, 4, t);
        if (size == 16)
            r[12] = 1; // work code
        out += r;
    }
    return out;
}

// `body` with the stamps of records `from` to `to` (exclusive) of `size`
// bytes replaced by those of a clock reset to the terminals' zero date:
// 2000-01-01 00:00 plus `uptime` seconds, a minute more per record.
QByteArray resetFrom(QByteArray body, int size, int from, int to, uint32_t uptime)
{
    for (int i = from; i < to; ++i) {
        QByteArray t;
        zk::appendU32(t, uptime + uint32_t(i - from) * 60);
        body.replace(i * size + (size == 40 ? 27 : 4), 4, t);
    }
    return body;
}

// `body` with every stamp of its `size`-byte records at `when`.
QByteArray stampedAt(QByteArray body, int size, const zk::WallTime& when)
{
    QByteArray t;
    zk::appendU32(t, zk::encodeTime(when));
    for (qsizetype at = size == 40 ? 27 : 4; at + 4 <= body.size(); at += size)
        body.replace(at, 4, t);
    return body;
}

} // namespace

// The size is the one the byte count allows whose records read as records of
// its layout; the announced count only chooses among sizes that read alike.
// Odd dates (a reset clock, a clock decades ahead) do not change the layout,
// and the station's own date plays no part.
TEST(ZkRecords, RecordSizeIsJudgedByTheRecords)
{
    struct Case {
        const char* what;
        QByteArray body;
        qint64 count;
        int size;
    };
    QByteArray garbledCodes = records(100, 40);
    for (int i = 0; i < 60; ++i)
        garbledCodes[i * 40 + 20] = 'x'; // text after the NULs that end the code
    const Case cases[] = {
        {"40 agreeing", records(100, 40), 100, 40},
        {"16 agreeing", records(100, 16), 100, 16},
        {"8 agreeing", records(100, 8), 100, 8},
        {"40, one punch after the count", records(101, 40), 100, 40},
        {"40, count of the 8-byte reading", records(100, 40), 500, 40},
        {"40, count of the 16-byte reading", records(100, 40), 250, 40},
        {"16, count of the 8-byte reading", records(100, 16), 200, 16},
        {"40, count far off", records(100, 40), 3, 40},
        {"8, count of the 16-byte reading", records(100, 8), 50, 8},
        // A clock reset to 2000-01-01: 30 records of 200, as in a site's log, or all of them.
        {"40, 30 of 200 from a reset clock", resetFrom(records(200, 40), 40, 170, 200, 7 * 3600), 200, 40},
        {"40, every record from a reset clock", resetFrom(records(200, 40), 40, 0, 200, 0), 200, 40},
        {"16, 30 of 200 from a reset clock", resetFrom(records(200, 16), 16, 170, 200, 600), 200, 16},
        {"8, 30 of 200 from a reset clock", resetFrom(records(200, 8), 8, 170, 200, 600), 200, 8},
        {"8, 90 of 200 from a reset clock, count of the 16-byte reading", resetFrom(records(200, 8), 8, 110, 200, 0),
         100, 8},
        {"16, a reset clock a day up", resetFrom(records(200, 16), 16, 0, 200, 86400), 200, 16},
        {"40, a clock decades ahead", stampedAt(records(100, 40), 40, {2099, 12, 31, 23, 59, 0}), 100, 40},
        {"16, a clock decades ahead", stampedAt(records(100, 16), 16, {2098, 1, 1, 0, 0, 0}), 100, 16},
        {"40, most code fields garbled", garbledCodes, 100, 0},
        {"unknown 49-byte layout", records(80, 40, 9), 80, 0},
        {"unknown layout, count of the 8-byte reading", records(80, 40, 9), 490, 0},
        {"all zero", QByteArray(4000, '\0'), 100, 0},
        {"a few records, count agreeing", records(3, 40), 3, 40},
        {"a few records, count one off", records(3, 40), 4, 40},
        {"a few damaged records, count disagreeing", QByteArray(120, '\0'), 4, 0},
        {"a few damaged records, count agreeing", QByteArray(120, '\0'), 3, 40},
        {"not a whole record", QByteArray(7, '\1'), 1, 0},
        {"empty", QByteArray(), 0, 40},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zk::chooseRecordSize(4 + c.body.size(), c.count, c.body), c.size) << c.what;
    }
}

// A log may announce what its count holds in the largest layout and a small
// margin for punches made meanwhile; far more is refused before it is read.
TEST(ZkRecords, LargestLogFollowsTheCount)
{
    struct Case {
        qint64 count;
        qint64 total;
        bool fits;
    };
    const Case cases[] = {
        {0, 4, true},
        {0, 4 + 64 * 40, true},
        {0, 4 + 65 * 40, false},
        {100, 4 + 100 * 40, true},
        {100, 4 + 165 * 40, true},
        {100, 4 + 166 * 40, false},
        {100, 4000000004, false},
        {200, 8004, true},
        {1500, 4 + 3000 * 8, true}, // a count of 16-byte records for 8-byte ones
        {200000, 4 + 203189 * 40, true},
        {200000, 4 + 203190 * 40, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.total <= zk::largestLog(c.count), c.fits) << c.count << " " << c.total;
}

TEST(ZkRecords, DecodesUserListsOfBothSizes)
{
    QByteArray u72(72, '\0');
    u72[0] = 7;
    u72.replace(11, 4, "Juan");
    u72.replace(48, 9, "000123456");
    QByteArray u28 = hex("2c 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 28 6b ee");
    const auto a = zk::decodeUser(u72, 72);
    const auto b = zk::decodeUser(u28, 28);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(std::pair(a->number, a->employee), std::pair(uint16_t(7), QString("000123456")));
    EXPECT_EQ(std::pair(b->number, b->employee), std::pair(uint16_t(300), QString("4000000000")));
    EXPECT_FALSE(zk::decodeUser(u28.left(27), 28));
    EXPECT_EQ(zk::detectUserSize(4 + 3 * 72, 3), 72);
    EXPECT_EQ(zk::detectUserSize(4 + 3 * 28, 3), 28);
    EXPECT_EQ(zk::detectUserSize(4 + 50, 2), 0);
}

TEST(ZkRecords, LogStreamJoinsRecordsAcrossPieces)
{
    QByteArray log;
    zk::appendU32(log, 7 * 16);
    QList<QByteArray> sent;
    for (int i = 1; i <= 7; ++i)
        sent.append(QByteArray(16, char(i)));
    log += sent.join();
    // Pieces smaller than a record, cutting records anywhere, and whole.
    for (const qsizetype piece : {1, 5, 16, 17, 20, 33, 50, 116}) {
        zk::LogStream stream(log.size(), 16);
        QList<QByteArray> got;
        for (qsizetype at = 0; at < log.size(); at += piece) {
            ASSERT_TRUE(stream.feed(log.mid(at, piece))) << piece;
            for (QByteArrayView r = stream.nextRecord(); !r.isEmpty(); r = stream.nextRecord())
                got.append(r.toByteArray());
        }
        EXPECT_TRUE(stream.complete()) << piece;
        EXPECT_EQ(got, sent) << piece;
    }

    zk::LogStream overrun(log.size(), 16);
    QString why;
    EXPECT_FALSE(overrun.feed(log + "x", &why));
    zk::LogStream wrongPrefix(log.size() + 16, 16);
    EXPECT_FALSE(wrongPrefix.feed(log, &why));
    EXPECT_FALSE(why.isEmpty());
}

} // namespace

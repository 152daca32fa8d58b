// The ZK client against a simulated terminal on loopback: what it delivers
// must be exactly what the terminal holds, and what the terminal sees must be
// a plain read (no password, no disabling, no clearing, always an exit).
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include "platform/zk/ZkClient.h"
#include "tests/platform/zk/NetRelay.h"
#include "tests/platform/zk/SimTerminal.h"

namespace {

constexpr int kBlock = 1;

struct Reading {
    bool connected = false;
    bool loaded = false;
    bool udp = false;
    QString serial = QStringLiteral("unchanged");
    QStringList lines;
    QString error;
};

Reading readAll(zk::ZkClient& client, const QString& ip)
{
    Reading r;
    r.connected = client.connectNet(ip, 4370);
    if (!r.connected) {
        r.error = client.lastError();
        return r;
    }
    r.udp = client.usesUdp();
    client.readSerial(0, r.serial);
    r.loaded = client.loadLog(0);
    Reloj::Marcacion m;
    while (r.loaded && client.nextRecord(0, m))
        r.lines.append(punchLine(m));
    r.error = client.lastError();
    client.disconnect();
    return r;
}

struct LayoutCase {
    const char* name;
    int recordSize;
    bool udpOnly;
};

class WholeLog : public testing::TestWithParam<LayoutCase> {};

// Several chunks' worth of punches, read in every layout over both transports.
TEST_P(WholeLog, ReadsEveryPunchExactlyAsServed)
{
    const LayoutCase c = GetParam();
    QStringList args{"--serial", "SIM-8812", "--generate", "5000",          "--seed",
                     "11",       "--until",  "2024-05-31", "--record-size", QString::number(c.recordSize)};
    if (c.udpOnly)
        args << "--udp-only";
    SimTerminal terminal(kBlock, args);
    ASSERT_TRUE(terminal.ok());
    zk::ZkClient client(2000, 2000);

    const Reading r = readAll(client, terminal.address());

    ASSERT_TRUE(r.connected) << r.error.toStdString();
    EXPECT_EQ(r.udp, c.udpOnly);
    EXPECT_EQ(r.serial, "SIM-8812");
    ASSERT_TRUE(r.loaded) << r.error.toStdString();
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.lines, terminal.servedLines());
    EXPECT_EQ(r.lines.size(), 5000);
    const QList<int> seen = terminal.commandsSeen();
    for (int forbidden : {1003, 1102, 14, 15}) // disable, password, clear data, clear log
        EXPECT_FALSE(seen.contains(forbidden)) << forbidden;
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), 1000);
    EXPECT_EQ(seen.last(), 1001);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WholeLog,
                         testing::Values(LayoutCase{"tcp40", 40, false}, LayoutCase{"tcp16", 16, false},
                                         LayoutCase{"tcp8", 8, false}, LayoutCase{"udp40", 40, true},
                                         LayoutCase{"udp16", 16, true}, LayoutCase{"udp8", 8, true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Timestamps at the edges of the terminals' calendar, and ids and work codes
// as the layouts carry them; a log this small is answered in one packet.
TEST(ZkClient, DecodesEdgeTimestampsAndFieldsInEveryLayout)
{
    const QStringList wide{
        "999111333,2018-06-25 17:50:35,1,0,0", "A-0042-LONG-ID-24-CHARSX,2000-01-01 00:00:00,15,5,77",
        "7,2025-12-31 23:59:59,4,1,65535",     "65535,2024-02-29 12:00:00,0,255,3",
        "12,2099-12-31 23:59:59,3,2,0",
    };
    struct Case {
        int size;
        QStringList lines;
    };
    const QList<Case> cases{
        {40, wide},
        {16,
         {"4000000000,2025-12-31 23:59:59,1,1,123456", "1,2000-01-01 00:00:00,15,0,0",
          "65535,2024-02-29 12:00:00,4,5,9"}},
        // 8-byte records carry the terminal's user number (1, 2, 3 here): the codes come from its user list.
        {8,
         {"4000000000,2025-12-31 23:59:59,1,1,0", "300,2000-01-01 00:00:00,15,0,0", "1,2024-02-29 12:00:00,4,5,0",
          "300,2024-03-01 07:00:00,1,0,0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        QTemporaryDir dir;
        const QString path = dir.filePath("log.txt");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.lines.join("\r\n").toLatin1() + "\r\n");
        f.close();
        SimTerminal terminal(kBlock, {"--log", path, "--record-size", QString::number(c.size)});
        ASSERT_TRUE(terminal.ok());
        zk::ZkClient client(2000, 2000);
        const Reading r = readAll(client, terminal.address());
        EXPECT_EQ(r.lines, c.lines) << r.error.toStdString();
    }
}

// The terminal keeps its log: a second reading, by a second client after the
// first has gone, gets it all again.
TEST(ZkClient, ReadsTheSameLogAgainAfterAnotherClient)
{
    SimTerminal terminal(kBlock, {"--generate", "3000", "--seed", "5", "--until", "2024-01-31"});
    ASSERT_TRUE(terminal.ok());
    zk::ZkClient first(2000, 2000), second(2000, 2000);
    const Reading a = readAll(first, terminal.address());
    const Reading b = readAll(second, terminal.address());
    EXPECT_EQ(a.lines.size(), 3000);
    EXPECT_EQ(a.lines, b.lines);
}

struct QuirkCase {
    const char* name;
    QStringList args;
    int unusable; // index of the punch that cannot be delivered, or -1
};

class Quirks : public testing::TestWithParam<QuirkCase> {};

// Terminals that miscount, lose a datagram or hold a damaged punch still give
// every good punch, in order.
TEST_P(Quirks, EveryGoodPunchIsDelivered)
{
    const QuirkCase c = GetParam();
    SimTerminal terminal(kBlock, QStringList{"--generate", "3000", "--seed", "4", "--until", "2024-08-31"} + c.args);
    ASSERT_TRUE(terminal.ok());
    QStringList expected = terminal.servedLines();
    // The damaged punch comes as the terminal holds it, with its impossible date.
    if (c.unusable >= 0)
        expected[c.unusable].replace(QRegularExpression(",(\\d{4})-\\d\\d-\\d\\d "), ",\\1-02-31 ");
    zk::ZkClient client(2000, 500);
    const Reading r = readAll(client, terminal.address());
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.lines, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, Quirks,
    testing::Values(QuirkCase{"count_high", {"--miscount", "3"}, -1},
                    QuirkCase{"count_low", {"--miscount", "-2", "--record-size", "16"}, -1},
                    QuirkCase{"count_high_8", {"--miscount", "1", "--record-size", "8"}, -1},
                    // Counts that one of the other layouts would agree with.
                    QuirkCase{"count_of_16", {"--miscount", "4500"}, -1},
                    QuirkCase{"count_of_8", {"--miscount", "12000"}, -1},
                    QuirkCase{"count_of_8_for_16", {"--miscount", "3000", "--record-size", "16"}, -1},
                    QuirkCase{"count_of_16_for_8", {"--miscount", "-1500", "--record-size", "8"}, -1},
                    QuirkCase{"lost_datagram", {"--udp-only", "--lose-datagram", "30"}, -1},
                    // Terminals that take requests only in turn, hold small
                    // packets back, or give smaller chunks than asked.
                    QuirkCase{"strict_turn", {"--strict-turn"}, -1}, QuirkCase{"no_nodelay", {"--no-nodelay"}, -1},
                    QuirkCase{"small_chunks", {"--max-chunk", "10000"}, -1},
                    QuirkCase{
                        "small_chunks_strict", {"--max-chunk", "30000", "--strict-turn", "--record-size", "8"}, -1},
                    QuirkCase{"february_31", {"--corrupt-time", "1200"}, 1200},
                    QuirkCase{"february_31_16", {"--corrupt-time", "0", "--record-size", "16"}, 0}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A log that no known layout reads with plausible stamps is not loaded at all,
// whichever layout the terminal's count agrees with.
TEST(ZkClient, LogThatNoLayoutReadsIsNotLoaded)
{
    for (const QStringList& extra : {QStringList{}, QStringList{"--miscount", "410"}, QStringList{"--udp-only"}}) {
        SimTerminal terminal(kBlock,
                             QStringList{"--generate", "80", "--until", "2024-08-31", "--record-size", "49"} + extra);
        ASSERT_TRUE(terminal.ok());
        zk::ZkClient client(2000, 2000);
        const Reading r = readAll(client, terminal.address());
        EXPECT_TRUE(r.connected);
        EXPECT_FALSE(r.loaded);
        EXPECT_TRUE(r.lines.isEmpty());
        EXPECT_EQ(r.error, "registro de marcaciones ilegible (3924 bytes para "
                               + QString::number(80 + (extra.size() == 2 && extra[0] == "--miscount" ? 410 : 0))
                               + " marcaciones)");
    }
}

// A log announced with far more bytes than its count can hold in any layout,
// its first chunk sound: refused before a chunk of it is asked for, over
// either transport.
TEST(ZkClient, LogFarBeyondItsCountIsRefusedBeforeItIsRead)
{
    for (const QStringList& extra : {QStringList{}, QStringList{"--udp-only"}}) {
        SCOPED_TRACE(extra.join(" ").toStdString());
        SimTerminal terminal(kBlock, QStringList{"--generate", "2000", "--until", "2024-08-31", "--miscount", "-1900",
                                                 "--overstate", "4000000004"}
                                         + extra);
        ASSERT_TRUE(terminal.ok());
        zk::ZkClient client(2000, 2000);
        const Reading r = readAll(client, terminal.address());
        EXPECT_TRUE(r.connected);
        EXPECT_FALSE(r.loaded);
        EXPECT_TRUE(r.lines.isEmpty());
        EXPECT_EQ(r.error, "registro de marcaciones excesivo (4000000004 bytes para 100 marcaciones)");
        const QList<int> seen = terminal.commandsSeen();
        EXPECT_FALSE(seen.contains(1504)); // no chunk read
        EXPECT_TRUE(seen.contains(1502));  // the prepared buffer released
        EXPECT_EQ(seen.last(), 1001);
    }
}

// Over a link that loses datagrams, a UDP download still gives every punch
// once, in order: what was lost is asked for again.
TEST(ZkClient, LossyUdpLinkLosesNoPunch)
{
    for (const char* loss : {"1", "3"}) {
        SCOPED_TRACE(loss);
        SimTerminal terminal(kBlock, {"--generate", "6000", "--seed", "5", "--until", "2024-08-31", "--udp-only"});
        ASSERT_TRUE(terminal.ok());
        const QString relayAddress =
            QString(terminal.address()).replace(QStringLiteral("127.77."), QStringLiteral("127.78."));
        NetRelay relay(relayAddress, terminal.address(), {"--delay-ms", "0.5", "--loss", loss, "--seed", "3"});
        ASSERT_TRUE(relay.ready());
        zk::ZkClient client(2000, 2000);
        const Reading r = readAll(client, relayAddress);
        EXPECT_TRUE(r.udp);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.lines, terminal.servedLines());
    }
}

TEST(ZkClient, EmptyLogEndsWithoutError)
{
    SimTerminal terminal(kBlock, {"--generate", "0"});
    ASSERT_TRUE(terminal.ok());
    zk::ZkClient client(2000, 2000);
    const Reading r = readAll(client, terminal.address());
    EXPECT_TRUE(r.loaded);
    EXPECT_TRUE(r.lines.isEmpty());
    EXPECT_EQ(r.error, "");
}

TEST(ZkClient, AddressWithoutTerminalIsNotConnected)
{
    zk::ZkClient client(2000, 2000);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(client.connectNet(QStringLiteral("127.77.%1.250").arg(kBlock), 4370));
    EXPECT_FALSE(client.lastError().isEmpty());
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_FALSE(client.connectNet("not-an-address", 4370));
    Reloj::Marcacion m;
    EXPECT_FALSE(client.loadLog(0));
    EXPECT_FALSE(client.nextRecord(0, m));
}

} // namespace

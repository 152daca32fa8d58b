// A terminal that drops, stalls, garbles or dawdles ends the reading with an
// error within the client's time-out, after handing over only punches it
// really sent; the terminal then serves the next reading.
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include "platform/zk/ZkClient.h"
#include "tests/platform/zk/SimTerminal.h"

namespace {

constexpr int kBlock = 3;
constexpr int kInactivityMs = 300;

struct FaultCase {
    const char* name;
    QStringList args;
};

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, WalkEndsWithErrorAfterGenuinePunchesOnly)
{
    SimTerminal terminal(kBlock,
                         QStringList{"--generate", "5000", "--seed", "2", "--until", "2024-03-31"} + GetParam().args);
    ASSERT_TRUE(terminal.ok());
    const QStringList served = terminal.servedLines();
    zk::ZkClient client(1000, kInactivityMs);

    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(client.connectNet(terminal.address(), 4370)) << client.lastError().toStdString();
    ASSERT_TRUE(client.loadLog(0)) << client.lastError().toStdString();
    QStringList got;
    Reloj::Marcacion m;
    while (client.nextRecord(0, m))
        got.append(punchLine(m));
    const QString error = client.lastError();
    EXPECT_FALSE(client.nextRecord(0, m)); // a failed walk stays failed
    client.disconnect();
    const qint64 elapsed = timer.elapsed();

    EXPECT_FALSE(error.isEmpty());
    EXPECT_GT(got.size(), 0);
    EXPECT_LE(got.size(), 2000);
    EXPECT_EQ(got, served.mid(0, got.size()));
    EXPECT_LT(elapsed, 10000) << "the time-out did not bound the wait";

    QString serial;
    EXPECT_TRUE(client.connectNet(terminal.address(), 4370)) << "terminal did not serve the next reading";
    EXPECT_TRUE(client.readSerial(0, serial));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Faults,
    testing::Values(
        FaultCase{"tcp_close", {"--close-after", "2000"}}, FaultCase{"tcp_stall", {"--stall-after", "2000"}},
        FaultCase{"tcp_bad_magic", {"--malformed-after", "2000", "--malformed-kind", "magic"}},
        FaultCase{"tcp_bad_checksum", {"--malformed-after", "2000", "--malformed-kind", "checksum"}},
        FaultCase{"tcp_long_chunk", {"--malformed-after", "2000", "--malformed-kind", "length"}},
        FaultCase{"udp_drop", {"--udp-only", "--close-after", "2000"}},
        FaultCase{"udp_stall", {"--udp-only", "--stall-after", "2000"}},
        FaultCase{"udp_bad_datagram", {"--udp-only", "--malformed-after", "2000", "--malformed-kind", "magic"}},
        FaultCase{"udp_bad_checksum", {"--udp-only", "--malformed-after", "2000", "--malformed-kind", "checksum"}},
        FaultCase{"udp_long_chunk", {"--udp-only", "--malformed-after", "2000", "--malformed-kind", "length"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Over UDP the request is repeated a few times, waiting longer each time, and
// a late answer to any of them serves: the terminal is given up once it is
// slower than all of those waits together.
TEST(SlowTerminal, AnswerLaterThanTheTimeOutFailsTheConnection)
{
    for (const QStringList& extra : {QStringList{}, QStringList{"--udp-only"}}) {
        SimTerminal terminal(kBlock, QStringList{"--generate", "10", "--slow", "2500"} + extra);
        ASSERT_TRUE(terminal.ok());
        zk::ZkClient client(1000, kInactivityMs);
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(client.connectNet(terminal.address(), 4370));
        EXPECT_FALSE(client.lastError().isEmpty());
        EXPECT_LT(timer.elapsed(), 10000);
    }
}

TEST(SlowTerminal, AnswersWithinTheTimeOutAreReadCompletely)
{
    SimTerminal terminal(kBlock, {"--generate", "3000", "--seed", "9", "--until", "2024-03-31", "--slow", "40"});
    ASSERT_TRUE(terminal.ok());
    zk::ZkClient client(1000, kInactivityMs);
    ASSERT_TRUE(client.connectNet(terminal.address(), 4370));
    ASSERT_TRUE(client.loadLog(0));
    QStringList got;
    Reloj::Marcacion m;
    while (client.nextRecord(0, m))
        got.append(punchLine(m));
    EXPECT_EQ(client.lastError(), "");
    EXPECT_EQ(got, terminal.servedLines());
}

} // namespace

// A terminal that trickles its answers or floods the link holds a request no
// longer than its deadline, a stop request no longer than a fraction of a
// second, and a reading no longer than the reading's own deadline; while the
// client waits, the waiting hook (the station's watchdog) keeps running.
#include <thread>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include "platform/zk/ZkClient.h"
#include "support/StopRequest.h"
#include "tests/platform/zk/SimTerminal.h"

namespace {

constexpr int kBlock = 5;
constexpr int kInactivityMs = 1000;

struct BusyCase {
    const char* name;
    QStringList args;
};

const BusyCase kBusy[] = {
    {"trickle", {"--trickle"}},
    {"event_flood", {"--flood", "events"}},
    {"stray_replies", {"--flood", "replies"}},
};

class BusyTerminal : public testing::TestWithParam<BusyCase> {
protected:
    void TearDown() override
    {
        support::clearStopRequest();
        support::onWaiting({});
    }
};

TEST_P(BusyTerminal, RequestEndsAtItsDeadlineWithTheWaitingHookRunning)
{
    SimTerminal terminal(kBlock, QStringList{"--generate", "50"} + GetParam().args);
    ASSERT_TRUE(terminal.ok());
    zk::ZkClient client(1000, kInactivityMs);
    ASSERT_TRUE(client.connectNet(terminal.address(), 4370)) << client.lastError().toStdString();

    QElapsedTimer timer;
    timer.start();
    qint64 lastHook = 0;
    qint64 longestGap = 0;
    support::onWaiting([&] {
        longestGap = qMax(longestGap, timer.elapsed() - lastHook);
        lastHook = timer.elapsed();
    });
    QString serial;
    EXPECT_FALSE(client.readSerial(0, serial));
    const qint64 elapsed = timer.elapsed();
    EXPECT_FALSE(client.lastError().isEmpty());
    EXPECT_GE(elapsed, kInactivityMs - 50);
    EXPECT_LT(elapsed, kInactivityMs + 1000) << "the terminal stretched the request";
    EXPECT_LE(longestGap, 400) << "the waiting hook was held up";
    // The link is given up: the next request does not wait again.
    timer.restart();
    EXPECT_FALSE(client.loadLog(0));
    EXPECT_LT(timer.elapsed(), 100);
}

TEST_P(BusyTerminal, StopRequestEndsTheWaitWithinASecond)
{
    SimTerminal terminal(kBlock, QStringList{"--generate", "50"} + GetParam().args);
    ASSERT_TRUE(terminal.ok());
    // A request that would wait a minute.
    zk::ZkClient client(1000, 60000);
    ASSERT_TRUE(client.connectNet(terminal.address(), 4370)) << client.lastError().toStdString();

    QElapsedTimer sinceStop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        sinceStop.start();
        support::requestStop();
    });
    QString serial;
    EXPECT_FALSE(client.readSerial(0, serial));
    const qint64 afterStop = sinceStop.isValid() ? sinceStop.elapsed() : -1;
    stopper.join();
    EXPECT_GE(afterStop, 0) << "the wait ended before the stop";
    EXPECT_LT(afterStop, 1000);
    EXPECT_EQ(client.lastError(), "lectura interrumpida: la estación termina");
}

INSTANTIATE_TEST_SUITE_P(Modes, BusyTerminal, testing::ValuesIn(kBusy),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A terminal that answers every request in time but takes long over all of
// them is given up at the reading's deadline, after the punches it gave.
TEST(ReadingDeadline, EndsEveryWaitOnceItHasPassed)
{
    // Each answer packet 100 ms late: in small chunks over TCP, in pieces of
    // eighteen datagrams over UDP, the log takes many seconds.
    for (const QStringList& extra : {QStringList{"--max-chunk", "8192"}, QStringList{"--udp-only"}}) {
        SCOPED_TRACE(extra.join(' ').toStdString());
        SimTerminal terminal(kBlock,
                             QStringList{"--generate", "20000", "--until", "2024-03-31", "--slow", "100"} + extra);
        ASSERT_TRUE(terminal.ok());
        const QStringList served = terminal.servedLines();
        zk::ZkClient client(1000, kInactivityMs);
        QElapsedTimer timer;
        timer.start();
        client.setDeadline(QDeadlineTimer(2500));
        ASSERT_TRUE(client.connectNet(terminal.address(), 4370)) << client.lastError().toStdString();
        ASSERT_TRUE(client.loadLog(0)) << client.lastError().toStdString();
        QStringList got;
        Reloj::Marcacion m;
        while (client.nextRecord(0, m))
            got << punchLine(m);
        const qint64 elapsed = timer.elapsed();
        EXPECT_EQ(client.lastError(), "se agotó el tiempo de la lectura");
        EXPECT_GT(got.size(), 0);
        EXPECT_LT(got.size(), 20000);
        EXPECT_EQ(got, served.mid(0, got.size()));
        EXPECT_GE(elapsed, 2400);
        EXPECT_LT(elapsed, 3000);
        client.disconnect();
        EXPECT_LT(timer.elapsed(), 3100) << "the farewell waited past the deadline";
        client.setDeadline(QDeadlineTimer(QDeadlineTimer::Forever));
    }
}

} // namespace

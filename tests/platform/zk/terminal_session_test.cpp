// The parts of a ZK session around the download: proving the communication
// key and reading or setting the terminal's clock, against a simulated terminal.
#include <QDateTime>
#include <gtest/gtest.h>
#include "platform/zk/ZkClient.h"
#include "platform/zk/ZkCommKey.h"
#include "tests/platform/zk/SimTerminal.h"

namespace {

constexpr int kBlock = 4;

TEST(ZkCommKey, ScramblesAsTerminalsExpect)
{
    EXPECT_EQ(zk::scrambleCommKey(123456, 0x5678, 50), QByteArray::fromHex("267f32af"));
    EXPECT_EQ(zk::scrambleCommKey(0, 0x5678, 50), QByteArray::fromHex("617d322f"));
    // The salt is the client's choice: any one proves the key, a wrong key or session does not.
    for (int salt : {0, 50, 201, 255}) {
        const QByteArray auth = zk::scrambleCommKey(987654, 0x0102, uint8_t(salt));
        EXPECT_TRUE(zk::commKeyMatches(auth, 987654, 0x0102)) << salt;
        EXPECT_FALSE(zk::commKeyMatches(auth, 987655, 0x0102)) << salt;
        EXPECT_FALSE(zk::commKeyMatches(auth, 987654, 0x0202)) << salt;
    }
    EXPECT_FALSE(zk::commKeyMatches(QByteArray("\x26\x7f\x32", 3), 123456, 0x5678));
}

struct KeyCase {
    const char* name;
    std::optional<quint32> key; // what the station is configured with
    bool connects;
    const char* reason; // part of the error when it does not
};

class CommKey : public testing::TestWithParam<KeyCase> {};

TEST_P(CommKey, TerminalWithKeyIsReadOnlyWithThatKey)
{
    const KeyCase c = GetParam();
    for (const QStringList& extra : {QStringList{}, QStringList{"--udp-only"}}) {
        SimTerminal terminal(kBlock, QStringList{"--generate", "30", "--comm-key", "4321"} + extra);
        ASSERT_TRUE(terminal.ok());
        zk::ZkClient client(2000, 2000);
        client.setCommKey(c.key);
        const bool connected = client.connectNet(terminal.address(), 4370);
        ASSERT_EQ(connected, c.connects) << extra.join(' ').toStdString() << " " << client.lastError().toStdString();
        QStringList lines;
        if (connected) {
            ASSERT_TRUE(client.loadLog(0)) << client.lastError().toStdString();
            Reloj::Marcacion m;
            while (client.nextRecord(0, m))
                lines << punchLine(m);
            EXPECT_EQ(lines, terminal.servedLines());
            client.disconnect();
        } else {
            EXPECT_TRUE(client.lastError().contains(QString::fromUtf8(c.reason))) << client.lastError().toStdString();
            // The key, right or wrong, never shows in what the station is told.
            EXPECT_FALSE(client.lastError().contains("4321"));
            EXPECT_FALSE(client.lastError().contains("1234"));
        }
        const QList<int> seen = terminal.commandsSeen();
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_EQ(seen.first(), 1000);
        EXPECT_EQ(seen.contains(1102), c.key.has_value());
        // Refused or not, the session the terminal opened is closed again.
        EXPECT_EQ(seen.last(), 1001);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, CommKey,
                         testing::Values(KeyCase{"right", 4321u, true, ""},
                                         KeyCase{"wrong", 1234u, false, "rechazó la clave"},
                                         KeyCase{"none", std::nullopt, false, "exige clave de comunicación"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CommKey, KeyIsNotAskedOfATerminalWithout)
{
    SimTerminal terminal(kBlock, QStringList{"--generate", "3"});
    ASSERT_TRUE(terminal.ok());
    zk::ZkClient client(2000, 2000);
    client.setCommKey(4321u);
    ASSERT_TRUE(client.connectNet(terminal.address(), 4370)) << client.lastError().toStdString();
    client.disconnect();
    EXPECT_FALSE(terminal.commandsSeen().contains(1102));
}

qint64 drift(zk::ZkClient& client)
{
    QDateTime t;
    EXPECT_TRUE(client.getDeviceTime(0, t)) << client.lastError().toStdString();
    EXPECT_EQ(t.timeSpec(), Qt::UTC);
    const QDateTime now = QDateTime::currentDateTime();
    return QDateTime(now.date(), now.time(), Qt::UTC).secsTo(t);
}

// The terminal's clock as it tells it, and set from ours, over both transports.
TEST(DeviceTime, ReadsAndSetsTheTerminalClock)
{
    for (const QStringList& extra : {QStringList{}, QStringList{"--udp-only"}}) {
        SimTerminal terminal(kBlock, QStringList{"--generate", "3", "--clock-offset", "-3725"} + extra);
        ASSERT_TRUE(terminal.ok());
        zk::ZkClient client(2000, 2000);
        ASSERT_TRUE(client.connectNet(terminal.address(), 4370));
        EXPECT_NEAR(double(drift(client)), -3725.0, 2.0);

        const QDateTime now = QDateTime::currentDateTime();
        ASSERT_TRUE(client.setDeviceTime(0, QDateTime(now.date(), now.time(), Qt::UTC)))
            << client.lastError().toStdString();
        EXPECT_NEAR(double(drift(client)), 0.0, 2.0);
        client.disconnect();
        const QList<int> seen = terminal.commandsSeen();
        // The new time is set and then taken into use.
        const qsizetype set = seen.indexOf(202);
        ASSERT_GE(set, 0);
        EXPECT_EQ(seen.value(set + 1), 1013);
    }
}

TEST(DeviceTime, TimeOutsideTheTerminalsRangeIsNotSent)
{
    SimTerminal terminal(kBlock, QStringList{"--generate", "1"});
    ASSERT_TRUE(terminal.ok());
    zk::ZkClient client(2000, 2000);
    ASSERT_TRUE(client.connectNet(terminal.address(), 4370));
    EXPECT_FALSE(client.setDeviceTime(0, QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC)));
    EXPECT_FALSE(client.lastError().isEmpty());
    client.disconnect();
    EXPECT_FALSE(terminal.commandsSeen().contains(202));
}

} // namespace

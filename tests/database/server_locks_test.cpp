// The database server's session locks, as two stations' lock connections
// see them, on each backend (none on the embedded database).
#include <QDeadlineTimer>
#include <QThread>
#include <QTimeZone>

#include "database/ServerLocks.h"
#include "tests/database/ConnectedTest.h"

namespace {

class ServerLocksTest : public testdb::ConnectedTest {};

// Polls every 50 ms for up to ten seconds. The condition is tried before the deadline is looked
// at, so one that already holds returns at once. It may run many times, and a tryLock inside it
// keeps the lock once it succeeds.
bool eventually(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

TEST_P(ServerLocksTest, ALockIsHeldByOneConnectionAndGoesWithIt)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    // Held by pointer so that the test can close this connection midway with reset().
    auto first = std::make_unique<BD::ServerLocks>(QStringLiteral("lector-relojes uno:/var/lib/kronvia"), true);
    if (GetParam() == testdb::Backend::Sqlite) {
        EXPECT_EQ(first->kind(), BD::ServerLocks::Kind::None);
        // No value means that there is no server to decide, which differs from false, where
        // another connection holds the lock.
        EXPECT_EQ(first->tryLock(QStringLiteral("nube")), std::nullopt);
        return;
    }
    ASSERT_NE(first->kind(), BD::ServerLocks::Kind::None) << first->lastError().toStdString();
    BD::ServerLocks second(QStringLiteral("lector-relojes dos:/srv/kronvia"), true);
    // Opened with false, this connection is not counted as a station: it sees two others below,
    // while second sees only first.
    BD::ServerLocks check(QStringLiteral("lector-relojes revision"), false);

    EXPECT_EQ(first->tryLock(QStringLiteral("nube")), std::optional<bool>(true));
    EXPECT_EQ(second.tryLock(QStringLiteral("nube")), std::optional<bool>(false));
    // Several locks at once on one connection.
    EXPECT_EQ(first->tryLock(QStringLiteral("reloj:127.0.0.2")), std::optional<bool>(true));
    EXPECT_EQ(second.tryLock(QStringLiteral("nube")), std::optional<bool>(false));
    EXPECT_EQ(second.tryLock(QStringLiteral("reloj:127.0.0.3")), std::optional<bool>(true));
    const QString holder = second.holder(QStringLiteral("nube"));
    if (GetParam() == testdb::Backend::PostgreSql)
        EXPECT_TRUE(holder.startsWith(QStringLiteral("lector-relojes uno:/var/lib/kronvia"))) << holder.toStdString();
    else
        EXPECT_TRUE(holder.contains(QStringLiteral("(conexión "))) << holder.toStdString();
    EXPECT_EQ(first->holder(QStringLiteral("nube")), QString()); // its own
    EXPECT_EQ(check.otherStations().size(), 2);
    EXPECT_EQ(second.otherStations().size(), 1);

    first->unlock(QStringLiteral("nube"));
    EXPECT_EQ(second.tryLock(QStringLiteral("nube")), std::optional<bool>(true));
    second.unlock(QStringLiteral("nube"));
    // A station that ends loses its locks and its presence.
    // (The server lets go of a closed session's locks a moment later.)
    first.reset();
    EXPECT_TRUE(
        eventually([&] { return second.tryLock(QStringLiteral("reloj:127.0.0.2")) == std::optional<bool>(true); }));
    EXPECT_EQ(check.otherStations().size(), 1);
    EXPECT_TRUE(second.serverNow().has_value());
    // The local wall-clock reading is relabelled as UTC before the comparison, so 14:07 local
    // counts as 14:07 UTC and the zone offset drops out. The two clocks may differ by less than
    // two minutes either way.
    EXPECT_LT(std::abs(second.serverNow()->secsTo(QDateTime(QDateTime::currentDateTime().date(),
                                                            QDateTime::currentDateTime().time(), QTimeZone::utc()))),
              120);
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerLocksTest, ::testing::ValuesIn(testdb::allBackends()), testdb::backendName);

} // namespace

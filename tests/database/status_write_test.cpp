// A status write stores its row as any statement does, on every backend, and
// fails as any statement does. On the embedded database its commit leaves the
// disk alone, while every commit after it, a batch of punches above all,
// waits for the disk again.
#include <QStringList>
#include <gtest/gtest.h>

#include "database/BD.h"
#include "tests/database/ConnectedTest.h"
#include "tests/database/SyncCounter.h"

namespace {

const QString kConnected = QStringLiteral("UPDATE RELOJES SET LECTURA = 1, UFECHA = ? WHERE IP = ?");
const QString kPunch = QStringLiteral("INSERT INTO REGTBL (KRVCDG, FCHREG, HRAREG, EMPCDG) VALUES (?, ?, ?, ?)");

class StatusWriteTest : public testdb::ConnectedTest {
protected:
    void SetUp() override
    {
        ConnectedTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(db().exec("INSERT INTO RELOJES (ID, ESACDG, NOMBRE, IP, MARCA, LECTURA, UFECHA) "
                              "VALUES (1, 1, 'Entrada', '127.0.0.5', 0, 0, '2404011200')"));
    }
    bool embedded() const { return GetParam() == testdb::Backend::Sqlite; }
    // The embedded connection's synchronous level: 2 is FULL, a commit
    // waits until its write-ahead log is on the disk.
    QString synchronous() { return BD::PrimerValor("PRAGMA synchronous"); }
    QList<QVariantList> clock() { return db().rows("SELECT LECTURA, UFECHA FROM RELOJES WHERE ID = 1"); }

    testdb::SyncCounter counter; // made before the station's connection opens
};

TEST_P(StatusWriteTest, TheRowHoldsWhatEachStatusWriteGaveIt)
{
    BD::writeStatus(kConnected, {"2405031407", "127.0.0.5"});
    EXPECT_EQ(clock(), (QList<QVariantList>{{1, "2405031407"}}));
    BD::writeStatus("UPDATE RELOJES SET LECTURA = 0 WHERE IP = ?", {"127.0.0.5"});
    EXPECT_EQ(clock(), (QList<QVariantList>{{0, "2405031407"}}));
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(fatal.isEmpty());
    if (embedded()) {
        EXPECT_EQ(synchronous(), "2");
    }
}

TEST_P(StatusWriteTest, OnlyTheStatusCommitLeavesTheDiskAlone)
{
    if (!embedded())
        GTEST_SKIP() << "a server commits as it always does";
    const auto syncsOf = [this](const std::function<void()>& work) {
        const int before = counter.syncs();
        work();
        return counter.syncs() - before;
    };
    EXPECT_GT(syncsOf([] { BD::AbreConsulta(kConnected, {"2405031406", "127.0.0.5"}); }), 0);
    EXPECT_EQ(syncsOf([] { BD::writeStatus(kConnected, {"2405031407", "127.0.0.5"}); }), 0);
    EXPECT_EQ(synchronous(), "2");
    EXPECT_GT(syncsOf([] {
                  BD::beginBatch();
                  BD::AbreConsulta(kPunch, {1, "2024/05/03", "14:07", 17});
                  EXPECT_TRUE(BD::commitBatch());
              }),
              0);
    EXPECT_EQ(db().rows("SELECT KRVCDG, EMPCDG FROM REGTBL"), (QList<QVariantList>{{1, 17}}));
    EXPECT_EQ(clock(), (QList<QVariantList>{{1, "2405031407"}}));
    EXPECT_TRUE(fatal.isEmpty());
}

// The status write fails as any statement: three attempts, the guards, the
// message. The guards and all that follows commit with the wait again.
TEST_P(StatusWriteTest, AFailingStatusWriteEndsTheProgramAsAnyStatementAndRestoresTheWait)
{
    const QString missing = QStringLiteral("UPDATE NOEXISTE SET N = ? WHERE IP = ?");
    QStringList guardSaw;
    const auto fail = [&](const std::function<void()>& statement) {
        pauses.clear();
        fatal.clear();
        const BD::BeforeFatal guard([&](const BD::Failure& f) {
            guardSaw << QString::number(f.nativeCode) + (embedded() ? " " + synchronous() : QString());
        });
        statement();
    };
    fail([&] { BD::AbreConsulta(missing, {1, "127.0.0.5"}); });
    const std::vector<int> anyPauses = pauses;
    const QStringList anyFatal = fatal;
    fail([&] { BD::writeStatus(missing, {1, "127.0.0.5"}); });
    EXPECT_EQ(pauses, anyPauses);
    EXPECT_EQ(pauses.size(), 3u);
    EXPECT_EQ(fatal, anyFatal);
    EXPECT_EQ(fatal.size(), 1);
    ASSERT_EQ(guardSaw.size(), 2);
    EXPECT_EQ(guardSaw[1], guardSaw[0]);
    if (!embedded())
        return;
    EXPECT_EQ(synchronous(), "2");
    const int before = counter.syncs();
    BD::beginBatch();
    BD::AbreConsulta(kPunch, {2, "2024/05/03", "14:08", 17});
    EXPECT_TRUE(BD::commitBatch());
    EXPECT_GT(counter.syncs(), before);
}

// Inside a batch the status commits with the batch, and the batch with the wait.
TEST_P(StatusWriteTest, InsideABatchTheStatusCommitsWithTheBatch)
{
    const int before = counter.syncs();
    BD::beginBatch();
    BD::AbreConsulta(kPunch, {3, "2024/05/03", "14:09", 17});
    BD::writeStatus(kConnected, {"2405031409", "127.0.0.5"});
    EXPECT_TRUE(BD::commitBatch());
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(fatal.isEmpty());
    EXPECT_EQ(clock(), (QList<QVariantList>{{1, "2405031409"}}));
    EXPECT_EQ(db().rows("SELECT KRVCDG FROM REGTBL"), (QList<QVariantList>{{3}}));
    if (embedded()) {
        EXPECT_GT(counter.syncs(), before);
        EXPECT_EQ(synchronous(), "2");
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, StatusWriteTest, ::testing::ValuesIn(testdb::allBackends()), testdb::backendName);

} // namespace

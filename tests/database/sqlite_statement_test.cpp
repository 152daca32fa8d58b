// The embedded database's statements: each kind of value is stored in the
// form the station always stored it in, and reads back as the same kind.
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <gtest/gtest.h>

#include "database/BD.h"
#include "tests/database/ConnectedTest.h"

namespace {

class SqliteStatementTest : public testdb::ConnectedTest {
protected:
    void SetUp() override
    {
        ConnectedTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(db().exec("CREATE TABLE VALORES (ID INTEGER, V, T VARCHAR(10) COLLATE NOCASE)"));
    }
};

TEST_P(SqliteStatementTest, EachValueKeepsItsStoredFormAndReadsBackAsItsKind)
{
    struct Case {
        QVariant value;
        const char* type;   // typeof() of the stored value
        const char* quoted; // quote() of the stored value
        QMetaType::Type read;
    };
    const Case cases[] = {
        {7, "integer", "7", QMetaType::LongLong},
        {qlonglong(1) << 40, "integer", "1099511627776", QMetaType::LongLong},
        {uint(4000000000u), "integer", "4000000000", QMetaType::LongLong},
        {true, "integer", "1", QMetaType::LongLong},
        {2.5, "real", "2.5", QMetaType::Double},
        {float(1.25), "text", "'1.25'", QMetaType::QString},
        {QString("Peñalolén"), "text", "'Peñalolén'", QMetaType::QString},
        {QString(""), "text", "''", QMetaType::QString},
        {QString(), "null", "NULL", QMetaType::UnknownType},
        {QVariant(), "null", "NULL", QMetaType::UnknownType},
        {QByteArray("a\0b", 3), "blob", "X'610062'", QMetaType::QByteArray},
        {QByteArray(), "null", "NULL", QMetaType::UnknownType},
        {QDateTime(QDate(2024, 5, 3), QTime(14, 7, 1, 5)), "text", "'2024-05-03T14:07:01.005'", QMetaType::QString},
        {QDate(2024, 5, 3), "text", "'2024-05-03'", QMetaType::QString},
        {QTime(14, 7), "text", "'14:07:00.000'", QMetaType::QString},
        {QChar('x'), "text", "'x'", QMetaType::QString},
    };
    int id = 0;
    for (const Case& c : cases)
        BD::AbreConsulta("INSERT INTO VALORES (ID, V) VALUES (?, ?)", {++id, c.value});
    const QList<QVariantList> stored = db().rows("select typeof(V), quote(V) from VALORES order by ID");
    BD::RowSet read = BD::AbreConsulta("select V from VALORES order by ID");
    ASSERT_EQ(stored.size(), std::size(cases));
    for (int i = 0; i < int(std::size(cases)); ++i, read.moveNext()) {
        const Case& c = cases[i];
        EXPECT_EQ(stored[i][0].toString(), c.type) << i;
        EXPECT_EQ(stored[i][1].toString(), QString::fromUtf8(c.quoted)) << i;
        EXPECT_EQ(read.value(0).typeId(), int(c.read)) << i;
    }
    EXPECT_TRUE(fatal.isEmpty());
}

// A statement the station reads only in part (whether a row exists) is done
// with at once: the station's next statements see what others wrote since.
TEST_P(SqliteStatementTest, AStatementReadInPartLeavesNoStaleView)
{
    ASSERT_TRUE(db().exec("INSERT INTO VALORES (ID, T) VALUES (1, 'a'), (2, 'a'), (3, 'a')"));
    BD::Sentencia existe("select ID from VALORES where T = ?");
    ASSERT_TRUE(existe.existe({"A"}));
    ASSERT_TRUE(db().exec("INSERT INTO VALORES (ID, T) VALUES (4, 'b')"));
    EXPECT_EQ(BD::PrimerValor("select count(*) from VALORES where ID > ?", {0}), "4");
    EXPECT_TRUE(existe.existe({"b"}));
    // The station's own transaction commits with the statement still prepared.
    BD::beginBatch();
    BD::AbreConsulta("INSERT INTO VALORES (ID, T) VALUES (?, ?)", {5, "c"});
    EXPECT_TRUE(existe.existe({"C"}));
    EXPECT_TRUE(BD::commitBatch());
    EXPECT_EQ(db().rows("select count(*) from VALORES"), (QList<QVariantList>{{5}}));
    EXPECT_TRUE(fatal.isEmpty());
}

// The station works on its database file in write-ahead mode, which stays
// with the file for every program that opens it after.
TEST_P(SqliteStatementTest, TheDatabaseFileIsInWriteAheadMode)
{
    EXPECT_EQ(db().rows("PRAGMA journal_mode"), (QList<QVariantList>{{"wal"}}));
    EXPECT_EQ(BD::PrimerValor("PRAGMA journal_mode"), "wal");
}

INSTANTIATE_TEST_SUITE_P(Embedded, SqliteStatementTest, ::testing::Values(testdb::Backend::Sqlite),
                         testdb::backendName);

} // namespace

// The duplicate test and insert of many rows at once, in each form a server
// takes them, against what REGTBL then holds.
#include <QStringList>
#include <gtest/gtest.h>

#include "clocks/PunchRows.h"
#include "database/BD.h"
#include "tests/database/TestDatabases.h"

using namespace Reloj;

namespace {

class BatchInsertTest : public testdb::DatabaseTest {
protected:
    void SetUp() override
    {
        testdb::DatabaseTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be looked for here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // FAIL returns from the lambda only: the test is marked as failed, but the code that met
        // the error goes on.
        BD::setFatalHandler([](const QString& m) { FAIL() << m.toStdString(); });
        ASSERT_TRUE(BD::ConectaBD(db().textoConexion()));
    }
    void TearDown() override
    {
        BD::setFatalHandler(nullptr);
        testdb::DatabaseTest::TearDown();
    }
};

// 250 rows (more than one statement of bound rows): employee 4000 + i at
// 08:00 + i minutes, clock "Portería" (not plain ASCII); rows 3 and 200
// repeat the key of row 2 from another clock and company, and employee 4007
// has a row of another program already.
TEST_P(BatchInsertTest, EachFormTakesTheRowsTheLineRuleTakes)
{
    if (!testdb::isServer(GetParam()))
        GTEST_SKIP() << "the embedded database takes its rows one at a time";
    std::vector<PunchRow> rows;
    // Row 249 shows the arithmetic: 8 + 249 / 60 = 12 and 249 % 60 = 9, so its time is 12:09, and
    // its last field is 1 because 249 is odd.
    for (int i = 0; i < 250; ++i)
        rows.push_back({4000 + i, "2024/05/03",
                        QString("%1:%2").arg(8 + i / 60, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0')), 1,
                        QString::fromUtf8("Portería"), "2405201015", i % 2});
    // The whole row is copied first and clock and company changed after, so employee, date and
    // time stay equal and nothing but that key can mark the rows as repeated.
    rows[3] = rows[200] = rows[2];
    rows[3].clock = rows[200].clock = "Otro";
    rows[3].company = rows[200].company = 2;
    // Pointers are taken once the vector is complete, since a push_back could move the rows and
    // leave them dangling.
    std::vector<const PunchRow*> pointers;
    for (const PunchRow& row : rows)
        pointers.push_back(&row);

    const std::vector<BatchInsert::Form> forms = GetParam() == testdb::Backend::PostgreSql
                                                     ? std::vector{BatchInsert::Form::Arrays}
                                                     : std::vector{BatchInsert::Form::Json,
                                                                   BatchInsert::Form::BoundRows};
    for (const BatchInsert::Form form : forms) {
        SCOPED_TRACE(int(form));
        ASSERT_TRUE(db().exec("DELETE FROM REGTBL"));
        // Has the employee, date and time of row 7, so that row must be found taken although no
        // other row of the batch repeats it.
        ASSERT_TRUE(db().exec("INSERT INTO REGTBL (KRVCDG, FCHREG, HRAREG, EMPCDG, MNTCDG) "
                              "VALUES (7, '2024/05/03', '08:07', 4007, 'Otro')"));
        BatchInsert batch(form);
        BatchInsert::Keys taken;
        BD::Failure failure;
        // The search for fresh rows and the insert share one batch, which commitBatch ends below.
        BD::beginBatch();
        const std::optional<std::vector<bool>> fresh = batch.fresh(pointers, taken, failure);
        ASSERT_TRUE(fresh) << failure.reason().toStdString();
        std::vector<const PunchRow*> chosen;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ((*fresh)[i], i != 3 && i != 200 && i != 7) << i;
            if ((*fresh)[i])
                chosen.push_back(pointers[i]);
        }
        // 250 rows less 3, 200 and 7.
        EXPECT_EQ(taken.size(), 247);
        ASSERT_TRUE(batch.insert(chosen, failure)) << failure.reason().toStdString();
        ASSERT_TRUE(BD::commitBatch());

        // The 247 inserted rows and the planted one make 248; the employees are as many, because
        // 4003 and 4200 were overwritten with 4002.
        EXPECT_EQ(db().rows("SELECT COUNT(*), COUNT(DISTINCT EMPCDG) FROM REGTBL").value(0), QVariantList({248, 248}));
        QStringList stored;
        // Employee 4002 shows that the first of the repeated rows was kept, 4007 that the planted
        // row was not touched, and 4249 that the end of the batch arrived.
        for (const QVariantList& row :
             db().rows("SELECT KRVCDG, FCHREG, HRAREG, CIACDG, EMPCDG, JRNCDG, MNTCDG, REGEDO, "
                       "REGAUTO, HRAAUD, USRAUD, ORIREG FROM REGTBL "
                       "WHERE EMPCDG IN (4002, 4007, 4249) ORDER BY EMPCDG")) {
            QStringList cells;
            // NULL is spelled out so that it cannot pass for an empty text in the comparison.
            for (const QVariant& v : row)
                cells << (v.isNull() ? QStringLiteral("NULL") : v.toString());
            stored << cells.join(u'|');
        }
        EXPECT_EQ(stored,
                  QStringList({QString::fromUtf8("-1|2024/05/03|08:02|1|4002|0|Portería|N|S|2405201015|App|0"),
                               "7|2024/05/03|08:07|NULL|4007|NULL|Otro|NULL|NULL|NULL|NULL|NULL",
                               QString::fromUtf8("-1|2024/05/03|12:09|1|4249|0|Portería|N|S|2405201015|App|1")}));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, BatchInsertTest, ::testing::ValuesIn(testdb::allBackends()), testdb::backendName);

} // namespace

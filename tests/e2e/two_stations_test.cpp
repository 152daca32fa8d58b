// Two stations, each with its program folder, reading one terminal into one
// database server at the same time.
#include "Plant.h"
#include "tests/database/TestDatabases.h"

using namespace e2e;

namespace {

class TwoStations : public ::testing::TestWithParam<testdb::Backend> {
protected:
    static void SetUpTestSuite() { ensureApp(); }
};

// Both import the terminal's 20,000 punches at once: each punch is in
// REGTBL exactly once, whichever station took it.
TEST_P(TwoStations, ImportingOneTerminalAtOnceLeaveEveryPunchOnce)
{
    QString odbc;
    testdb::requireServer(GetParam(), &odbc);
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString address = GetParam() == testdb::Backend::MariaDb ? QStringLiteral("127.0.17.61")
                                                                   : QStringLiteral("127.0.17.62");
    Plant first;
    ASSERT_TRUE(first.useServer(odbc, GetParam() == testdb::Backend::MariaDb ? QStringLiteral("krv_e2e_dos")
                                                                             : QStringLiteral("krv_e2e_dos_pg")));
    first.prepare(
        {QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (1, 1, 'Planta', '%1', 0)")
             .arg(address)},
        false);
    Plant second;
    second.db = first.db;
    second.odbc = true;
    second.inst.setDirdb(first.db);

    const QString log = first.inst.root.path() + QStringLiteral("/terminal.txt");
    ZkSim terminal(address,
                   {QStringLiteral("--serial"), QStringLiteral("R1"), QStringLiteral("--generate"),
                    QStringLiteral("20000"), QStringLiteral("--seed"), QStringLiteral("7"), QStringLiteral("--until"),
                    QStringLiteral("2024-05-03"), QStringLiteral("--write-log"), log});
    ASSERT_TRUE(terminal.ready());
    const TerminalPunches punches = terminalPunches(log);
    ASSERT_GT(punches.keys.size(), 19000);

    {
        Station a(first.inst, QStringLiteral("2024-05-03 14:10:00"));
        Station b(second.inst, QStringLiteral("2024-05-03 14:10:00"));
        for (Plant* plant : {&first, &second})
            EXPECT_TRUE(plant->waitForImport(QStringLiteral("2405"), 120000))
                << a.errors().toStdString() << b.errors().toStdString();
        for (Station* station : {&a, &b}) {
            station->terminate();
            EXPECT_EQ(station->finish(10000), std::optional<int>(0)) << station->errors().toStdString();
        }
    }
    TestDb db(first.db, true);
    EXPECT_EQ(db.rows(QStringLiteral("select count(*) from (select EMPCDG from REGTBL group by EMPCDG, FCHREG, HRAREG "
                                     "having count(*) > 1) d")),
              QStringList{QStringLiteral("0")})
        << "punches in REGTBL more than once";
    const QStringList rows = db.rows(QStringLiteral("select CONCAT(EMPCDG, '|', FCHREG, '|', HRAREG) from REGTBL"));
    EXPECT_EQ(rows.size(), punches.keys.size());
    EXPECT_TRUE(QSet<QString>(rows.begin(), rows.end()) == punches.keys)
        << "REGTBL does not hold the terminal's punches";
}

INSTANTIATE_TEST_SUITE_P(Servers, TwoStations, ::testing::ValuesIn(testdb::serverBackends()), testdb::backendName);

} // namespace

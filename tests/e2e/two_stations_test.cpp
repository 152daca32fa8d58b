// Two stations, each with its program folder, reading the same punches into
// one database server at the same time.
#include "Plant.h"
#include "tests/database/TestDatabases.h"

using namespace e2e;

namespace {

class TwoStations : public ::testing::TestWithParam<testdb::Backend> {
protected:
    static void SetUpTestSuite() { ensureApp(); }
};

// Each reads a terminal of its own list, both terminals holding the same
// 20,000 punches, and both import them at once: each punch is in REGTBL
// exactly once, whichever station took it. (Stations that share a list read
// a terminal one at a time: the terminals here are apart so that the two
// imports meet.)
TEST_P(TwoStations, ImportingTheSamePunchesAtOnceLeaveEveryPunchOnce)
{
    QString odbc;
    testdb::requireServer(GetParam(), &odbc);
    if (IsSkipped() || HasFatalFailure())
        return;
    const bool maria = GetParam() == testdb::Backend::MariaDb;
    const QString address = maria ? QStringLiteral("127.0.17.61") : QStringLiteral("127.0.17.62");
    const QString twin = maria ? QStringLiteral("127.0.17.63") : QStringLiteral("127.0.17.64");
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
    ZkSim twinTerminal(twin, {QStringLiteral("--serial"), QStringLiteral("R2"), QStringLiteral("--log"), log});
    ASSERT_TRUE(twinTerminal.ready());
    writeBytes(first.inst.inProg(QStringLiteral("relojes.txt")), ("1,1,Planta," + address + ",0\r\n").toLatin1());
    writeBytes(second.inst.inProg(QStringLiteral("relojes.txt")), ("1,1,Planta," + twin + ",0\r\n").toLatin1());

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

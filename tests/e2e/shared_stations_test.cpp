// Three stations, each with its own program folder, on one database server:
// the terminals are shared out cycle by cycle, every punch reaches REGTBL
// and the cloud once, and when one station is killed in the middle of a
// download the others read its terminals from their next cycle on.
#include <signal.h>
#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTime>

#include "Databases.h"
#include "E2e.h"
#include "database/Schema.h"
#include "support/DirWin.h"
#include "tests/cloud/NubeSim.h"
#include "tests/database/TestDatabases.h"

using namespace e2e;

namespace {

constexpr int kTerminals = 10;
constexpr int kStations = 3;

QString terminalName(int k)
{
    return QStringLiteral("R%1").arg(k, 2, 10, QLatin1Char('0'));
}

// An employee who punched, in one minute, on every terminal: the stations
// read those terminals and import their punches at the same moment, and
// the minute must still become one row.
constexpr int kEveryTerminal = 5000;

// The punches of terminal k in round r (each round adds three): two of
// employees of its own, so that they have a key of their own, and one of
// the employee of every terminal, in the same minute as on the others but
// a second of its own.
QByteArray terminalLog(int k, int rounds)
{
    QByteArray log;
    for (int r = 1; r <= rounds; ++r) {
        for (int j = 0; j < 2; ++j)
            log += QStringLiteral("%1,2024-05-%2 %3:%4:00,1,%5,0\n")
                       .arg(100 * k + j)
                       .arg(r, 2, 10, QLatin1Char('0'))
                       .arg(7 + j, 2, 10, QLatin1Char('0'))
                       .arg(10 + k, 2, 10, QLatin1Char('0'))
                       .arg(j)
                       .toLatin1();
        log += QStringLiteral("%1,2024-05-%2 12:00:%3,1,0,0\n")
                   .arg(kEveryTerminal)
                   .arg(r, 2, 10, QLatin1Char('0'))
                   .arg(k, 2, 10, QLatin1Char('0'))
                   .toLatin1();
    }
    return log;
}

// The employee/date/minute keys of those punches, as REGTBL holds them:
// each distinct punch once.
QStringList tableKeys(int rounds)
{
    QStringList keys;
    for (int r = 1; r <= rounds; ++r) {
        for (int k = 1; k <= kTerminals; ++k)
            for (int j = 0; j < 2; ++j)
                keys << QStringLiteral("%1|2024/05/%2|%3:%4")
                            .arg(100 * k + j)
                            .arg(r, 2, 10, QLatin1Char('0'))
                            .arg(7 + j, 2, 10, QLatin1Char('0'))
                            .arg(10 + k, 2, 10, QLatin1Char('0'));
        keys << QStringLiteral("%1|2024/05/%2|12:00").arg(kEveryTerminal).arg(r, 2, 10, QLatin1Char('0'));
    }
    keys.sort();
    return keys;
}

// One station's activity log: per cycle (from "Leyendo relojes"), the
// terminals it connected to and the ones it passed over.
struct Cycle {
    QStringList read;
    QStringList passed;
    bool cloudSkipped = false;
};
QList<Cycle> cyclesOf(const QString& log)
{
    static const QRegularExpression connecting(QStringLiteral("Conectando con reloj: (R\\d\\d)$"));
    static const QRegularExpression held(QStringLiteral("Reloj (R\\d\\d) lo lee otra estación: .+$"));
    QList<Cycle> cycles;
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("Leyendo relojes: ")))
            cycles.append(Cycle{});
        if (cycles.isEmpty())
            continue;
        if (const QRegularExpressionMatch m = connecting.match(line); m.hasMatch())
            cycles.last().read << m.captured(1);
        else if (const QRegularExpressionMatch h = held.match(line); h.hasMatch())
            cycles.last().passed << h.captured(1);
        else if (line.contains(QStringLiteral("Sincronización con la nube omitida, la hace otra estación: ")))
            cycles.last().cloudSkipped = true;
    }
    return cycles;
}

class SharedStations : public ::testing::TestWithParam<testdb::Backend> {
protected:
    static void SetUpTestSuite() { ensureApp(); }

    void startTerminal(int k, int rounds, const QStringList& extra = {})
    {
        const QString log = installs[0]->root.path() + QStringLiteral("/%1.txt").arg(terminalName(k));
        writeBytes(log, terminalLog(k, rounds));
        terminals[k].reset(); // its address is free again
        terminals[k] = std::make_unique<ZkSim>(
            address(k), QStringList{QStringLiteral("--serial"), terminalName(k), QStringLiteral("--log"), log} + extra);
        ASSERT_TRUE(terminals[k]->ready()) << terminalName(k).toStdString();
    }
    QString address(int k) const
    {
        return QStringLiteral("127.0.%1.%2").arg(network + (GetParam() == testdb::Backend::MariaDb ? 0 : 1)).arg(k);
    }
    // A fresh server database `name` with the employees and the terminals,
    // and `count` installations on it that synchronise with the cloud
    // simulator; the terminals start with their first round.
    void prepare(const QString& name, int count)
    {
        QString odbc;
        testdb::requireServer(GetParam(), &odbc);
        if (IsSkipped() || HasFatalFailure())
            return;
        db = freshServerDatabase(odbc, name);
        ASSERT_FALSE(db.isEmpty());
        QString error;
        ASSERT_TRUE(BD::crearEsquema(db, &error)) << error.toStdString();
        {
            TestDb t(db, true);
            ASSERT_TRUE(
                t.exec(QStringLiteral("insert into ciatbl (CIACDG, CIANBR, CIANIT) values (1, 'Cia', '900123')")));
            for (int k = 1; k <= kTerminals; ++k)
                for (int j = 0; j < 2; ++j)
                    ASSERT_TRUE(t.exec(QStringLiteral("insert into EMPTBL (EMPCDG, EMPNBR) values (?, 'Empleado')"),
                                       {100 * k + j}));
            ASSERT_TRUE(
                t.exec(QStringLiteral("insert into EMPTBL (EMPCDG, EMPNBR) values (?, 'Empleado')"), {kEveryTerminal}));
            for (int k = 1; k <= kTerminals; ++k)
                ASSERT_TRUE(
                    t.exec(QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (?, 1, ?, ?, 0)"),
                           {k, terminalName(k), address(k)}))
                    << t.error().toStdString();
        }
        cloud = std::make_unique<nubetest::NubeSim>();
        for (int i = 0; i < count; ++i) {
            installs.push_back(std::make_unique<Installation>());
            installs[i]->setDirdb(db);
            DirWin::EscribeINI(installs[i]->inProg(QStringLiteral("krvwin.ini")), "CONFIGURACION", "URLNUBE",
                               cloud->url());
            DirWin::EscribeINI(installs[i]->inProg(QStringLiteral("krvwin.ini")), "CONFIGURACION", "SYNCNUBELECTOR",
                               "1");
        }
        for (int k = 1; k <= kTerminals; ++k)
            startTerminal(k, 1);
    }
    // Slots change at half past each minute of the server's clock (the
    // grid's minute, half a minute early): the stations start just after,
    // so that their cycles of one round fall in one slot.
    void startStations()
    {
        waitFor(
            [] {
                const int s = QTime::currentTime().second();
                return s >= 33 && s <= 38;
            },
            70000, 100);
        for (const std::unique_ptr<Installation>& install : installs)
            stations.push_back(std::make_unique<Station>(*install));
    }
    QStringList tableRows()
    {
        TestDb t(db, true);
        QStringList rows = t.rows(
            QStringLiteral("select EMPCDG, FCHREG, HRAREG from REGTBL order by EMPCDG, FCHREG, HRAREG"));
        rows.sort();
        return rows;
    }
    // Waits until every running station has ended `n` cycles: each end
    // writes the health file anew, with the moment of that end.
    bool waitForCycles(int n, int ms)
    {
        return waitFor(
            [&] {
                bool all = true;
                for (size_t i = 0; i < stations.size(); ++i) {
                    const QByteArray health = readBytes(installs[i]->inProg(QStringLiteral("estado-relojes.json")));
                    static const QRegularExpression at(QStringLiteral("\"actualizado\": \"([^\"]+)\""));
                    if (const QRegularExpressionMatch m = at.match(QString::fromUtf8(health)); m.hasMatch())
                        ends[i] << m.captured(1);
                    if (stations[i]->running() && ends[i].size() < n)
                        all = false;
                }
                return all;
            },
            ms, 200);
    }

    // The third byte of the terminals' addresses (the next one on PostgreSQL).
    int network = 24;
    QString db;
    std::unique_ptr<nubetest::NubeSim> cloud;
    std::vector<std::unique_ptr<Installation>> installs;
    std::map<int, std::unique_ptr<ZkSim>> terminals;
    std::vector<std::unique_ptr<Station>> stations;
    std::map<size_t, QSet<QString>> ends;
};

TEST_P(SharedStations, ShareTerminalsAndCloudAndTakeOverFromAKilledStation)
{
    prepare(QStringLiteral("krv_e2e_shared"), kStations);
    if (IsSkipped() || HasFatalFailure())
        return;
    startStations();

    // Round 1: every terminal read by exactly one station.
    ASSERT_TRUE(waitForCycles(1, 90000));
    // New punches on every terminal; the tenth now answers slowly.
    for (int k = 1; k < kTerminals; ++k)
        startTerminal(k, 2);
    startTerminal(kTerminals, 2, {QStringLiteral("--slow"), QStringLiteral("800")});

    // Round 2: the station that connects to the slow terminal is killed in the middle of its download.
    int killed = -1;
    ASSERT_TRUE(waitFor(
        [&] {
            for (int i = 0; i < kStations; ++i)
                if (cyclesOf(stations[i]->errors()).size() >= 2
                    && cyclesOf(stations[i]->errors())[1].read.contains(terminalName(kTerminals)))
                    killed = i;
            return killed >= 0;
        },
        90000, 100));
    QThread::msleep(1000);
    const QString killedLog = stations[killed]->errors();
    stations[killed]->kill();
    // It answers quickly again, for the round after.
    startTerminal(kTerminals, 2);
    EXPECT_FALSE(killedLog.mid(killedLog.lastIndexOf(QStringLiteral("Conectando con reloj: R10")))
                     .contains(QStringLiteral("Reloj R10 leido")))
        << killedLog.toStdString();

    // Round 3: the survivors read every terminal, the killed station's too;
    // then round 4 reads the terminals' new punches.
    ASSERT_TRUE(waitForCycles(3, 150000));
    for (int k = 1; k <= kTerminals; ++k)
        startTerminal(k, 3);
    ASSERT_TRUE(waitForCycles(4, 120000));
    // The health file as the fourth round left it, of the survivor that
    // found terminals the other one held.
    int survivor = -1;
    for (int i = 0; i < kStations; ++i)
        if (i != killed
            && readBytes(installs[i]->inProg(QStringLiteral("estado-relojes.json"))).contains("\"otraEstacion\""))
            survivor = i;
    ASSERT_GE(survivor, 0);
    Station status(*installs[survivor], QString(), QProcessEnvironment(), {QStringLiteral("--status")});
    ASSERT_EQ(status.finish(20000), std::optional<int>(0));
    EXPECT_TRUE(status.output().contains(QStringLiteral("otra estación: "))) << status.output().toStdString();

    std::vector<QList<Cycle>> logs;
    for (int i = 0; i < kStations; ++i)
        logs.push_back(cyclesOf(stations[i]->errors()));
    for (int round = 0; round < 4; ++round) {
        QMap<QString, int> readings;
        QSet<QString> passed;
        int cloudRuns = 0;
        int readers = 0;
        for (int i = 0; i < kStations; ++i) {
            // The killed station's second cycle ended in the slow terminal's download.
            if (i == killed && round >= 2)
                continue;
            ASSERT_GT(logs[i].size(), round) << i;
            for (const QString& t : logs[i][round].read)
                ++readings[t];
            readers += logs[i][round].read.isEmpty() ? 0 : 1;
            for (const QString& t : logs[i][round].passed)
                passed << t;
            if (i != killed || round == 0)
                cloudRuns += logs[i][round].cloudSkipped ? 0 : 1;
        }
        for (int k = 1; k <= kTerminals; ++k)
            EXPECT_EQ(readings.value(terminalName(k)), 1)
                << "round " << round + 1 << " " << terminalName(k).toStdString();
        EXPECT_FALSE(passed.isEmpty()) << "round " << round + 1;
        // Started together, the stations share the terminals of their
        // first rounds: the employee of every terminal reaches two imports
        // at once. (Later a station whose cycle comes first in the slot may
        // read them all.)
        if (round < 2) {
            EXPECT_GE(readers, 2) << "round " << round + 1;
        }
        EXPECT_EQ(cloudRuns, 1) << "round " << round + 1;
    }

    // Every punch in REGTBL once; the next slot's cloud run sends what the
    // last imports brought, each punch once.
    EXPECT_EQ(tableRows().join(QLatin1Char('\n')).toStdString(), tableKeys(3).join(QLatin1Char('\n')).toStdString());
    TestDb t(db, true);
    EXPECT_TRUE(waitFor(
        [&] {
            return t.rows(QStringLiteral("select count(*) from REGTBL where SYNC is null"))
                   == QStringList{QStringLiteral("0")};
        },
        90000, 500));
    QMap<QString, int> sent;
    for (const nubetest::Recibida& r : cloud->de(QStringLiteral("registro.up")))
        ++sent[r.fields.value(0).second + QLatin1Char('|') + r.fields.value(2).second + QLatin1Char('|')
               + r.fields.value(3).second];
    EXPECT_EQ(sent.size(), tableKeys(3).size());
    for (auto it = sent.cbegin(); it != sent.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();

    // --check says the database is shared, with the two survivors.
    Station check(*installs[survivor], QString(), QProcessEnvironment(), {QStringLiteral("--check")});
    check.finish(60000);
    EXPECT_TRUE(check.output().contains(QStringLiteral("Base de datos compartida: la usan ahora 2 estaciones: ")))
        << check.output().toStdString();
}

// A station whose link to the server is cut in the middle of a download
// keeps that terminal's lock until the server drops its idle session: the
// other station reads every other terminal from its next cycle on, and that
// one once the lock is gone, and no punch is lost or doubled.
TEST_P(SharedStations, TakeOverFromAStationCutOffFromTheServer)
{
    // A stopped relay's own end still acknowledges every byte, so the
    // PostgreSQL driver's TCP timeouts (keepalives, tcp_user_timeout) never
    // see the link as cut: the station stays in its statement, and in its
    // session with the terminal, for good. Only the MariaDB driver's read
    // timeout ends it; a cut that drops packets is what PostgreSQL needs.
    if (GetParam() == testdb::Backend::PostgreSql)
        GTEST_SKIP() << "a stopped relay is no cut for the PostgreSQL driver's TCP timeouts";
    network = 26;
    prepare(QStringLiteral("krv_e2e_shared_cut"), 2);
    if (IsSkipped() || HasFatalFailure())
        return;
    // The second station reaches the server through a relay of its own:
    // stopped, it passes nothing on and closes nothing, as a cut link.
    static const QRegularExpression server(QStringLiteral("Server=([^;]*);Port=(\\d+)"));
    const QRegularExpressionMatch at = server.match(db);
    ASSERT_TRUE(at.hasMatch());
    const QString relayed = address(200) + QLatin1Char(':') + at.captured(2);
    ReadyProcess relay(binary("netrelay"), {QStringLiteral("--listen"), relayed, QStringLiteral("--to"),
                                            at.captured(1) + QLatin1Char(':') + at.captured(2)});
    ASSERT_TRUE(relay.ready());
    installs[1]->setDirdb(
        QString(db).replace(server, QStringLiteral("Server=%1;Port=%2").arg(address(200), at.captured(2))));
    startStations();

    ASSERT_TRUE(waitForCycles(1, 90000));
    // New punches; every terminal answers a little slowly, so that a download lasts.
    for (int k = 1; k <= kTerminals; ++k)
        startTerminal(k, 2, {QStringLiteral("--slow"), QStringLiteral("200")});
    // Round 2: the link is cut as the second station connects to a terminal.
    QString cutOff;
    ASSERT_TRUE(waitFor(
        [&] {
            const QList<Cycle> cycles = cyclesOf(stations[1]->errors());
            if (cycles.size() >= 2 && !cycles[1].read.isEmpty())
                cutOff = cycles[1].read.last();
            return !cutOff.isEmpty();
        },
        90000, 20));
    ASSERT_EQ(::kill(pid_t(relay.pid()), SIGSTOP), 0);

    // The first station's next cycle reads every terminal but that one,
    // which it passes over until the server has let its lock go, and then reads.
    QList<Cycle> first;
    ASSERT_TRUE(waitFor(
        [&] {
            first = cyclesOf(stations[0]->errors());
            for (qsizetype c = 2; c < first.size(); ++c)
                if (first[c].read.contains(cutOff))
                    return true;
            return false;
        },
        360000, 500))
        << stations[0]->errors().toStdString();
    QStringList others;
    for (int k = 1; k <= kTerminals; ++k)
        if (terminalName(k) != cutOff)
            others << terminalName(k);
    QStringList next = first[2].read;
    next.sort();
    EXPECT_EQ(next, others);
    EXPECT_TRUE(first[2].passed.contains(cutOff));

    // Its import brings the cut station's terminal's punches: each once.
    EXPECT_TRUE(waitFor([&] { return tableRows() == tableKeys(2); }, 60000, 500));
    EXPECT_EQ(tableRows().join(QLatin1Char('\n')).toStdString(), tableKeys(2).join(QLatin1Char('\n')).toStdString())
        << "cut off at " << cutOff.toStdString() << "\n"
        << stations[0]->errors().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, SharedStations, ::testing::ValuesIn(testdb::serverBackends()), testdb::backendName);

} // namespace

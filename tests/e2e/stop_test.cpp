// A service manager's SIGTERM during a slow download ends the station within
// seconds, with whole files, and the next start takes the rest exactly once.
#include <csignal>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>

#include "Plant.h"

using namespace e2e;

namespace {

const QString kPunchFile = QStringLiteral("Marcaciones/2405.txt");
const QString kClockJournal = QStringLiteral("Marcaciones/2405 Planta.txt");
const QString kFakeTime = QStringLiteral("2024-05-03 14:10:00");

// Stops a station reading terminal "Planta" with SIGTERM once its first
// punches are stored (after `settle` ms more): it must be gone within five
// seconds, with what its summary line counts stored whole in the punch file
// and the clock journal, and nothing imported. The summary's counts.
struct Summary {
    int leidos = -1;
    int nuevos = -1;
};
Summary stopWhileReading(const Plant& plant, Station& station, int settle)
{
    Summary out;
    [&] {
        ASSERT_TRUE(waitFor([&] { return plant.lines(kPunchFile) > 0 || !station.running(); }, 60000))
            << station.errors().toStdString();
        QThread::msleep(ulong(settle));
        ASSERT_TRUE(station.running()) << station.errors().toStdString();

        QElapsedTimer stopping;
        stopping.start();
        ::kill(pid_t(station.pid()), SIGTERM);
        const std::optional<int> status = station.finish(30000);
        EXPECT_LT(stopping.elapsed(), 5000);
        EXPECT_EQ(status, std::optional<int>(0)) << station.errors().toStdString();

        const QRegularExpressionMatch summary =
            QRegularExpression(QStringLiteral("Reloj Planta leido: (\\d+), nuevos: (\\d+)")).match(station.errors());
        ASSERT_TRUE(summary.hasMatch()) << station.errors().toStdString();
        out.leidos = summary.captured(1).toInt();
        out.nuevos = summary.captured(2).toInt();
        EXPECT_EQ(plant.lines(kPunchFile), out.nuevos);
        EXPECT_TRUE(plant.file(kPunchFile).endsWith("\r\n"));
        EXPECT_EQ(plant.lines(kClockJournal), out.nuevos);
        EXPECT_FALSE(QFile::exists(plant.inst.inProg(QStringLiteral("Marcaciones/2405 loglocal.txt"))));
    }();
    return out;
}

TEST(Stop, TermDuringASlowDownloadEndsPromptlyAndTheNextRunTakesTheRest)
{
    ensureApp();
    Plant plant;
    plant.prepare({QStringLiteral(
                      "insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (1, 1, 'Planta', '127.0.8.43', 0)")},
                  false);
    const QString terminalLog = plant.inst.root.path() + QStringLiteral("/terminal.txt");
    const QStringList terminal{
        QStringLiteral("--serial"),    QStringLiteral("R1"), QStringLiteral("--generate"), QStringLiteral("20000"),
        QStringLiteral("--seed"),      QStringLiteral("11"), QStringLiteral("--until"),    QStringLiteral("2024-05-03"),
        QStringLiteral("--write-log"), terminalLog};
    int taken = 0;
    {
        // Every answer packet 400 ms late: the log's thirteen chunks take more than ten seconds.
        ZkSim slow(QStringLiteral("127.0.8.43"),
                   terminal + QStringList{QStringLiteral("--slow"), QStringLiteral("400")});
        ASSERT_TRUE(slow.ready());
        Station station(plant.inst, kFakeTime);
        const Summary summary = stopWhileReading(plant, station, 0);
        taken = summary.nuevos;
        EXPECT_GT(taken, 0);
        EXPECT_LT(summary.leidos, 20000);
    }

    ZkSim fast(QStringLiteral("127.0.8.43"), terminal);
    ASSERT_TRUE(fast.ready());
    Station again(plant.inst, kFakeTime);
    ASSERT_TRUE(again.waitForError(QStringLiteral("Reloj Planta leido: 20000, nuevos: "), 120000))
        << again.errors().toStdString();
    const int added = QRegularExpression(QStringLiteral("Reloj Planta leido: 20000, nuevos: (\\d+)"))
                          .match(again.errors())
                          .captured(1)
                          .toInt();
    ASSERT_TRUE(
        waitFor([&] { return plant.lines(QStringLiteral("Marcaciones/2405 loglocal.txt")) == taken + added; }, 120000));
    again.terminate();
    EXPECT_EQ(again.finish(10000), std::optional<int>(0));

    const QSet<QString> expected = terminalPunches(terminalLog).lines;
    // Every punch of the terminal once (its log repeats a few records).
    const QStringList punches = crlfLines(plant.file(kPunchFile));
    EXPECT_EQ(punches.size(), taken + added);
    EXPECT_EQ(QSet<QString>(punches.begin(), punches.end()).size(), punches.size());
    EXPECT_EQ(QSet<QString>(punches.begin(), punches.end()), expected);
    EXPECT_EQ(plant.lines(kClockJournal), punches.size());

    TestDb db(plant.db);
    EXPECT_EQ(db.rows(QStringLiteral(
                  "select EMPCDG, FCHREG, HRAREG from REGTBL group by EMPCDG, FCHREG, HRAREG having count(*) > 1")),
              QStringList());
}

TEST(Stop, TermWhileATerminalHasGoneQuietEndsWithoutWaitingItOut)
{
    ensureApp();
    Plant plant;
    plant.prepare({QStringLiteral(
                      "insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (1, 1, 'Planta', '127.0.8.47', 0)")},
                  false);
    // The terminal falls silent in the middle of the log's second chunk.
    ZkSim zk(QStringLiteral("127.0.8.47"),
             {QStringLiteral("--serial"), QStringLiteral("R1"), QStringLiteral("--generate"), QStringLiteral("5000"),
              QStringLiteral("--until"), QStringLiteral("2024-05-03"), QStringLiteral("--stall-after"),
              QStringLiteral("3000")});
    ASSERT_TRUE(zk.ready());
    Station station(plant.inst, kFakeTime);
    // The terminal's own time-out is ten seconds.
    stopWhileReading(plant, station, 500);
    EXPECT_TRUE(station.errors().contains(QStringLiteral("Error leyendo reloj Planta: ")));
}

} // namespace

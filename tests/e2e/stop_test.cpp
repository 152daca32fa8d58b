// A service manager's SIGTERM during a slow download ends the station within
// seconds, with whole files, and the next start takes the rest exactly once.
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <csignal>

#include "Plant.h"

using namespace e2e;

namespace {

TEST(Stop, TermDuringASlowDownloadEndsPromptlyAndTheNextRunTakesTheRest)
{
    ensureApp();
    Plant plant;
    plant.prepare({QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (1, 1, 'Planta', '127.0.8.43', 0)")},
                  false);
    const QString terminalLog = plant.inst.root.path() + QStringLiteral("/terminal.txt");
    const QStringList terminal{QStringLiteral("--serial"), QStringLiteral("R1"), QStringLiteral("--generate"),
                               QStringLiteral("20000"), QStringLiteral("--seed"), QStringLiteral("11"),
                               QStringLiteral("--until"), QStringLiteral("2024-05-03"), QStringLiteral("--write-log"),
                               terminalLog};
    const QString punchFile = QStringLiteral("Marcaciones/2405.txt");
    const QString clockJournal = QStringLiteral("Marcaciones/2405 Planta.txt");
    const QString fakeTime = QStringLiteral("2024-05-03 14:10:00");

    int taken = 0;
    {
        // Every answer packet 400 ms late: the log's thirteen chunks take more than ten seconds.
        ZkSim slow(QStringLiteral("127.0.8.43"), terminal + QStringList{QStringLiteral("--slow"), QStringLiteral("400")});
        ASSERT_TRUE(slow.ready());
        Station station(plant.inst, fakeTime);
        ASSERT_TRUE(waitFor([&] { return plant.lines(punchFile) > 0 || !station.running(); }, 60000))
            << station.errors().toStdString();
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
        taken = summary.captured(2).toInt();
        EXPECT_GT(taken, 0);
        EXPECT_LT(summary.captured(1).toInt(), 20000);
        // What the summary counts is stored, whole, in the punch file and the journal; nothing was imported.
        EXPECT_EQ(plant.lines(punchFile), taken);
        EXPECT_TRUE(plant.file(punchFile).endsWith("\r\n"));
        EXPECT_EQ(plant.lines(clockJournal), taken);
        EXPECT_FALSE(QFile::exists(plant.inst.inProg(QStringLiteral("Marcaciones/2405 loglocal.txt"))));
    }

    ZkSim fast(QStringLiteral("127.0.8.43"), terminal);
    ASSERT_TRUE(fast.ready());
    Station again(plant.inst, fakeTime);
    ASSERT_TRUE(again.waitForError(QStringLiteral("Reloj Planta leido: 20000, nuevos: "), 120000))
        << again.errors().toStdString();
    const int added = QRegularExpression(QStringLiteral("Reloj Planta leido: 20000, nuevos: (\\d+)"))
                          .match(again.errors()).captured(1).toInt();
    ASSERT_TRUE(waitFor([&] { return plant.lines(QStringLiteral("Marcaciones/2405 loglocal.txt")) == taken + added; }, 120000));
    again.terminate();
    EXPECT_EQ(again.finish(10000), std::optional<int>(0));

    const QSet<QString> expected = terminalPunches(terminalLog).lines;
    // Every punch of the terminal once (its log repeats a few records).
    const QStringList punches = crlfLines(plant.file(punchFile));
    EXPECT_EQ(punches.size(), taken + added);
    EXPECT_EQ(QSet<QString>(punches.begin(), punches.end()).size(), punches.size());
    EXPECT_EQ(QSet<QString>(punches.begin(), punches.end()), expected);
    EXPECT_EQ(plant.lines(clockJournal), punches.size());

    TestDb db(plant.db);
    EXPECT_EQ(db.rows(QStringLiteral("select EMPCDG, FCHREG, HRAREG from REGTBL group by EMPCDG, FCHREG, HRAREG having count(*) > 1")),
              QStringList());
}

TEST(Stop, TermWhileATerminalHasGoneQuietEndsWithoutWaitingItOut)
{
    ensureApp();
    Plant plant;
    plant.prepare({QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (1, 1, 'Planta', '127.0.8.47', 0)")},
                  false);
    // The terminal falls silent in the middle of the log's second chunk.
    ZkSim zk(QStringLiteral("127.0.8.47"), {QStringLiteral("--serial"), QStringLiteral("R1"), QStringLiteral("--generate"),
                                           QStringLiteral("5000"), QStringLiteral("--until"), QStringLiteral("2024-05-03"),
                                           QStringLiteral("--stall-after"), QStringLiteral("3000")});
    ASSERT_TRUE(zk.ready());
    Station station(plant.inst, QStringLiteral("2024-05-03 14:10:00"));
    const QString punchFile = QStringLiteral("Marcaciones/2405.txt");
    ASSERT_TRUE(waitFor([&] { return plant.lines(punchFile) > 0 || !station.running(); }, 60000)) << station.errors().toStdString();
    QThread::msleep(500);
    ASSERT_TRUE(station.running()) << station.errors().toStdString();

    QElapsedTimer stopping;
    stopping.start();
    ::kill(pid_t(station.pid()), SIGTERM);
    const std::optional<int> status = station.finish(30000);
    // The terminal's own time-out is ten seconds.
    EXPECT_LT(stopping.elapsed(), 5000);
    EXPECT_EQ(status, std::optional<int>(0)) << station.errors().toStdString();
    const QRegularExpressionMatch summary =
        QRegularExpression(QStringLiteral("Reloj Planta leido: (\\d+), nuevos: (\\d+)")).match(station.errors());
    ASSERT_TRUE(summary.hasMatch()) << station.errors().toStdString();
    EXPECT_EQ(plant.lines(punchFile), summary.captured(2).toInt());
    EXPECT_EQ(plant.lines(QStringLiteral("Marcaciones/2405 Planta.txt")), summary.captured(2).toInt());
    EXPECT_TRUE(station.errors().contains(QStringLiteral("Error leyendo reloj Planta: ")));
}

} // namespace

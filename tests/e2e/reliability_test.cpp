#include <QRegularExpression>
#include <QSet>

#include "Plant.h"

using namespace e2e;

namespace {

QStringList crlfLines(const QByteArray& bytes)
{
    QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QSet<QString> lineSet(const QByteArray& bytes)
{
    const QStringList lines = crlfLines(bytes);
    return QSet<QString>(lines.begin(), lines.end());
}

TEST(Reliability, KilledCyclesLoseNoPunchAndDuplicateNoRow)
{
    ensureApp();
    Plant plant;
    plant.prepare({QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (1, 1, 'Planta', '127.0.7.42', 0)")},
                  false);
    const QString terminalLog = plant.inst.root.path() + QStringLiteral("/terminal.txt");
    ZkSim zk(QStringLiteral("127.0.7.42"), {QStringLiteral("--serial"), QStringLiteral("R1"), QStringLiteral("--generate"),
                                           QStringLiteral("3000"), QStringLiteral("--seed"), QStringLiteral("7"),
                                           QStringLiteral("--until"), QStringLiteral("2024-05-03"),
                                           QStringLiteral("--write-log"), terminalLog});
    ASSERT_TRUE(zk.ready());

    // Kills spread over connection, download, file appends and the import.
    for (int ms : {300, 1050, 1150, 1250, 1350, 1500, 1650, 1800, 2000, 2200, 2500, 2900, 3400}) {
        Station station(plant.inst, QStringLiteral("2024-05-03 14:10:00"));
        QThread::msleep(ms);
        station.kill();
    }

    Station last(plant.inst, QStringLiteral("2024-05-03 14:10:00"));
    ASSERT_TRUE(last.waitForError(QStringLiteral("Reloj Planta leido: 3000"), 120000)) << last.errors().toStdString();
    const QString punchFile = QStringLiteral("Marcaciones/2405.txt");
    const QString importJournal = QStringLiteral("Marcaciones/2405 loglocal.txt");
    ASSERT_TRUE(waitFor([&] { return lineSet(plant.file(importJournal)) == lineSet(plant.file(punchFile)); }, 120000));
    last.terminate();
    EXPECT_EQ(last.finish(10000), std::optional<int>(0));

    // What the terminal holds, as punch lines and as distinct employee/date/minute keys.
    QSet<QString> expected;
    QSet<QString> keys;
    for (const QString& rec : crlfLines(readBytes(terminalLog).replace("\r\n", "\n").replace('\n', "\r\n"))) {
        const QStringList f = rec.split(QLatin1Char(','));
        ASSERT_EQ(f.size(), 5) << rec.toStdString();
        const QDateTime t = QDateTime::fromString(f[1], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        expected << QStringLiteral("Planta,R1,%1,%2,%3,%4,%5,%6,%7,%8,%9,1")
                        .arg(t.date().year()).arg(t.date().month()).arg(t.date().day())
                        .arg(t.time().hour()).arg(t.time().minute()).arg(f[0], f[2], f[3], f[4]);
        keys << f[0] + t.toString(QStringLiteral("|yyyy/MM/dd|HH:mm"));
    }
    ASSERT_EQ(expected.size() > 1000, true);

    const QRegularExpression punchLine(QStringLiteral("^Planta,R1,(\\d+,){9}1$"));
    const QRegularExpression journalLine(QStringLiteral("^\\d{10} \\d{14} \\d+ \\d+ Planta$"));
    const QStringList punches = crlfLines(plant.file(punchFile));
    for (const QString& line : punches)
        ASSERT_TRUE(punchLine.match(line).hasMatch() && expected.contains(line)) << "torn or foreign line: " << line.toStdString();
    EXPECT_EQ(lineSet(plant.file(punchFile)), expected);
    EXPECT_TRUE(plant.file(punchFile).endsWith("\r\n"));

    const QStringList journal = crlfLines(plant.file(QStringLiteral("Marcaciones/2405 Planta.txt")));
    for (const QString& line : journal)
        ASSERT_TRUE(journalLine.match(line).hasMatch()) << "torn journal line: " << line.toStdString();
    EXPECT_EQ(QSet<QString>(journal.begin(), journal.end()).size(), journal.size());

    TestDb db(plant.db);
    EXPECT_EQ(db.rows(QStringLiteral("select EMPCDG, FCHREG, HRAREG from REGTBL group by EMPCDG, FCHREG, HRAREG having count(*) > 1")),
              QStringList());
    const QStringList rows = db.rows(QStringLiteral("select EMPCDG || '|' || FCHREG || '|' || HRAREG from REGTBL"));
    EXPECT_EQ(QSet<QString>(rows.begin(), rows.end()), keys);
}

} // namespace

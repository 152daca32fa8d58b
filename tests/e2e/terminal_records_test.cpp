// Terminals whose logs cannot be taken at their word: a clock reset among
// good punches, a total far beyond the count with garbage after a sound
// first chunk, random record bytes after a sound first chunk. The real
// station reads each before a good terminal: the good one is read in the
// same cycle, nothing garbled reaches the punch file, journal or REGTBL,
// records that are no punches are set aside once, and SIGTERM ends the
// station within five seconds.
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>

#include "Plant.h"

using namespace e2e;

namespace {

const QString kFakeTime = QStringLiteral("2024-05-03 14:10:00");
const QString kPunchFile = QStringLiteral("Marcaciones/2405.txt");
const QString kSetAside = QStringLiteral("Marcaciones/2405 apartadas.txt");

// One simulator log line "employee,yyyy-mm-dd hh:mm:ss,verification,entry-exit,work code".
struct Served {
    QStringList f;
    QDateTime when;
};
QList<Served> servedLog(const QString& path)
{
    QList<Served> out;
    for (const QByteArray& line : readBytes(path).split('\n')) {
        const QStringList f = QString::fromLatin1(line.trimmed()).split(u',');
        if (f.size() == 5)
            out.append({f, QDateTime::fromString(f[1], QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
    }
    return out;
}

// The punch line of a served punch of clock `clock` (serial `serial`, company 1).
QString punchLine(const QString& clock, const QString& serial, const Served& s)
{
    const QDate d = s.when.date();
    const QTime t = s.when.time();
    return QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11,1")
        .arg(clock, serial)
        .arg(d.year())
        .arg(d.month())
        .arg(d.day())
        .arg(t.hour())
        .arg(t.minute())
        .arg(s.f[0], s.f[2], s.f[3], s.f[4]);
}

QString regtblKey(const Served& s)
{
    return s.f[0] + s.when.toString(QStringLiteral("|yyyy/MM/dd|HH:mm"));
}

// Lines of `file` that start with the clock's name.
QSet<QString> linesOf(const QByteArray& file, const QString& clock)
{
    QSet<QString> out;
    for (const QString& line : crlfLines(file))
        if (line.startsWith(clock + u','))
            out.insert(line);
    return out;
}

QSet<QString> rowsOf(TestDb& db, const QString& clock)
{
    const QStringList rows = db.rows(
        QStringLiteral("select EMPCDG, FCHREG, HRAREG from REGTBL where MNTCDG = '%1'").arg(clock));
    return QSet<QString>(rows.begin(), rows.end());
}

class TerminalRecords : public testing::Test {
protected:
    // The bad terminal "Mala" at 127.0.191.<site>, with `faults` beside its
    // generated log of `punches`, and the good terminal "Buena" read after it
    // at 127.0.191.<site + 1>.
    void startTerminals(int site, int punches, const QStringList& faults)
    {
        ensureApp();
        const QString badAddress = QStringLiteral("127.0.191.%1").arg(site);
        const QString goodAddress = QStringLiteral("127.0.191.%1").arg(site + 1);
        plant.prepare(
            {QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (1, 1, 'Mala', '%1', 0)")
                 .arg(badAddress),
             QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (2, 1, 'Buena', '%1', 0)")
                 .arg(goodAddress)},
            false);
        good = std::make_unique<ZkSim>(goodAddress, QStringList{QStringLiteral("--serial"), QStringLiteral("R2"),
                                                                QStringLiteral("--generate"), QStringLiteral("400"),
                                                                QStringLiteral("--seed"), QStringLiteral("3"),
                                                                QStringLiteral("--until"), QStringLiteral("2024-05-03"),
                                                                QStringLiteral("--write-log"), goodLog});
        ASSERT_TRUE(good->ready());
        bad = std::make_unique<ZkSim>(badAddress, QStringList{QStringLiteral("--serial"), QStringLiteral("R1"),
                                                              QStringLiteral("--generate"), QString::number(punches),
                                                              QStringLiteral("--seed"), QStringLiteral("9"),
                                                              QStringLiteral("--until"), QStringLiteral("2024-05-03"),
                                                              QStringLiteral("--write-log"), badLog}
                                                      + faults);
        ASSERT_TRUE(bad->ready());
    }

    // One start of the station: its first cycle reads both terminals, the
    // import takes what they gave, and SIGTERM ends it within five seconds.
    // Its activity log.
    QString runOnce()
    {
        Station station(plant.inst, kFakeTime);
        const bool read = station.waitForError(QStringLiteral("Reloj Buena leido: "), 60000);
        EXPECT_TRUE(read) << station.errors().toStdString();
        if (read) {
            EXPECT_TRUE(plant.waitForImport(QStringLiteral("2405"))) << station.errors().toStdString();
        }
        QElapsedTimer stopping;
        stopping.start();
        station.terminate();
        EXPECT_EQ(station.finish(10000), std::optional<int>(0));
        EXPECT_LT(stopping.elapsed(), 5000);
        const QString log = station.errors();
        // Both terminals in the first cycle: no second one began before the good terminal was read.
        EXPECT_EQ(log.count(QStringLiteral("Leyendo relojes:")), 1) << log.toStdString();
        return log;
    }

    // What the good terminal served is stored whole, and nothing else of it.
    void expectGoodTerminalStored()
    {
        QSet<QString> lines, keys;
        for (const Served& s : servedLog(goodLog)) {
            lines.insert(punchLine(QStringLiteral("Buena"), QStringLiteral("R2"), s));
            keys.insert(regtblKey(s));
        }
        EXPECT_EQ(linesOf(plant.file(kPunchFile), QStringLiteral("Buena")), lines);
        TestDb db(plant.db);
        EXPECT_EQ(rowsOf(db, QStringLiteral("Buena")), keys);
    }

    // The bad terminal's punch lines, journal and rows are those of `punches` exactly.
    void expectBadTerminalStored(const QList<Served>& punches)
    {
        QSet<QString> lines, keys;
        for (const Served& s : punches) {
            lines.insert(punchLine(QStringLiteral("Mala"), QStringLiteral("R1"), s));
            keys.insert(regtblKey(s));
        }
        EXPECT_EQ(linesOf(plant.file(kPunchFile), QStringLiteral("Mala")), lines);
        const QStringList journal = crlfLines(plant.file(QStringLiteral("Marcaciones/2405 Mala.txt")));
        EXPECT_EQ(journal.size(), lines.size());
        const QRegularExpression sane(QStringLiteral("^2[234]\\d{8} \\d{14} \\d \\d{1,2} Mala$"));
        for (const QString& line : journal)
            EXPECT_TRUE(sane.match(line).hasMatch()) << line.toStdString();
        TestDb db(plant.db);
        EXPECT_EQ(rowsOf(db, QStringLiteral("Mala")), keys);
        EXPECT_EQ(db.rows(QStringLiteral("select count(*) from REGTBL where FCHREG not like '2024/%'")),
                  QStringList{"0"});
    }

    Plant plant;
    QString goodLog = plant.inst.root.path() + QStringLiteral("/buena.txt");
    QString badLog = plant.inst.root.path() + QStringLiteral("/mala.txt");
    std::unique_ptr<ZkSim> good;
    std::unique_ptr<ZkSim> bad;
};

// A clock that lost its time stamps the last 30 of 200 punches 2000-01-01 plus
// its uptime: the 170 good ones are read, the 30 set aside once.
TEST_F(TerminalRecords, AResetClockCostsOnlyThePunchesItStamped)
{
    startTerminals(10, 200, {QStringLiteral("--reset-clock"), QStringLiteral("30")});
    QList<Served> punches;
    QByteArray setAside;
    QSet<QByteArray> seen;
    for (const Served& s : servedLog(badLog)) {
        if (s.when.date().year() > 2000) {
            punches.append(s);
            continue;
        }
        const QByteArray line = QStringLiteral("Mala,R1,%1,%2,%3,%4,%5,1,reloj reiniciado\r\n")
                                    .arg(s.f[1], s.f[0], s.f[2], s.f[3], s.f[4])
                                    .toLatin1();
        if (!seen.contains(line))
            setAside += line;
        seen.insert(line);
    }
    ASSERT_EQ(punches.size(), 170);

    const QString first = runOnce();
    EXPECT_TRUE(first.contains(QStringLiteral("Reloj Mala leido: 170, nuevos: "))) << first.toStdString();
    EXPECT_TRUE(first.contains(
        QStringLiteral(
            "Reloj Mala: 30 marcaciones apartadas (reloj reiniciado 30), %1 nuevas en Marcaciones/2405 apartadas.txt")
            .arg(seen.size())))
        << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("ilegible"))) << first.toStdString();
    EXPECT_EQ(plant.file(kSetAside), setAside);
    expectBadTerminalStored(punches);
    expectGoodTerminalStored();

    // The next reading finds the same records and sets none of them aside again.
    const QString second = runOnce();
    EXPECT_TRUE(second.contains(QStringLiteral(
        "Reloj Mala: 30 marcaciones apartadas (reloj reiniciado 30), 0 nuevas en Marcaciones/2405 apartadas.txt")))
        << second.toStdString();
    EXPECT_EQ(plant.file(kSetAside), setAside);
    expectBadTerminalStored(punches);
    expectGoodTerminalStored();
}

// A terminal whose clock runs almost two years ahead of the station's: its
// log is read, not refused, and every record is set aside as ahead.
TEST_F(TerminalRecords, ALogYearsAheadIsSetAsideNotRefused)
{
    startTerminals(16, 200, {QStringLiteral("--until"), QStringLiteral("2026-03-01")});
    QByteArray setAside;
    QSet<QByteArray> seen;
    for (const Served& s : servedLog(badLog)) {
        const QByteArray line = QStringLiteral("Mala,R1,%1,%2,%3,%4,%5,1,fecha adelantada\r\n")
                                    .arg(s.f[1], s.f[0], s.f[2], s.f[3], s.f[4])
                                    .toLatin1();
        if (!seen.contains(line))
            setAside += line;
        seen.insert(line);
    }
    const QString log = runOnce();
    EXPECT_TRUE(log.contains(QStringLiteral("Reloj Mala leido: 0, nuevos: 0"))) << log.toStdString();
    EXPECT_TRUE(log.contains(
        QStringLiteral(
            "Reloj Mala: 200 marcaciones apartadas (fecha adelantada 200), %1 nuevas en Marcaciones/2405 apartadas.txt")
            .arg(seen.size())))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Error leyendo reloj Mala"))) << log.toStdString();
    EXPECT_EQ(plant.file(kSetAside), setAside);
    expectBadTerminalStored({});
    expectGoodTerminalStored();
}

// A terminal whose count says 100 announces 4,000,000,004 bytes, sound
// records first (2,000 of them, more than the first chunk holds) and random
// bytes after: the log is refused before anything of it is written.
TEST_F(TerminalRecords, ATotalFarBeyondTheCountIsRefusedBeforeAnythingIsWritten)
{
    startTerminals(12, 2000,
                   {QStringLiteral("--miscount"), QStringLiteral("-1900"), QStringLiteral("--overstate"),
                    QStringLiteral("4000000004")});
    for (int run = 0; run < 2; ++run) {
        const QString log = runOnce();
        EXPECT_TRUE(log.contains(QStringLiteral(
            "Error leyendo reloj Mala: registro de marcaciones excesivo (4000000004 bytes para 100 marcaciones)")))
            << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Reloj Mala leido: 0, nuevos: 0"))) << log.toStdString();
        EXPECT_FALSE(QFile::exists(plant.inst.inProg(QStringLiteral("Marcaciones/2405 Mala.txt"))));
        EXPECT_FALSE(QFile::exists(plant.inst.inProg(kSetAside)));
        expectBadTerminalStored({});
        expectGoodTerminalStored();
    }
}

// Random record bytes after a sound first chunk (its 1,636 records, and a
// few more): the sound records are read, every random one is set aside as
// an unreadable code, once.
TEST_F(TerminalRecords, RandomRecordBytesAfterASoundStartAreSetAside)
{
    startTerminals(14, 3000, {QStringLiteral("--garbage-after"), QStringLiteral("1700")});
    const QList<Served> punches = servedLog(badLog).mid(0, 1700);
    const QRegularExpression garbled(QStringLiteral(
        "^Mala,R1,\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,0x([0-9A-F]{2}){1,24},\\d+,\\d+,-?\\d+,1,codigo ilegible$"));

    const QString first = runOnce();
    EXPECT_TRUE(first.contains(QStringLiteral("Reloj Mala leido: 1700, nuevos: "))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral(
        "Reloj Mala: 1300 marcaciones apartadas (codigo ilegible 1300), 1300 nuevas en Marcaciones/2405 apartadas.txt")))
        << first.toStdString();
    const QByteArray setAside = plant.file(kSetAside);
    const QStringList lines = crlfLines(setAside);
    EXPECT_EQ(lines.size(), 1300);
    EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()).size(), 1300);
    for (const QString& line : lines)
        EXPECT_TRUE(garbled.match(line).hasMatch()) << line.toStdString();
    expectBadTerminalStored(punches);
    expectGoodTerminalStored();

    const QString second = runOnce();
    EXPECT_TRUE(second.contains(QStringLiteral(
        "Reloj Mala: 1300 marcaciones apartadas (codigo ilegible 1300), 0 nuevas en Marcaciones/2405 apartadas.txt")))
        << second.toStdString();
    EXPECT_EQ(plant.file(kSetAside), setAside);
    expectBadTerminalStored(punches);
    expectGoodTerminalStored();
}

} // namespace

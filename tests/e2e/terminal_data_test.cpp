// Terminal data the station cannot trust never become punches: the real
// station against terminals that miscount, hold a damaged date or use a record
// layout no reader knows.
#include <QRegularExpression>
#include <QSet>

#include "Plant.h"

using namespace e2e;

namespace {

// "employee|yyyy/mm/dd|hh:mm" of every punch in a simulator log file, as REGTBL holds them.
QSet<QString> servedPunches(const QString& path, const QSet<int>& leftOut = {})
{
    QSet<QString> out;
    const QList<QByteArray> lines = readBytes(path).split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split(',');
        if (f.size() < 2 || leftOut.contains(i))
            continue;
        const QString stamp = QString::fromLatin1(f[1]);
        out.insert(QString::fromLatin1(f[0]) + '|' + stamp.left(10).replace('-', '/') + '|' + stamp.mid(11, 5));
    }
    return out;
}

QSet<QString> rowsOf(TestDb& db, const char* clock)
{
    const QStringList rows = db.rows(QStringLiteral("select EMPCDG, FCHREG, HRAREG from REGTBL where MNTCDG = '%1'")
                                         .arg(QString::fromLatin1(clock)));
    return QSet<QString>(rows.begin(), rows.end());
}

// Punch-file lines of one clock.
QList<QByteArray> linesOf(const QByteArray& file, const char* clock)
{
    QList<QByteArray> out;
    for (const QByteArray& line : file.split('\n'))
        if (line.startsWith(QByteArray(clock) + ','))
            out.append(line.trimmed());
    return out;
}

TEST(TerminalData, WhatCannotBeTrustedNeverBecomesAPunch)
{
    ensureApp();
    Plant plant;
    plant.prepare(
        {QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (1, 1, 'Cuenta', '127.0.7.60', 0)"),
         QStringLiteral(
             "insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (2, 1, 'Formato', '127.0.7.61', 0)"),
         QStringLiteral(
             "insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (3, 1, 'Bodega', '127.0.7.62', 3)")},
        false);
    // 300 punches of 40 bytes, counted as the 1,500 an 8-byte reading would
    // give, the sixth of them dated 31 February.
    const QString served = plant.inst.root.path() + QStringLiteral("/cuenta.txt");
    ZkSim miscounting(QStringLiteral("127.0.7.60"),
                      {QStringLiteral("--generate"), QStringLiteral("300"), QStringLiteral("--until"),
                       QStringLiteral("2024-05-03"), QStringLiteral("--miscount"), QStringLiteral("1200"),
                       QStringLiteral("--corrupt-time"), QStringLiteral("5"), QStringLiteral("--write-log"), served});
    // Records of 49 bytes: no layout reads them.
    ZkSim unknown(QStringLiteral("127.0.7.61"),
                  {QStringLiteral("--generate"), QStringLiteral("80"), QStringLiteral("--until"),
                   QStringLiteral("2024-05-03"), QStringLiteral("--record-size"), QStringLiteral("49")});
    ASSERT_TRUE(miscounting.ready() && unknown.ready());
    const QProcessEnvironment fk = plant.fkTerminal(QStringLiteral("127.0.7.62"),
                                                    "456,2024-02-31 08:00:00,1,0\n457,2024-05-02 08:01:10,1,0\n");

    Station station(plant.inst, QStringLiteral("2024-05-03 14:10:00"), fk);
    EXPECT_TRUE(station.waitForError(QStringLiteral("Reloj Bodega leido:"), 90000)) << station.errors().toStdString();
    const QSet<QString> expected = servedPunches(served, {5});
    ASSERT_GT(expected.size(), 250);
    EXPECT_TRUE(plant.waitForImport(QStringLiteral("2405")));
    station.terminate();
    EXPECT_EQ(station.finish(10000), std::optional<int>(0));
    const QString log = station.errors();

    // Every real punch of the miscounting terminal, the damaged one set aside and counted.
    EXPECT_TRUE(log.contains(QStringLiteral("Reloj Cuenta leido: 299, nuevos: ")));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Reloj Cuenta: 1 marcaciones apartadas (fecha imposible 1), 1 nuevas en Marcaciones/2405 apartadas.txt")))
        << log.toStdString();
    // The unknown layout fails the reading; nothing of it is stored.
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Error leyendo reloj Formato: registro de marcaciones ilegible (3924 bytes para 80 marcaciones)")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Reloj Formato leido: 0, nuevos: 0")));
    EXPECT_FALSE(QFile::exists(plant.inst.inProg(QStringLiteral("Marcaciones/2405 Formato.txt"))));
    // The FK terminal's impossible date is set aside the same way.
    EXPECT_TRUE(log.contains(QStringLiteral("Reloj Bodega leido: 1, nuevos: 1")));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Reloj Bodega: 1 marcaciones apartadas (fecha imposible 1), 1 nuevas en Marcaciones/2405 apartadas.txt")));

    const QByteArray punches = plant.file(QStringLiteral("Marcaciones/2405.txt"));
    EXPECT_TRUE(linesOf(punches, "Formato").isEmpty());
    EXPECT_EQ(linesOf(punches, "Bodega"), QList<QByteArray>{"Bodega,6571482520,2024,5,2,8,1,457,1,0,0,1"});
    const QRegularExpression sane(QStringLiteral("^Cuenta,ZKSIM00001,2024,[2-5],\\d{1,2},\\d{1,2},\\d{1,2},\\d+,"));
    for (const QByteArray& line : linesOf(punches, "Cuenta"))
        EXPECT_TRUE(sane.match(QString::fromLatin1(line)).hasMatch()) << line.toStdString();
    TestDb db(plant.db);
    EXPECT_EQ(rowsOf(db, "Cuenta"), expected);
    EXPECT_TRUE(rowsOf(db, "Formato").isEmpty());
    EXPECT_EQ(rowsOf(db, "Bodega"), QSet<QString>{QStringLiteral("457|2024/05/02|08:01")});
    EXPECT_EQ(db.rows(QStringLiteral("select count(*) from REGTBL where FCHREG not like '2024/%'")), QStringList{"0"});
}

} // namespace

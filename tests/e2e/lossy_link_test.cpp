// The real station reading a UDP-only terminal behind a link that loses
// datagrams: the files and REGTBL come out as from a reading without loss,
// every punch exactly once.
#include <QSet>

#include "Plant.h"
#include "tests/platform/zk/NetRelay.h"

using namespace e2e;

namespace {

// Copies of all that a reading is judged by, since the plant they come from ends with readThrough.
struct Outcome {
    QString log;
    QByteArray punches;
    QByteArray journal;
    QStringList rows;
};

// One cycle of a fresh installation whose only clock is at `address`.
Outcome readThrough(const QString& address)
{
    Plant plant;
    plant.prepare(
        {QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (1, 1, 'Lejano', '%1', 0)")
             .arg(address)},
        false);
    // The same clock name and time in every reading leave the address as the only difference, so
    // the outputs can be compared byte for byte.
    Station station(plant.inst, QStringLiteral("2024-05-03 14:10:00"));
    EXPECT_TRUE(station.waitForError(QStringLiteral("Reloj Lejano leido:"), 90000)) << station.errors().toStdString();
    EXPECT_TRUE(plant.waitForImport(QStringLiteral("2405")));
    station.terminate();
    EXPECT_EQ(station.finish(10000), std::optional<int>(0));
    // Queried after the station has ended, when it can no longer add rows.
    TestDb db(plant.db);
    return {
        station.errors(), plant.file(QStringLiteral("Marcaciones/2405.txt")),
        plant.file(QStringLiteral("Marcaciones/2405 Lejano.txt")),
        db.rows(QStringLiteral("select FCHREG, HRAREG, CIACDG, EMPCDG, MNTCDG, ORIREG from REGTBL order by rowid"))};
}

TEST(LossyLink, UdpDownloadCompletesWithEveryPunchOnce)
{
    ensureApp();
    ZkSim terminal(QStringLiteral("127.0.7.50"),
                   {QStringLiteral("--generate"), QStringLiteral("5000"), QStringLiteral("--until"),
                    QStringLiteral("2024-05-03"), QStringLiteral("--udp-only")});
    ASSERT_TRUE(terminal.ready());
    // The reading without the relay is the reference; the terminal stays up, so the later readings
    // fetch the same punches.
    const Outcome direct = readThrough(QStringLiteral("127.0.7.50"));
    ASSERT_TRUE(direct.log.contains(QStringLiteral("Reloj Lejano leido: 5000, nuevos: "))) << direct.log.toStdString();
    // Fewer than 5000 rows are allowed for, as punches of one employee in the same minute count
    // once. The floor keeps the comparisons from passing on a nearly empty reference.
    ASSERT_GT(direct.rows.size(), 4900);

    for (const char* loss : {"1", "3"}) {
        SCOPED_TRACE(loss);
        NetRelay link(QStringLiteral("127.0.7.51"), QStringLiteral("127.0.7.50"),
                      {QStringLiteral("--delay-ms"), QStringLiteral("1"), QStringLiteral("--loss"),
                       QString::fromLatin1(loss), QStringLiteral("--seed"), QStringLiteral("11")});
        ASSERT_TRUE(link.ready());
        const Outcome lossy = readThrough(QStringLiteral("127.0.7.51"));
        EXPECT_TRUE(lossy.log.contains(QStringLiteral("Reloj Lejano leido: 5000, nuevos: ")))
            << lossy.log.toStdString();
        EXPECT_FALSE(lossy.log.contains(QStringLiteral("Error leyendo reloj"))) << lossy.log.toStdString();
        // Compared inside EXPECT_TRUE, so a mismatch does not print both files with their
        // thousands of lines.
        EXPECT_TRUE(lossy.punches == direct.punches);
        EXPECT_TRUE(lossy.journal == direct.journal);
        EXPECT_EQ(lossy.rows, direct.rows);
    }
}

} // namespace

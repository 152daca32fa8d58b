// The station as a systemd service sees it: readiness and status on the
// notify socket, the terminals' health files after a cycle, a quiet journal.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "Plant.h"
#include "tests/station/NotifySocket.h"

using namespace e2e;

namespace {

// Runs one station against two RELOJES rows, "Planta", which a simulated terminal answers, and
// "Mudo", for which the test starts no simulator, so one cycle yields a read and a failure. The
// notify messages are taken in order and pace the test: READY, then the STATUS that ends the wait
// for the cycle, then STOPPING after terminate. In between, the same result is checked in the JSON
// health file, the metrics file and the table of a second process.
TEST(Service, NotifiesReadinessAndStatusAndWritesTheTerminalsHealth)
{
    ensureApp();
    Plant plant;
    plant.prepare(
        {QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (1, 1, 'Planta', '127.0.8.46', 0)"),
         QStringLiteral("insert into RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) values (2, 1, 'Mudo', '127.0.8.253', 0)")},
        false);
    // The 40 punches generated here are the 40 expected below as "leidos", in the metrics and in
    // the table.
    ZkSim zk(QStringLiteral("127.0.8.46"),
             {QStringLiteral("--serial"), QStringLiteral("R1"), QStringLiteral("--generate"), QStringLiteral("40"),
              QStringLiteral("--until"), QStringLiteral("2024-05-03")});
    ASSERT_TRUE(zk.ready());
    // The socket has to exist before the station starts, because its path is handed over in the
    // station's environment.
    stationtest::NotifySocket manager;
    ASSERT_TRUE(manager.ok());

    QProcessEnvironment env;
    env.insert(QStringLiteral("NOTIFY_SOCKET"), manager.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString()); // as a console or service start without a session
    Station station(plant.inst, QStringLiteral("2024-05-03 14:10:00"), env);

    EXPECT_EQ(manager.next(30000), QByteArray("READY=1")) << station.errors().toStdString();
    EXPECT_EQ(manager.next(60000), QByteArray("STATUS=Ultima lectura 14:10: 2 relojes, 1 leidos, 1 desconectados"))
        << station.errors().toStdString();
    ASSERT_TRUE(station.waitForError(QStringLiteral("Reloj Mudo desconectado!")));

    // Read once, without a wait: the file must be in place by the time the STATUS message and the
    // log line have arrived.
    const QJsonObject health = QJsonDocument::fromJson(plant.file(QStringLiteral("estado-relojes.json"))).object();
    EXPECT_EQ(health[QLatin1String("actualizado")].toString(), QStringLiteral("2024-05-03T14:10:00"));
    const QJsonArray relojes = health[QLatin1String("relojes")].toArray();
    // An assertion that stops the test, since the entries are then taken by position: 0 is
    // "Planta", 1 is "Mudo".
    ASSERT_EQ(relojes.size(), 2) << plant.file(QStringLiteral("estado-relojes.json")).toStdString();
    const QJsonObject planta = relojes[0].toObject();
    EXPECT_EQ(planta[QLatin1String("nombre")].toString(), QStringLiteral("Planta"));
    EXPECT_EQ(planta[QLatin1String("ip")].toString(), QStringLiteral("127.0.8.46"));
    EXPECT_EQ(planta[QLatin1String("marca")].toString(), QStringLiteral("0"));
    EXPECT_EQ(planta[QLatin1String("ultimoIntento")].toString(), QStringLiteral("2024-05-03T14:10:00"));
    EXPECT_EQ(planta[QLatin1String("ultimoExito")].toString(), QStringLiteral("2024-05-03T14:10:00"));
    EXPECT_TRUE(planta[QLatin1String("conectado")].toBool());
    EXPECT_EQ(planta[QLatin1String("leidos")].toInt(), 40);
    // Compared with the lines of the punch file and not with 40, so it holds whether or not every
    // generated punch gave a line of its own.
    EXPECT_EQ(planta[QLatin1String("nuevos")].toInt(), plant.lines(QStringLiteral("Marcaciones/2405.txt")));
    EXPECT_EQ(planta[QLatin1String("ultimoError")].toString(), QString());
    // The simulated terminal keeps today's time while the station lives in 2024.
    EXPECT_GT(planta[QLatin1String("desfaseSegundos")].toDouble(), 3600.0 * 24 * 30);
    const QJsonObject mudo = relojes[1].toObject();
    EXPECT_EQ(mudo[QLatin1String("nombre")].toString(), QStringLiteral("Mudo"));
    EXPECT_EQ(mudo[QLatin1String("ultimoIntento")].toString(), QStringLiteral("2024-05-03T14:10:00"));
    // isNull() is false for a missing key, which Qt reports as undefined: a terminal never read
    // must still have the key, with null as its value.
    EXPECT_TRUE(mudo[QLatin1String("ultimoExito")].isNull());
    EXPECT_FALSE(mudo[QLatin1String("conectado")].toBool());
    EXPECT_EQ(mudo[QLatin1String("leidos")].toInt(), 0);
    EXPECT_EQ(mudo[QLatin1String("ultimoError")].toString(), QStringLiteral("Reloj Mudo desconectado!"));
    EXPECT_TRUE(mudo[QLatin1String("desfaseSegundos")].isNull());

    const QString metrics = QString::fromUtf8(plant.file(QStringLiteral("estado-relojes.prom")));
    EXPECT_TRUE(metrics.contains(QStringLiteral("# TYPE kronvia_reloj_leidos gauge\n")));
    // The closing newline pins the whole value: a reading of 400 would not match "40\n".
    EXPECT_TRUE(metrics.contains(QStringLiteral("kronvia_reloj_leidos{reloj=\"Planta\",ip=\"127.0.8.46\"} 40\n")))
        << metrics.toStdString();
    EXPECT_TRUE(metrics.contains(QStringLiteral("kronvia_reloj_conectado{reloj=\"Mudo\",ip=\"127.0.8.253\"} 0\n")))
        << metrics.toStdString();

    // --status shows the same, as a table.
    Station status(plant.inst, QString(), QProcessEnvironment(), {QStringLiteral("--status")});
    // The first station is still running here, so the table has to be available beside a live
    // station.
    EXPECT_EQ(status.finish(30000), std::optional<int>(0));
    const QStringList table = status.output().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Four non-empty lines: one before the headings, the headings at index 1, then a row for each
    // terminal.
    ASSERT_EQ(table.size(), 4) << status.output().toStdString();
    EXPECT_TRUE(table[1].startsWith(QStringLiteral("Reloj "))) << table[1].toStdString();
    // The pattern stops after the 40 because the columns that follow vary from run to run, such as
    // the clock difference.
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^Planta +127\\.0\\.8\\.46 +ZK +2024-05-03 14:10:00 +2024-05-03 14:10:00 +40 "))
                    .match(table[2])
                    .hasMatch())
        << table[2].toStdString();
    // Nothing varies in this row, so it is matched to its end; "-" stands where the health file
    // has null.
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("^Mudo +127\\.0\\.8\\.253 +ZK +2024-05-03 14:10:00 +- +0 +0 +- +Reloj Mudo desconectado!$"))
            .match(table[3])
            .hasMatch())
        << table[3].toStdString();

    station.terminate();
    // This must be the very next message after the STATUS above, so a second cycle announced
    // meanwhile would fail here.
    EXPECT_EQ(manager.next(10000), QByteArray("STOPPING=1"));
    EXPECT_EQ(station.finish(10000), std::optional<int>(0));
    // A headless start without a session says only the station's own lines:
    // no Qt notice about the runtime directory or the missing tray.
    const QString errors = station.errors();
    // The log is taken after the station has ended, so messages printed while it shuts down count
    // too. Qt's warning about an unset runtime directory holds both this text and the next one.
    EXPECT_FALSE(errors.contains(QStringLiteral("XDG_RUNTIME_DIR"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("QStandardPaths"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("QObject::"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("systemTrayWindowChanged"))) << errors.toStdString();
}

} // namespace

/*
 * Writes two cycle reports one after the other and checks what the second leaves in
 * estado-relojes.json, in estado-relojes.prom and in the text table. The first report is
 * successful throughout; the second has an unreachable terminal, a broken download and a database
 * error, so values carried over can be told from values replaced. The calls share the directory
 * named by KRONVIA_PROGRAM_DIR, which has to stay set until the table has been made.
 */
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "StationFixture.h"
#include "station/HealthFile.h"

using namespace stationtest;

namespace {

// Fills in a fixed day, marca "0" and half of leidos as nuevos, rounded down: 3 read gives 1 new.
// An error left empty stands for success, and an absent desfase for a drift that was not measured.
station::TerminalReading reading(const QString& nombre, const QString& ip, QTime when, bool conectado, int leidos,
                                 const QString& error = QString(), std::optional<qint64> desfase = std::nullopt)
{
    station::TerminalReading r;
    r.nombre = nombre;
    r.ip = ip;
    r.marca = QStringLiteral("0");
    r.intento = QDateTime(QDate(2024, 5, 3), when);
    r.conectado = conectado;
    r.leidos = leidos;
    r.nuevos = leidos / 2;
    r.error = error;
    r.desfase = desfase;
    return r;
}

TEST(HealthFile, LastSuccessCarriesOverAndBothFilesAreReplacedWhole)
{
    QTemporaryDir dir;
    qputenv("KRONVIA_PROGRAM_DIR", dir.path().toUtf8());

    station::CycleReport first;
    first.fin = QDateTime(QDate(2024, 5, 3), QTime(10, 0, 30));
    // The quotes in Sur's name matter to the later checks: they need escaping in JSON and in
    // metric labels, but appear as they are in the table.
    first.relojes = {
        reading(QStringLiteral("Norte"), QStringLiteral("10.0.0.2"), QTime(10, 0), true, 40, QString(), -75),
        reading(QStringLiteral("Sur \"B\""), QStringLiteral("10.0.0.3"), QTime(10, 0, 10), true, 8)};
    ASSERT_TRUE(station::EscribeEstado(first));

    // Five minutes later Norte does not answer and Sur's download breaks off.
    station::CycleReport second;
    second.fin = QDateTime(QDate(2024, 5, 3), QTime(10, 5, 30));
    second.relojes = {reading(QStringLiteral("Norte"), QStringLiteral("10.0.0.2"), QTime(10, 5), false, 0,
                              QStringLiteral("Reloj Norte desconectado!")),
                      reading(QStringLiteral("Sur \"B\""), QStringLiteral("10.0.0.3"), QTime(10, 5, 10), true, 3,
                              QStringLiteral("Error leyendo reloj Sur \"B\": el terminal cerró la conexión"))};
    // With marca 3 the table names this terminal FK; Norte keeps 0 and is shown as ZK.
    second.relojes[1].marca = QStringLiteral("3");
    const QString full = QStringLiteral("Error escribiendo en la base de datos: database or disk is full (código 13)");
    second.errorBaseDatos = full;
    ASSERT_TRUE(station::EscribeEstado(second));

    const QJsonObject estado =
        QJsonDocument::fromJson(readBytes(dir.filePath(QStringLiteral("estado-relojes.json")))).object();
    EXPECT_EQ(estado[QLatin1String("actualizado")].toString(), QStringLiteral("2024-05-03T10:05:30"));
    EXPECT_EQ(estado[QLatin1String("ultimoErrorBaseDatos")].toString(), full);
    const QJsonArray relojes = estado[QLatin1String("relojes")].toArray();
    ASSERT_EQ(relojes.size(), 2);
    const QJsonObject norte = relojes[0].toObject();
    EXPECT_EQ(norte[QLatin1String("ultimoIntento")].toString(), QStringLiteral("2024-05-03T10:05:00"));
    // Comes from the first report: the failed attempt moves ultimoIntento to 10:05 but leaves the
    // last success at 10:00.
    EXPECT_EQ(norte[QLatin1String("ultimoExito")].toString(), QStringLiteral("2024-05-03T10:00:00"));
    EXPECT_FALSE(norte[QLatin1String("conectado")].toBool());
    EXPECT_EQ(norte[QLatin1String("leidos")].toInt(), 0);
    EXPECT_EQ(norte[QLatin1String("ultimoError")].toString(), QStringLiteral("Reloj Norte desconectado!"));
    // The -75 of the first report is not carried over, unlike the time of the last success.
    EXPECT_TRUE(norte[QLatin1String("desfaseSegundos")].isNull());
    const QJsonObject sur = relojes[1].toObject();
    EXPECT_TRUE(sur[QLatin1String("conectado")].toBool());
    // Connecting does not make a success: Sur was connected and read 3 records, but its error
    // keeps this time at 10:00:10.
    EXPECT_EQ(sur[QLatin1String("ultimoExito")].toString(), QStringLiteral("2024-05-03T10:00:10"));
    EXPECT_EQ(sur[QLatin1String("leidos")].toInt(), 3);

    const QString metrics = QString::fromUtf8(readBytes(dir.filePath(QStringLiteral("estado-relojes.prom"))));
    EXPECT_TRUE(metrics.contains(QStringLiteral("kronvia_reloj_conectado{reloj=\"Norte\",ip=\"10.0.0.2\"} 0\n")));
    // Quotes inside a label value are escaped with a backslash, as the Prometheus text format
    // requires.
    EXPECT_TRUE(metrics.contains(QStringLiteral("kronvia_reloj_leidos{reloj=\"Sur \\\"B\\\"\",ip=\"10.0.0.3\"} 3\n")))
        << metrics.toStdString();
    // The expected number is converted from the same local time, so it holds in whatever time zone
    // the test runs.
    EXPECT_TRUE(metrics.contains(QStringLiteral("kronvia_reloj_ultimo_exito_segundos{reloj=\"Norte\",ip=\"10.0.0.2\"} ")
                                 + QString::number(QDateTime(QDate(2024, 5, 3), QTime(10, 0)).toSecsSinceEpoch())
                                 + "\n"));
    EXPECT_TRUE(metrics.contains(QStringLiteral("\nkronvia_base_datos_error 1\n"))) << metrics.toStdString();
    // No drift measured this time: no sample rather than a made-up one.
    EXPECT_FALSE(metrics.contains(QStringLiteral("kronvia_reloj_desfase_segundos{")));
    // Nothing left beside them from the replacement.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("estado-relojes.json"), QStringLiteral("estado-relojes.prom")}));

    const std::optional<QString> tabla = station::TablaEstado();
    ASSERT_TRUE(tabla);
    // Drops the empty piece after a final line break, which leaves the title, the headings, two
    // terminals and the database error.
    const QStringList lineas = tabla->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lineas.size(), 5) << tabla->toStdString();
    EXPECT_EQ(lineas[4], QStringLiteral("Base de datos: ") + full);
    EXPECT_EQ(lineas[0], QStringLiteral("Estado de los relojes, actualizado 2024-05-03 10:05:30"));
    // A column is as wide as its widest cell plus two blanks. Sur "B" has 7 characters, so the
    // first column takes 9; the heading Dirección has 9, so the second takes 11.
    EXPECT_EQ(
        lineas[1],
        QStringLiteral(
            "Reloj    Dirección  Marca  Último intento       Último éxito         Leídos  Nuevos  Desfase (s)  Último error"));
    // The dash stands for the drift that was not measured, and the two times differ because the
    // last attempt failed.
    EXPECT_EQ(
        lineas[2],
        QStringLiteral(
            "Norte    10.0.0.2   ZK     2024-05-03 10:05:00  2024-05-03 10:00:00  0       0       -            Reloj Norte desconectado!"));
    EXPECT_TRUE(lineas[3].startsWith(QStringLiteral("Sur \"B\"  10.0.0.3   FK     "))) << lineas[3].toStdString();
    qunsetenv("KRONVIA_PROGRAM_DIR");
}

} // namespace

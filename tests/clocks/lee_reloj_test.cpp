#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include "clocks/Conexion.h"
#include "clocks/LeeReloj.h"
#include "clocks/PunchLines.h"
#include "support/StopRequest.h"
#include "tests/clocks/fakes/FakeEnvironment.h"
#include "tests/clocks/fakes/RelojesDatabase.h"
#include "tests/clocks/punch_fakes/FileSizeLimit.h"
#include "tests/clocks/punch_fakes/ProgramDir.h"

using namespace Reloj;
using punch_fakes::FileSizeLimit;
using punch_fakes::ProgramDir;

namespace {

// The export file is named with the locale's month; read on a Spanish system.
const int kSpanish = setenv("LC_ALL", "es_ES.UTF-8", 1);

const QString kIp = "127.0.0.5";
const QString kPunchFile = "/Marcaciones/2405.txt";
const QString kJournal = "/Marcaciones/2405 Porteria Norte.txt";
const QString kExportFile = "/export/24MAY.TXT";
const QString kPendingFile = "/Marcaciones/exportacion pendiente.txt";

Marcacion zkPunch(const QString& empleado, int minuto, int verificacion = 1, int entradaSalida = 0)
{
    Marcacion m;
    m.empleado = empleado;
    m.verificacion = verificacion;
    m.entradaSalida = entradaSalida;
    m.anio = 2024;
    m.mes = 5;
    m.dia = 3;
    m.hora = 14;
    m.minuto = minuto;
    m.segundo = 12;
    return m;
}

int crlfCount(const QByteArray& text)
{
    return int(text.count("\r\n"));
}

QString archivoMarcacionesDelMes()
{
    return "/Marcaciones/" + support::clock().now().toString("yyMM") + ".txt";
}

class LeeRelojTest : public ::testing::Test {
public:
    LeeRelojTest()
    {
        env.answering << kIp;
        env.zk.serial = QString("X100");
        db.addClock(5, "Porteria Norte", kIp, 0, 0, QVariant());
        SerialReloj.clear();
    }

    RelojInfo clock(const QString& nombre = "Porteria Norte", int marca = 0) const
    {
        RelojInfo r;
        r.id = 5;
        r.idempresa = 1;
        r.nombre = nombre;
        r.ip = kIp;
        r.marca = marca;
        return r;
    }

    void setExport(const QString& prefijo)
    {
        QFile ini(dir.path("/krvwin.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[CONFIGURACION]\r\nARCHIVOEXP=" + prefijo.toLocal8Bit() + "\r\n");
    }

    // Fresh per test: the fake environment, a SQLite RELOJES table, a program dir.
    fakes::FakeEnvironment env;
    fakes::RelojesDatabase db;
    ProgramDir dir{QDateTime(QDate(2024, 5, 20), QTime(9, 30))};
};

TEST_F(LeeRelojTest, PorteriaNortePunchGivesTheThreeLines)
{
    ASSERT_EQ(kSpanish, 0);
    QDir(dir.path("")).mkpath("export");
    setExport(dir.path("/export/"));
    env.zk.records = {zkPunch("123", 7)};
    RelojInfo r = clock();

    EXPECT_EQ(LeeReloj(r), "Reloj Porteria Norte leido: 1, nuevos: 1");
    EXPECT_EQ(r.estado, 1);
    EXPECT_EQ(dir.read(kJournal), "2405031407 00000000000123 0 1 Porteria N\r\n");
    EXPECT_EQ(dir.read(kPunchFile), "Porteria Norte,X100,2024,5,3,14,7,123,1,0,0,1\r\n");
    EXPECT_EQ(dir.read("/export/24MAY.TXT"), "05,2405031407,00123,E,Porteria N\r\n");
    EXPECT_EQ(env.zk.calls, QStringList({"connectNet 127.0.0.5:4370", "readSerial 0", "getDeviceTime 0", "loadLog 0",
                                         "nextRecord 0", "nextRecord 0", "disconnect"}));
    EXPECT_EQ(env.view.title, "KRONVIA Lectura de Relojes - Servidor");
}

TEST_F(LeeRelojTest, OnlyUnjournalledRecordsAreNewWithProgressEveryHundred)
{
    for (int i = 0; i < 250; ++i)
        env.zk.records << zkPunch(QString::number(1000 + i), i % 60);
    // 40 of them were taken earlier this month.
    QByteArray journal;
    for (int i = 0; i < 40; ++i)
        journal += (QString("24050314%1 0000000000%2 0 1 Porteria N\r\n").arg(i % 60, 2, 10, QChar('0')).arg(1000 + i))
                       .toLatin1();
    ASSERT_EQ(journal.count('\n'), 40);
    dir.append(kJournal, journal);

    QStringList seenInEvents;
    env.view.onProcessEvents = [&] { seenInEvents << env.view.title; };
    RelojInfo r = clock();
    EXPECT_EQ(LeeReloj(r), "Reloj Porteria Norte leido: 250, nuevos: 210");
    EXPECT_EQ(seenInEvents, QStringList({"Reloj Porteria Norte - Leido: 100, Nuevos: 60",
                                         "Reloj Porteria Norte - Leido: 200, Nuevos: 160"}));
    EXPECT_EQ(dir.read(kPunchFile).count('\n'), 210);
    EXPECT_EQ(dir.read(kJournal).count('\n'), 250);
    EXPECT_FALSE(dir.exists("/export"));

    // A second reading in the month appends nothing.
    const QByteArray punches = dir.read(kPunchFile);
    const QByteArray journalBytes = dir.read(kJournal);
    EXPECT_EQ(LeeReloj(r), "Reloj Porteria Norte leido: 250, nuevos: 0");
    EXPECT_EQ(dir.read(kPunchFile), punches);
    EXPECT_EQ(dir.read(kJournal), journalBytes);

    // The first reading of June takes every record again, into June's files.
    dir.clock().set(QDateTime(QDate(2024, 6, 1), QTime(0, 1)));
    EXPECT_EQ(LeeReloj(r), "Reloj Porteria Norte leido: 250, nuevos: 250");
    EXPECT_EQ(dir.read("/Marcaciones/2406.txt").count('\n'), 250);
    EXPECT_EQ(dir.read(kPunchFile), punches);
}

TEST_F(LeeRelojTest, SameMinuteSameModesCountsOnce)
{
    env.zk.records = {zkPunch("7", 1), zkPunch("7", 1), zkPunch("7", 1, 101, 0), zkPunch("7", 1, 101, 1),
                      zkPunch("7", 1, 1, 1)};
    RelojInfo r = clock();
    EXPECT_EQ(LeeReloj(r), "Reloj Porteria Norte leido: 5, nuevos: 3");
    EXPECT_EQ(dir.read(kJournal), "2405031401 00000000000007 0 1 Porteria N\r\n"
                                  "2405031401 00000000000007 1 101 Porteria N\r\n"
                                  "2405031401 00000000000007 1 1 Porteria N\r\n");
}

TEST_F(LeeRelojTest, FkRecordsAreNormalisedAndTheTerminalEnabledAgain)
{
    setExport(dir.path("/x-"));
    const QDateTime when(QDate(2024, 5, 3), QTime(14, 7, 59));
    env.fk.records = {{123, 24, 0, when}, {124, 101, 14, when}, {125, 15, 25, when},
                      {126, 8, -3, when}, {127, 0, 1, when},    {128, -15, 0, when}};
    RelojInfo r = clock("Porteria Norte", 3);
    EXPECT_EQ(LeeReloj(r), "Reloj Porteria Norte leido: 6, nuevos: 6");
    EXPECT_EQ(dir.read(kPunchFile), "Porteria Norte,6571482520,2024,5,3,14,7,123,23,0,0,1\r\n"
                                    "Porteria Norte,6571482520,2024,5,3,14,7,124,10,1,0,1\r\n"
                                    "Porteria Norte,6571482520,2024,5,3,14,7,125,15,2,0,1\r\n"
                                    "Porteria Norte,6571482520,2024,5,3,14,7,126,8,-3,0,1\r\n"
                                    "Porteria Norte,6571482520,2024,5,3,14,7,127,0,1,0,1\r\n"
                                    "Porteria Norte,6571482520,2024,5,3,14,7,128,-1,0,0,1\r\n");
    EXPECT_EQ(dir.read(kJournal), "2405031407 00000000000123 0 23 Porteria N\r\n"
                                  "2405031407 00000000000124 1 10 Porteria N\r\n"
                                  "2405031407 00000000000125 2 15 Porteria N\r\n"
                                  "2405031407 00000000000126 -3 8 Porteria N\r\n"
                                  "2405031407 00000000000127 1 0 Porteria N\r\n"
                                  "2405031407 00000000000128 0 -1 Porteria N\r\n");
    EXPECT_EQ(dir.read("/x-24MAY.TXT"), "05,2405031407,00123,E,Porteria N\r\n"
                                        "05,2405031407,00124,S,Porteria N\r\n"
                                        "05,2405031407,00125,2,Porteria N\r\n"
                                        "05,2405031407,00126,-3,Porteria N\r\n"
                                        "05,2405031407,00127,S,Porteria N\r\n"
                                        "05,2405031407,00128,E,Porteria N\r\n");
    EXPECT_EQ(env.fk.calls.mid(2, 4),
              QStringList({"getDeviceTime 1", "enableDevice 1 0", "loadGeneralLogData 1 0", "getGeneralLogData 1"}));
    EXPECT_EQ(env.fk.calls.mid(env.fk.calls.size() - 2), QStringList({"enableDevice 1 1", "disconnect 1"}));
}

// A record that cannot be a punch (a code that is no terminal's, a date
// that cannot be, a reset clock's stamp, a stamp more than a week after the
// station's day) is set aside on both makes, once a month, and each reading says
// how many in one line of the activity log; the others are read as punches.
TEST_F(LeeRelojTest, UnfitRecordsAreSetAsideOnceAndCounted)
{
    const auto at = [](Marcacion m, int anio, int mes, int dia, int hora = 14) {
        m.anio = anio;
        m.mes = mes;
        m.dia = dia;
        m.hora = hora;
        return m;
    };
    struct Case {
        Marcacion record;
        const char* setAside; // its line in the set-aside file, or null: a punch
    };
    const Case cases[] = {
        {zkPunch("123", 7), nullptr},
        {at(zkPunch("124", 8), 2024, 2, 31), "Porteria Norte,X100,2024-02-31 14:08:12,124,1,0,0,1,fecha imposible"},
        {at(zkPunch("125", 9), 2100, 1, 1), "Porteria Norte,X100,2100-01-01 14:09:12,125,1,0,0,1,fecha imposible"},
        {at(zkPunch("126", 10), 2000, 1, 1, 7), "Porteria Norte,X100,2000-01-01 07:10:12,126,1,0,0,1,reloj reiniciado"},
        {at(zkPunch("127", 11, 15, 1), 2000, 1, 31, 23),
         "Porteria Norte,X100,2000-01-31 23:11:12,127,15,1,0,1,reloj reiniciado"},
        {at(zkPunch("128", 12), 2000, 2, 1, 0), nullptr},
        {at(zkPunch("129", 13), 2024, 5, 28, 0),
         "Porteria Norte,X100,2024-05-28 00:13:12,129,1,0,0,1,fecha adelantada"},
        {at(zkPunch("130", 14), 2024, 5, 27, 23), nullptr},
        {at(zkPunch("131", 15), 2031, 7, 1), "Porteria Norte,X100,2031-07-01 14:15:12,131,1,0,0,1,fecha adelantada"},
        {zkPunch(QString("12\x01"
                         "4"),
                 16),
         "Porteria Norte,X100,2024-05-03 14:16:12,0x313201"
         "34,1,0,0,1,codigo ilegible"},
        {zkPunch("", 17), "Porteria Norte,X100,2024-05-03 14:17:12,0x,1,0,0,1,codigo ilegible"},
        {zkPunch("12 3", 18), "Porteria Norte,X100,2024-05-03 14:18:12,0x313220"
                              "33,1,0,0,1,codigo ilegible"},
        {zkPunch(QString::fromLatin1("7\xff"), 19),
         "Porteria Norte,X100,2024-05-03 14:19:12,0x37FF,1,0,0,1,codigo ilegible"},
        {at(zkPunch("1,2", 20), 2000, 1, 2),
         "Porteria Norte,X100,2000-01-02 14:20:12,0x312C32,1,0,0,1,reloj reiniciado"},
        {zkPunch("A-7", 21), nullptr},
    };
    QByteArray setAside;
    int punches = 0;
    for (const Case& c : cases) {
        env.zk.records << c.record;
        if (c.setAside)
            setAside += QByteArray(c.setAside) + "\r\n";
        else
            ++punches;
    }
    const QString summary =
        "Reloj Porteria Norte: 11 marcaciones apartadas (reloj reiniciado 3, fecha imposible 2, fecha adelantada 2, "
        "codigo ilegible 4), %1 nuevas en Marcaciones/2405 apartadas.txt";
    RelojInfo zk = clock();
    EXPECT_EQ(LeeReloj(zk).toStdString(), "Reloj Porteria Norte leido: 4, nuevos: 4");
    EXPECT_EQ(env.view.log.join("\n").toStdString(), summary.arg(11).toStdString());
    EXPECT_EQ(dir.read("/Marcaciones/2405 apartadas.txt").toStdString(), setAside.toStdString());
    EXPECT_EQ(dir.read(kJournal).toStdString(), "2405031407 00000000000123 0 1 Porteria N\r\n"
                                                "0002010012 00000000000128 0 1 Porteria N\r\n"
                                                "2405272314 00000000000130 0 1 Porteria N\r\n"
                                                "2405031421 00000000000A-7 0 1 Porteria N\r\n");
    EXPECT_EQ(crlfCount(dir.read(kPunchFile)), punches);

    // The next reading sets the same records aside again without a second line each.
    env.view.log.clear();
    zk = clock();
    EXPECT_EQ(LeeReloj(zk).toStdString(), "Reloj Porteria Norte leido: 4, nuevos: 0");
    EXPECT_EQ(env.view.log.join("\n").toStdString(), summary.arg(0).toStdString());
    EXPECT_EQ(dir.read("/Marcaciones/2405 apartadas.txt").toStdString(), setAside.toStdString());

    // The FK library hands an impossible date over as no date at all; the
    // codes and modes are those of the punch lines, normalised.
    env.view.log.clear();
    const QDateTime when(QDate(2024, 5, 3), QTime(14, 7, 59), Qt::UTC);
    env.fk.records = {{456, 1, 0, QDateTime(QDate(2024, 2, 31), QTime(8, 0), Qt::UTC)},
                      {457, 1, 0, when},
                      {458, 24, 14, QDateTime(QDate(2000, 1, 1), QTime(0, 3, 1), Qt::UTC)},
                      {459, 1, 0, when.addDays(30)}};
    RelojInfo fk = clock("Bodega", 3);
    EXPECT_EQ(LeeReloj(fk), "Reloj Bodega leido: 1, nuevos: 1");
    EXPECT_EQ(env.view.log.join("\n").toStdString(),
              "Reloj Bodega: 3 marcaciones apartadas (reloj reiniciado 1, fecha imposible 1, "
              "fecha adelantada 1), 3 nuevas en Marcaciones/2405 apartadas.txt");
    EXPECT_EQ(dir.read("/Marcaciones/2405 Bodega.txt"), "2405031407 00000000000457 0 1 Bodega\r\n");
    EXPECT_EQ(dir.read("/Marcaciones/2405 apartadas.txt").toStdString(),
              (setAside
               + "Bodega,6571482520,0000-00-00 00:00:00,456,1,0,0,1,fecha imposible\r\n"
                 "Bodega,6571482520,2000-01-01 00:03:01,458,23,1,0,1,reloj reiniciado\r\n"
                 "Bodega,6571482520,2024-06-02 14:07:59,459,1,0,0,1,fecha adelantada\r\n")
                  .toStdString());
}

// A log of nothing but records to set aside is walked as a log of punches
// is: their lines are written and pending events run every hundred of them,
// and a stop request or the reading's deadline ends the walk there.
TEST_F(LeeRelojTest, ALongRunOfSetAsideRecordsYieldsAndStops)
{
    for (int i = 0; i < 1000; ++i) {
        Marcacion m = zkPunch(QString::number(1000 + i), i % 60);
        m.anio = 2000;
        m.mes = 1;
        m.dia = 1 + i / 60 % 28;
        env.zk.records << m;
    }
    env.view.onProcessEvents = [this] {
        EXPECT_EQ(crlfCount(dir.read("/Marcaciones/2405 apartadas.txt")), 100 * env.view.eventRounds);
        if (env.view.eventRounds == 3)
            support::requestStop();
    };
    RelojInfo r = clock();
    EXPECT_EQ(LeeReloj(r), "Reloj Porteria Norte leido: 0, nuevos: 0");
    support::clearStopRequest();
    EXPECT_EQ(env.view.eventRounds, 3);
    EXPECT_EQ(env.zk.calls.count("nextRecord 0"), 300);
    EXPECT_EQ(crlfCount(dir.read("/Marcaciones/2405 apartadas.txt")), 300);
    EXPECT_EQ(env.view.log.join("\n").toStdString(),
              "Reloj Porteria Norte: 300 marcaciones apartadas (reloj reiniciado 300), 300 nuevas en "
              "Marcaciones/2405 apartadas.txt");
    EXPECT_EQ(env.zk.calls.last(), "disconnect");

    // Every block of a hundred takes the terminal 60 ms, the reading may take 250.
    env.view.log.clear();
    env.zk.calls.clear();
    env.view.onProcessEvents = [] { QThread::msleep(60); };
    QFile ini(dir.path("/krvwin.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[CONFIGURACION]\r\nESPERARELOJ=0.25\r\n");
    ini.close();
    dir.clock().advanceSecs(31 * 86400); // June's files
    r = clock();
    EXPECT_EQ(LeeReloj(r), "Reloj Porteria Norte leido: 0, nuevos: 0");
    const int walked = int(env.zk.calls.count("nextRecord 0"));
    EXPECT_GE(walked, 300);
    EXPECT_LE(walked, 600);
    EXPECT_EQ(walked % 100, 0);
    EXPECT_EQ(crlfCount(dir.read("/Marcaciones/2406 apartadas.txt")), walked);
    EXPECT_EQ(
        env.view.log,
        QStringList({QString("Reloj Porteria Norte: %1 marcaciones apartadas (reloj reiniciado %1), %1 nuevas en "
                             "Marcaciones/2406 apartadas.txt")
                         .arg(walked),
                     "Error leyendo reloj Porteria Norte: se agotó el tiempo de lectura (ESPERARELOJ en krvwin.ini)"}));
    env.view.onProcessEvents = nullptr;
}

TEST_F(LeeRelojTest, UnreachableClockIsDisconnectedWithoutAClose)
{
    env.answering.clear();
    RelojInfo r = clock();
    r.estado = 7;
    EXPECT_EQ(LeeReloj(r), "Reloj Porteria Norte desconectado!");
    EXPECT_EQ(r.estado, 0);
    EXPECT_TRUE(env.zk.calls.isEmpty());
    EXPECT_TRUE(env.view.titles.isEmpty());
}

// Whatever goes wrong part-way, the cycle gets its summary line with what was
// taken so far, an FK terminal is enabled again and the connection closed.
TEST_F(LeeRelojTest, FailuresPartWayStillCloseAndSummarise)
{
    struct Case {
        const char* name;
        int marca;
        // Sets the fault up and gives the activity log expected, newest first.
        std::function<QStringList(LeeRelojTest&)> arrange;
        QString summary;
    };
    const Case cases[] = {
        {"zk walk stops with an error", 0,
         [](LeeRelojTest& t) {
             t.env.zk.failAfter = 2;
             return QStringList{"Error leyendo reloj Porteria Norte: terminal dejo de responder"};
         },
         "Reloj Porteria Norte leido: 2, nuevos: 2"},
        {"zk driver throws part-way", 0,
         [](LeeRelojTest& t) {
             t.env.zk.throwOn = "nextRecord";
             return QStringList{"Error leyendo reloj Porteria Norte: error del controlador ZK"};
         },
         "Reloj Porteria Norte leido: 0, nuevos: 0"},
        {"zk log does not load", 0,
         [](LeeRelojTest& t) {
             t.env.zk.logLoads = false;
             return QStringList{};
         },
         "Reloj Porteria Norte leido: 0, nuevos: 0"},
        {"zk disconnect throws", 0,
         [](LeeRelojTest& t) {
             t.env.zk.throwOn = "disconnect";
             return QStringList{"Error desconectando reloj Porteria Norte: error del controlador ZK"};
         },
         "Reloj Porteria Norte leido: 3, nuevos: 3"},
        {"export path cannot be opened", 0,
         [](LeeRelojTest& t) {
             t.setExport(t.dir.path("/no/such/dir/"));
             const QDate today = t.dir.clock().now().date();
             return QStringList{"Error escribiendo " + t.dir.path("/no/such/dir/") + today.toString("yy")
                                + QLocale::system().monthName(today.month(), QLocale::ShortFormat).toUpper()
                                + ".TXT: no existe la carpeta; las lineas de exportacion esperan en "
                                + t.dir.path("/Marcaciones/exportacion pendiente.txt")};
         },
         "Reloj Porteria Norte leido: 3, nuevos: 3"},
        {"zk punch file cannot be written", 0,
         [](LeeRelojTest& t) {
             QDir().mkpath(t.dir.path(archivoMarcacionesDelMes()));
             return QStringList{"Error escribiendo " + t.dir.path(archivoMarcacionesDelMes()) + ": es una carpeta"};
         },
         "Reloj Porteria Norte leido: 3, nuevos: 0"},
        {"fk punch file cannot be written", 3,
         [](LeeRelojTest& t) {
             QDir().mkpath(t.dir.path(archivoMarcacionesDelMes()));
             return QStringList{"Error escribiendo " + t.dir.path(archivoMarcacionesDelMes()) + ": es una carpeta"};
         },
         "Reloj Porteria Norte leido: 3, nuevos: 0"},
        {"fk read fails", 3,
         [](LeeRelojTest& t) {
             t.env.fk.failAfter = 1;
             return QStringList{};
         },
         "Reloj Porteria Norte leido: 1, nuevos: 1"},
        {"fk driver throws part-way", 3,
         [](LeeRelojTest& t) {
             t.env.fk.throwOn = "getGeneralLogData";
             return QStringList{"Error leyendo reloj Porteria Norte: error del controlador FK"};
         },
         "Reloj Porteria Norte leido: 0, nuevos: 0"},
        {"fk load throws", 3,
         [](LeeRelojTest& t) {
             t.env.fk.throwOn = "loadGeneralLogData";
             return QStringList{"Error leyendo reloj Porteria Norte: error del controlador FK"};
         },
         "Reloj Porteria Norte leido: 0, nuevos: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.view.log.clear();
        env.zk = fakes::FakeZkDriver();
        env.zk.serial = QString("X100");
        env.zk.records = {zkPunch("1", 1), zkPunch("2", 2), zkPunch("3", 3)};
        env.fk = fakes::FakeFkDriver();
        const QDateTime when(QDate(2024, 5, 3), QTime(14, 1));
        env.fk.records = {{1, 1, 0, when}, {2, 1, 0, when.addSecs(60)}, {3, 1, 0, when.addSecs(120)}};
        QFile::remove(dir.path("/krvwin.ini"));
        dir.clock().advanceSecs(31 * 86400); // a month of its own per case
        const QStringList log = c.arrange(*this);

        RelojInfo r = clock("Porteria Norte", c.marca);
        EXPECT_EQ(LeeReloj(r), c.summary);
        EXPECT_EQ(env.view.log, log);
        if (c.marca == 3) {
            EXPECT_TRUE(env.fk.enabled);
            EXPECT_EQ(env.fk.calls.back(), "disconnect 1");
        } else {
            EXPECT_EQ(env.zk.calls.back(), "disconnect");
        }
        EXPECT_EQ(env.view.title, "KRONVIA Lectura de Relojes - Servidor");
        EXPECT_EQ(dir.read(archivoMarcacionesDelMes()).count('\n'), c.summary.section(' ', -1).toInt());
    }
}

// A terminal that goes on giving records for longer than ESPERARELOJ allows
// is left at the deadline with what it gave stored, an FK terminal enabled
// again, and one line that says why.
TEST_F(LeeRelojTest, ReadingThatRunsOutOfTimeEndsWithWhatItStored)
{
    for (const int marca : {0, 3}) {
        SCOPED_TRACE(marca);
        env.view.log.clear();
        env.zk = fakes::FakeZkDriver();
        env.fk = fakes::FakeFkDriver();
        const QDateTime when(QDate(2024, 5, 3), QTime(8, 0));
        for (int i = 0; i < 1000; ++i) {
            env.zk.records << zkPunch(QString::number(i), i % 60);
            env.fk.records << fakes::FkRecord{i, 1, 0, when.addSecs(60 * i)};
        }
        // Every block of a hundred records takes the terminal 60 ms.
        env.view.onProcessEvents = [] { QThread::msleep(60); };
        QFile ini(dir.path("/krvwin.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[CONFIGURACION]\r\nESPERARELOJ=0.25\r\n");
        ini.close();
        dir.clock().advanceSecs(31 * 86400); // a month of its own per make

        RelojInfo r = clock("Porteria Norte", marca);
        const QString summary = LeeReloj(r);
        const QRegularExpressionMatch counts =
            QRegularExpression("^Reloj Porteria Norte leido: (\\d+), nuevos: (\\d+)$").match(summary);
        ASSERT_TRUE(counts.hasMatch()) << summary.toStdString();
        const int leidos = counts.captured(1).toInt();
        EXPECT_GE(leidos, 300);
        EXPECT_LE(leidos, 600);
        EXPECT_EQ(counts.captured(2).toInt(), leidos);
        EXPECT_EQ(env.view.log,
                  QStringList{
                      "Error leyendo reloj Porteria Norte: se agotó el tiempo de lectura (ESPERARELOJ en krvwin.ini)"});
        EXPECT_EQ(dir.read(archivoMarcacionesDelMes()).count('\n'), leidos);
        EXPECT_EQ(marca == 3 ? env.fk.calls.back() : env.zk.calls.back(), marca == 3 ? "disconnect 1" : "disconnect");
        EXPECT_TRUE(env.fk.enabled);
        env.view.onProcessEvents = nullptr;
    }
}

TEST_F(LeeRelojTest, AwkwardClockNamesStayInTheirFolderAndFields)
{
    db.addClock(6, "x", "127.0.0.6", 0, 0, QVariant());
    env.zk.records = {zkPunch("9", 5)};
    const struct {
        QString nombre, journal, line;
    } cases[] = {
        {"../../Bodega", "/Marcaciones/2405 ______Bodega.txt", "../../Bodega,X100,2024,5,3,14,5,9,1,0,0,1"},
        {"Bodega/Sur", "/Marcaciones/2405 Bodega_Sur.txt", "Bodega/Sur,X100,2024,5,3,14,5,9,1,0,0,1"},
        {"Bodega, Sur", "/Marcaciones/2405 Bodega, Sur.txt", "Bodega; Sur,X100,2024,5,3,14,5,9,1,0,0,1"},
        {QString::fromUtf8("Склад"), QString::fromUtf8("/Marcaciones/2405 Склад.txt"),
         "?????,X100,2024,5,3,14,5,9,1,0,0,1"},
    };
    QByteArray expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nombre.toStdString());
        RelojInfo r = clock(c.nombre);
        EXPECT_EQ(LeeReloj(r), "Reloj " + c.nombre + " leido: 1, nuevos: 1");
        EXPECT_TRUE(dir.exists(c.journal));
        expected += c.line.toLatin1() + "\r\n";
    }
    EXPECT_EQ(dir.read(kPunchFile), expected);
    EXPECT_EQ(QDir(dir.path("/Marcaciones")).count(), 2u + 5u);
    EXPECT_FALSE(QFile::exists(dir.path("/Bodega")));

    // A second reading finds every record in its journal, whatever the name holds.
    for (const auto& c : cases) {
        RelojInfo r = clock(c.nombre);
        EXPECT_EQ(LeeReloj(r), "Reloj " + c.nombre + " leido: 1, nuevos: 0");
    }
    EXPECT_EQ(dir.read(kPunchFile), expected);
}

// The three lines each of `records` gives, in order, as the files hold them.
struct Lines {
    QByteArray punch, exported, journal;
};
Lines linesOf(const QList<Marcacion>& records)
{
    Lines l;
    for (const Marcacion& m : records) {
        l.punch +=
            QString("Porteria Norte,X100,2024,5,3,14,%1,%2,1,0,0,1\r\n").arg(m.minuto).arg(m.empleado).toLatin1();
        l.exported +=
            QString("05,24050314%1,0%2,E,Porteria N\r\n").arg(m.minuto, 2, 10, QChar('0')).arg(m.empleado).toLatin1();
        l.journal += QString("24050314%1 0000000000%2 0 1 Porteria N\r\n")
                         .arg(m.minuto, 2, 10, QChar('0'))
                         .arg(m.empleado)
                         .toLatin1();
    }
    return l;
}

// A move of waiting export lines: the two lines the export file held before
// it, the three that wait, and the note a move writes ahead of them.
struct ExportMove {
    QList<Marcacion> records;
    QByteArray before, waiting, note;
};
ExportMove exportMove(const QString& exportPath)
{
    ExportMove m;
    for (int i = 0; i < 5; ++i)
        m.records << zkPunch(QString::number(1000 + i), i);
    m.before = linesOf(m.records.mid(0, 2)).exported;
    m.waiting = linesOf(m.records.mid(2)).exported;
    m.note = "#" + QByteArray::number(m.before.size()) + " " + exportPath.toUtf8() + "\r\n";
    return m;
}

// Lines no reading writes, `bytes` long in all.
QByteArray filler(int bytes)
{
    QByteArray f;
    for (int i = 0; f.size() + 40 < bytes; ++i)
        f += "relleno " + QByteArray::number(i) + "\r\n";
    return f + QByteArray(bytes - f.size() - 2, 'x') + "\r\n";
}

// The punch file or the journal that cannot take a block (the disk is full)
// ends the download: what was stored is counted, nothing of the failed block is journalled nor left
// behind, and the next reading stores every missing punch exactly once,
// without repeating the lines that reached the punch or export file.
TEST_F(LeeRelojTest, FileThatCannotTakeABlockEndsTheDownloadAndTheNextReadingCompletesIt)
{
    QDir(dir.path("")).mkpath("export");
    const QString& exportFile = kExportFile;
    QList<Marcacion> records;
    for (int i = 0; i < 250; ++i)
        records << zkPunch(QString::number(1000 + i), i % 60);
    const Lines all = linesOf(records);
    const Lines firstBlock = linesOf(records.mid(0, 100));
    const struct {
        const char* name;
        QString filled; // the file that is nearly full before the reading
        QString summary;
        Lines stored; // what the files hold after the failed reading
    } cases[] = {
        {"punch file", kPunchFile, "leido: 200, nuevos: 100", firstBlock},
        {"clock journal", kJournal, "leido: 100, nuevos: 0", {firstBlock.punch, firstBlock.exported, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kSpanish, 0);
        for (const QString& f : {kPunchFile, exportFile, kJournal})
            QFile::remove(dir.path(f));
        journal::olvida();
        setExport(dir.path("/export/"));
        // Room for 7000 bytes in the punch file, 3000 in the others (the
        // limit is the same for every file, the database's among them).
        const int limitBytes = 1 << 20;
        const QByteArray before = filler(limitBytes - (c.filled == kPunchFile ? 7000 : 3000));
        dir.append(c.filled, before);
        const auto withFiller = [&](const QString& f, const QByteArray& lines) {
            return (f == c.filled ? before : "") + lines;
        };
        env.view.log.clear();
        env.zk.records = records;

        FileSizeLimit limit(limitBytes);
        RelojInfo r = clock();
        EXPECT_EQ(LeeReloj(r), "Reloj Porteria Norte " + c.summary);
        EXPECT_EQ(env.view.log,
                  QStringList{"Error escribiendo " + dir.path(c.filled) + ": el archivo es demasiado grande"});
        EXPECT_EQ(dir.read(kPunchFile), withFiller(kPunchFile, c.stored.punch));
        EXPECT_EQ(dir.read(exportFile), withFiller(exportFile, c.stored.exported));
        EXPECT_EQ(dir.read(kJournal), withFiller(kJournal, c.stored.journal));
        EXPECT_EQ(env.zk.calls.back(), "disconnect");

        limit.lift();
        env.view.log.clear();
        const int stored = c.summary.section(' ', -1).toInt();
        EXPECT_EQ(LeeReloj(r), "Reloj Porteria Norte leido: 250, nuevos: " + QString::number(250 - stored));
        EXPECT_TRUE(env.view.log.isEmpty()) << env.view.log.join('\n').toStdString();
        EXPECT_EQ(dir.read(kPunchFile), withFiller(kPunchFile, all.punch));
        EXPECT_EQ(dir.read(exportFile), withFiller(exportFile, all.exported));
        EXPECT_EQ(dir.read(kJournal), withFiller(kJournal, all.journal));
    }
}

// An export file that opens but takes no write (here a link to /dev/full)
// holds back neither the punch file nor the journal: every record is stored
// and its export line waits, in order, in the station's pending file. One
// activity-log line a cycle says why, however many clocks meet it. Once the
// export file takes writes, the lines waiting go there first, in their
// order, and new ones after them.
TEST_F(LeeRelojTest, ExportFileThatTakesNoWriteHoldsNothingBackAndGetsItsLinesLater)
{
    ASSERT_EQ(kSpanish, 0);
    QDir(dir.path("")).mkpath("export");
    ASSERT_TRUE(QFile::link("/dev/full", dir.path(kExportFile)));
    setExport(dir.path("/export/"));
    QList<Marcacion> records;
    for (int i = 0; i < 261; ++i)
        records << zkPunch(QString::number(1000 + i), i % 60);
    const QString failing = "Error escribiendo " + dir.path(kExportFile)
                            + ": no queda espacio en el disco; las lineas de exportacion esperan en "
                            + dir.path(kPendingFile);
    RelojInfo porteria = clock();
    RelojInfo bodega = clock("Bodega");

    // A cycle of two clocks, the second with nothing new.
    env.zk.records = records.mid(0, 250);
    EXPECT_EQ(LeeReloj(porteria), "Reloj Porteria Norte leido: 250, nuevos: 250");
    env.zk.records.clear();
    EXPECT_EQ(LeeReloj(bodega), "Reloj Bodega leido: 0, nuevos: 0");
    EXPECT_EQ(env.view.log, QStringList{failing});
    const Lines first = linesOf(records.mid(0, 250));
    EXPECT_EQ(dir.read(kPunchFile), first.punch);
    EXPECT_EQ(dir.read(kJournal), first.journal);
    EXPECT_EQ(dir.read(kPendingFile), first.exported);

    // The next cycle brings ten more.
    env.zk.records = records.mid(0, 260);
    EXPECT_EQ(LeeReloj(porteria), "Reloj Porteria Norte leido: 260, nuevos: 10");
    EXPECT_EQ(env.view.log, (QStringList{failing, failing}));
    const Lines waiting = linesOf(records.mid(0, 260));
    EXPECT_EQ(dir.read(kPunchFile), waiting.punch);
    EXPECT_EQ(dir.read(kPendingFile), waiting.exported);

    // Mended: a reading with nothing new writes what waited.
    ASSERT_TRUE(QFile::remove(dir.path(kExportFile)));
    env.view.log.clear();
    EXPECT_EQ(LeeReloj(porteria), "Reloj Porteria Norte leido: 260, nuevos: 0");
    EXPECT_EQ(env.view.log,
              QStringList{"Lineas de exportacion pendientes escritas en " + dir.path(kExportFile) + ": 260"});
    EXPECT_EQ(dir.read(kExportFile), waiting.exported);
    EXPECT_EQ(dir.read(kPendingFile), "");

    env.view.log.clear();
    env.zk.records = records;
    EXPECT_EQ(LeeReloj(porteria), "Reloj Porteria Norte leido: 261, nuevos: 1");
    EXPECT_TRUE(env.view.log.isEmpty()) << env.view.log.join('\n').toStdString();
    EXPECT_EQ(dir.read(kExportFile), linesOf(records).exported);
    EXPECT_EQ(dir.read(kPendingFile), "");
}

// The lines waiting move to the export file in one write, right after a last
// line that notes the export file's size: a station killed at any point of
// the move, or while it added lines, writes none twice and loses none.
TEST_F(LeeRelojTest, LinesWaitingForTheExportFileSurviveAKillAtAnyPointOfTheirMove)
{
    ASSERT_EQ(kSpanish, 0);
    QDir(dir.path("")).mkpath("export");
    setExport(dir.path("/export/"));
    const auto [records, before, waiting, sizeNoted] = exportMove(dir.path(kExportFile));
    const QByteArray later = linesOf(records.mid(0, 1)).exported;
    const struct {
        const char* name;
        QByteArray pending, exported;
        int written; // lines the reading writes to the export file
    } cases[] = {
        {"killed before the move", waiting, before, 3},
        {"killed once the size was noted", waiting + sizeNoted, before, 3},
        {"killed part way through the write", waiting + sizeNoted, before + waiting.left(40), 3},
        {"killed after the write", waiting + sizeNoted, before + waiting, 0},
        {"killed after the write, a line added since", waiting + sizeNoted + later, before + waiting, 1},
        {"killed while the size was noted", waiting + sizeNoted.left(5), before, 3},
        {"killed while lines were added", waiting + "05,240503140", before, 3},
        {"a size noted with nothing waiting", sizeNoted, before, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dir.path(kPendingFile));
        QFile::remove(dir.path(kExportFile));
        dir.append(kPendingFile, c.pending);
        dir.append(kExportFile, c.exported);
        env.view.log.clear();
        env.zk.records.clear();
        RelojInfo r = clock();
        EXPECT_EQ(LeeReloj(r), "Reloj Porteria Norte leido: 0, nuevos: 0");
        const bool waited = c.pending.startsWith(waiting);
        EXPECT_EQ(dir.read(kExportFile), before + (waited ? waiting : "") + (c.pending.endsWith(later) ? later : ""));
        EXPECT_EQ(dir.read(kPendingFile), "");
        EXPECT_EQ(env.view.log, c.written > 0 ? QStringList{"Lineas de exportacion pendientes escritas en "
                                                            + dir.path(kExportFile) + ": " + QString::number(c.written)}
                                              : QStringList{});
    }
}

// A move a kill cut short left part of its lines in the export file. When
// that part cannot be taken back (here the file is append-only), the lines
// keep waiting: written after it, the first of them would be torn. Once the
// part can be taken back, they move whole.
TEST_F(LeeRelojTest, PartOfACutMoveThatCannotBeTakenBackKeepsTheLinesWaiting)
{
    ASSERT_EQ(kSpanish, 0);
    if (geteuid() != 0)
        GTEST_SKIP() << "making a file append-only needs root";
    QDir(dir.path("")).mkpath("export");
    setExport(dir.path("/export/"));
    const ExportMove move = exportMove(dir.path(kExportFile));
    const QByteArray& before = move.before;
    const QByteArray& waiting = move.waiting;
    const QByteArray pending = waiting + move.note;
    dir.append(kPendingFile, pending);
    dir.append(kExportFile, before + waiting.left(40));
    const auto appendOnly = [&](bool on) {
        return QProcess::execute("chattr", {on ? "+a" : "-a", dir.path(kExportFile)}) == 0;
    };
    if (!appendOnly(true))
        GTEST_SKIP() << "this file system has no append-only files";
    RelojInfo r = clock();

    EXPECT_EQ(LeeReloj(r), "Reloj Porteria Norte leido: 0, nuevos: 0");
    EXPECT_EQ(env.view.log,
              QStringList{"Error escribiendo " + dir.path(kExportFile)
                          + ": permiso denegado; las lineas de exportacion esperan en " + dir.path(kPendingFile)});
    EXPECT_EQ(dir.read(kExportFile), before + waiting.left(40));
    EXPECT_EQ(dir.read(kPendingFile), pending);

    ASSERT_TRUE(appendOnly(false));
    env.view.log.clear();
    EXPECT_EQ(LeeReloj(r), "Reloj Porteria Norte leido: 0, nuevos: 0");
    EXPECT_EQ(env.view.log,
              QStringList{"Lineas de exportacion pendientes escritas en " + dir.path(kExportFile) + ": 3"});
    EXPECT_EQ(dir.read(kExportFile), before + waiting);
    EXPECT_EQ(dir.read(kPendingFile), "");
}

// An export line holds no seconds and no verification mode: a new punch of an
// employee in the minute of one exported by an earlier reading gives the same
// export line, and gets it all the same. A line a killed run left in the
// export file is still left out with the punch line of its record.
TEST_F(LeeRelojTest, NewPunchInTheMinuteOfOneExportedEarlierGetsItsExportLine)
{
    ASSERT_EQ(kSpanish, 0);
    QDir(dir.path("")).mkpath("export");
    setExport(dir.path("/export/"));
    const Marcacion first = zkPunch("123", 7, 1);
    const Marcacion second = zkPunch("123", 7, 15);
    const QByteArray exportLine = "05,2405031407,00123,E,Porteria N\r\n";
    RelojInfo r = clock();

    env.zk.records = {first};
    EXPECT_EQ(LeeReloj(r), "Reloj Porteria Norte leido: 1, nuevos: 1");
    env.zk.records = {first, second};
    EXPECT_EQ(LeeReloj(r), "Reloj Porteria Norte leido: 2, nuevos: 1");
    EXPECT_EQ(dir.read(kPunchFile), "Porteria Norte,X100,2024,5,3,14,7,123,1,0,0,1\r\n"
                                    "Porteria Norte,X100,2024,5,3,14,7,123,15,0,0,1\r\n");
    EXPECT_EQ(dir.read(kJournal), "2405031407 00000000000123 0 1 Porteria N\r\n"
                                  "2405031407 00000000000123 0 15 Porteria N\r\n");
    EXPECT_EQ(dir.read(kExportFile), exportLine + exportLine);

    // A third punch in that minute, whose lines a killed run wrote to the
    // punch and export files but not to the journal.
    const Marcacion third = zkPunch("123", 7, 4);
    dir.append(kPunchFile, "Porteria Norte,X100,2024,5,3,14,7,123,4,0,0,1\r\n");
    dir.append(kExportFile, exportLine);
    env.zk.records = {first, second, third};
    EXPECT_EQ(LeeReloj(r), "Reloj Porteria Norte leido: 3, nuevos: 1");
    EXPECT_EQ(dir.read(kExportFile), exportLine + exportLine + exportLine);
    EXPECT_EQ(dir.read(kJournal).count('\n'), 3);
}

// A station killed between the writes of a block leaves punch lines that are
// not journalled; the next reading journals them without writing them again.
// Lines at the end of the file that the reading would not write as its first
// new records are no reason to leave anything out.
TEST_F(LeeRelojTest, PunchLinesLeftUnjournalledByAKillAreNotWrittenAgain)
{
    QList<Marcacion> records;
    for (int i = 0; i < 5; ++i)
        records << zkPunch(QString::number(1000 + i), i);
    const Lines all = linesOf(records);
    const Lines two = linesOf(records.mid(0, 2));
    const Lines three = linesOf(records.mid(0, 3));
    const QByteArray otherClock = "Bodega,B7,2024,5,3,14,0,1000,1,0,0,1\r\n";
    const struct {
        const char* name;
        QByteArray punchBefore, journalBefore, punchAfter;
    } cases[] = {
        {"killed after the punch lines", three.punch, two.journal, all.punch},
        {"killed before any journal line", three.punch, {}, all.punch},
        {"another clock wrote after it", three.punch + otherClock, two.journal,
         three.punch + otherClock + linesOf(records.mid(3)).punch},
        {"a torn last line", two.punch + "Porteria Norte,X100,2024,5", two.journal,
         two.punch + "Porteria Norte,X100,2024,5\r\n" + linesOf(records.mid(2)).punch},
        {"lines the records would not write first",
         linesOf(records.mid(1, 2)).punch,
         {},
         linesOf(records.mid(1, 2)).punch + all.punch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dir.path(kPunchFile));
        QFile::remove(dir.path(kJournal));
        journal::olvida();
        dir.append(kPunchFile, c.punchBefore);
        dir.append(kJournal, c.journalBefore);
        env.zk.records = records;
        RelojInfo r = clock();
        const int journalled = int(c.journalBefore.count('\n'));
        EXPECT_EQ(LeeReloj(r), "Reloj Porteria Norte leido: 5, nuevos: " + QString::number(5 - journalled));
        EXPECT_EQ(dir.read(kPunchFile), c.punchAfter);
        EXPECT_EQ(dir.read(kJournal), all.journal);
    }
}

// A steady reading passes over the records the last one met at the same
// places without forming their lines; it must store exactly what a reading
// that asks the journal for every record stores, whatever changed between
// the two: a record at its place, or the journal behind the station's back.
TEST_F(LeeRelojTest, ARecordMetByTheLastReadingIsPassedOverOnlyWhileItsLineIsInTheJournal)
{
    // Codes of every length up to nine bytes, and a longer one.
    QList<Marcacion> records;
    for (const char* code :
         {"7", "12", "123", "1234", "12345", "123456", "1234567", "12345678", "123456789", "12345678901234"})
        records << zkPunch(code, int(records.size()));
    const int last = int(records.size()) - 1;
    const auto journalOf = [](const QList<Marcacion>& rs) {
        QByteArray j;
        for (const Marcacion& m : rs)
            j += lineaJournal(m, "Porteria Norte").toLatin1() + "\r\n";
        return j;
    };
    const QByteArray all = journalOf(records);
    const auto rewrite = [&](const QByteArray& bytes) {
        QFile f(dir.path(kJournal));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write(bytes), bytes.size());
        // Written a minute after the reading, as an administrator would.
        ASSERT_TRUE(f.setFileTime(f.fileTime(QFileDevice::FileModificationTime).addSecs(60),
                                  QFileDevice::FileModificationTime));
    };
    using Records = QList<Marcacion>;
    struct Case {
        QString name;
        std::function<void(Records&)> change;
        QList<int> nuevos; // the records the reading after the change stores
    };
    QList<int> every;
    for (int i = 0; i <= last; ++i)
        every << i;
    QList<Case> cases = {
        {"nothing", [](Records&) {}, {}},
        {"only a second differs", [](Records& r) { r[2].segundo = 59; }, {}},
        {"the minute differs", [](Records& r) { r[2].minuto = 30; }, {2}},
        {"the day differs", [](Records& r) { r[2].dia = 4; }, {2}},
        {"the verification differs", [](Records& r) { r[2].verificacion = 101; }, {2}},
        {"the mode differs", [](Records& r) { r[2].entradaSalida = 1; }, {2}},
        {"the journal lost its last line",
         [&](Records&) { QFile(dir.path(kJournal)).resize(all.size() - journalOf({records[last]}).size()); },
         {last}},
        {"the journal was edited in place",
         [&](Records&) { rewrite(QByteArray(all).replace("00000000001234", "00000000001294")); },
         {3}},
        {"the journal was replaced by another clock's",
         [&](Records&) {
             QFile::remove(dir.path(kJournal));
             dir.append(kJournal, QByteArray(all).replace("Porteria N", "Porteria S"));
         },
         every},
    };
    // A code that differs in its first byte or its last, whatever its length.
    for (int i = 0; i <= last; ++i)
        for (const bool first : {true, false})
            cases.append(
                {"the code of " + records[i].empleado + " differs in its " + (first ? "first" : "last") + " byte",
                 [i, first](Records& r) {
                     QString& code = r[i].empleado;
                     const qsizetype at = first ? 0 : code.size() - 1;
                     code[at] = code[at] == u'9' ? u'0' : QChar(code[at].unicode() + 1);
                 },
                 {i}});
    const QString leido = "Reloj Porteria Norte leido: " + QString::number(records.size()) + ", nuevos: ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QFile::remove(dir.path(kPunchFile));
        QFile::remove(dir.path(kJournal));
        journal::olvida();
        env.zk.records = records;
        RelojInfo r = clock();
        EXPECT_EQ(LeeReloj(r), leido + QString::number(records.size()));
        EXPECT_EQ(LeeReloj(r), leido + "0");
        EXPECT_EQ(dir.read(kJournal), all);

        Records changed = records;
        c.change(changed);
        env.zk.records = changed;
        const QByteArray before = dir.read(kJournal);
        Records stored;
        for (int i : c.nuevos)
            stored << changed[i];
        EXPECT_EQ(LeeReloj(r), leido + QString::number(stored.size()));
        EXPECT_EQ(dir.read(kJournal), before + journalOf(stored));
        // The reading after it stores nothing more.
        EXPECT_EQ(LeeReloj(r), leido + "0");
        EXPECT_EQ(dir.read(kJournal), before + journalOf(stored));
    }
}

TEST_F(LeeRelojTest, MissingFolderStoresNothingAndSaysSo)
{
    QDir(dir.path("/Marcaciones")).removeRecursively();
    env.zk.records = {zkPunch("1", 1), zkPunch("2", 2)};
    RelojInfo r = clock();
    EXPECT_EQ(LeeReloj(r), "Reloj Porteria Norte leido: 2, nuevos: 0");
    EXPECT_EQ(env.view.log, QStringList{"Error escribiendo " + dir.path(kPunchFile) + ": no existe la carpeta"});
    EXPECT_FALSE(dir.exists("/Marcaciones"));
}

} // namespace

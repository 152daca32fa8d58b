// The punch download over the real ZK client against a simulated terminal.
#include <cstdlib>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include "clocks/Conexion.h"
#include "clocks/LeeReloj.h"
#include "platform/zk/ZkClient.h"
#include "support/Clock.h"
#include "tests/clocks/fakes/FakeEnvironment.h"
#include "tests/clocks/fakes/RelojesDatabase.h"
#include "tests/clocks/punch_fakes/ProgramDir.h"
#include "tests/platform/zk/SimTerminal.h"

using namespace Reloj;

namespace {

// Runs before main, so the locale is in the environment before a test starts; setenv returns 0 on
// success, which the first test asserts.
const int kSpanish = setenv("LC_ALL", "es_ES.UTF-8", 1);
constexpr int kBlock = 41;

// GoogleTest builds a new fixture for each test, so the program directory starts without the files
// an earlier test wrote.
class LeeRelojZkTest : public ::testing::Test {
protected:
    // Points the environment at the fixture's client and returns the summary line of one reading.
    // A test may call it again, and the directory keeps its files in between. The id 5 comes back
    // as the "05" that opens the export lines.
    QString read(SimTerminal& terminal)
    {
        env.answering << terminal.address();
        Environment& e = environment();
        e.zk = &client;
        RelojInfo r;
        r.id = 5;
        r.idempresa = 1;
        r.nombre = "Porteria Norte";
        r.ip = terminal.address();
        r.marca = 0;
        return LeeReloj(r);
    }

    fakes::FakeEnvironment env;
    fakes::RelojesDatabase db;
    // The fixed date names the files: the punch of 30 April 2024 still goes to the 2405 files,
    // because the month comes from this clock and not from the punch.
    punch_fakes::ProgramDir dir{QDateTime(QDate(2024, 5, 20), QTime(9, 30))};
    zk::ZkClient client{1000, 2000};
};

TEST_F(LeeRelojZkTest, PunchesReachTheThreeFilesByteForByte)
{
    ASSERT_EQ(kSpanish, 0);
    SimTerminal terminal(kBlock,
                         {"--serial", "X100", "--log", KRV_SOURCE_DIR "/tests/clocks/punch_fakes/porteria.log"});
    ASSERT_TRUE(terminal.ok());
    // The ini has to be written and closed before the reading. Its value is a prefix, not a
    // folder: "exp" becomes the start of exp24MAY.TXT.
    QFile ini(dir.path("/krvwin.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[CONFIGURACION]\r\nARCHIVOEXP=" + QFile::encodeName(dir.path("/Marcaciones/exp")) + "\r\n");
    ini.close();

    EXPECT_EQ(read(terminal), "Reloj Porteria Norte leido: 4, nuevos: 3");
    // The name is cut to ten characters. The third punch has verification 101, so its mode reads 1
    // here while the next file keeps 0.
    EXPECT_EQ(dir.read("/Marcaciones/2405 Porteria Norte.txt"), "2405031407 00000000000123 0 1 Porteria N\r\n"
                                                                "2405031408 000000000000A7 1 15 Porteria N\r\n"
                                                                "2404302359 123456789012345 1 101 Porteria N\r\n");
    EXPECT_EQ(dir.read("/Marcaciones/2405.txt"), "Porteria Norte,X100,2024,5,3,14,7,123,1,0,0,1\r\n"
                                                 "Porteria Norte,X100,2024,5,3,14,8,A7,15,1,3,1\r\n"
                                                 "Porteria Norte,X100,2024,4,30,23,59,123456789012345,101,0,0,1\r\n");
    EXPECT_EQ(dir.read("/Marcaciones/exp24MAY.TXT"), "05,2405031407,00123,E,Porteria N\r\n"
                                                     "05,2405031408,000A7,S,Porteria N\r\n"
                                                     "05,2404302359,123456789012345,E,Porteria N\r\n");

    // The terminal offers the same four punches again; none counts as new, so the file must not
    // change by a byte.
    const QByteArray punches = dir.read("/Marcaciones/2405.txt");
    EXPECT_EQ(read(terminal), "Reloj Porteria Norte leido: 4, nuevos: 0");
    EXPECT_EQ(dir.read("/Marcaciones/2405.txt"), punches);
}

// A terminal that drops the connection part-way: the cycle gets its summary
// and one log line, and what was read until then is in the punch file.
TEST_F(LeeRelojZkTest, TerminalDroppingOutPartWayStillGivesTheSummary)
{
    // The terminal gets the fixture's fixed time, since ProgramDir has already installed its
    // clock.
    SimTerminal terminal(
        kBlock, QStringList{"--generate", "5000", "--seed", "3", "--until", "2024-05-19", "--close-after", "2000"}
                    + clockAt(support::clock().now()));
    ASSERT_TRUE(terminal.ok());
    const QString summary = read(terminal);

    const QRegularExpressionMatch counts =
        QRegularExpression("^Reloj Porteria Norte leido: (\\d+), nuevos: (\\d+)$").match(summary);
    ASSERT_TRUE(counts.hasMatch()) << summary.toStdString();
    // From here on this count hides the fixture's read().
    const int read = counts.captured(1).toInt();
    EXPECT_GT(read, 0);
    EXPECT_LE(read, 2000);
    EXPECT_EQ(env.view.log.size(), 1);
    EXPECT_TRUE(env.view.log.value(0).startsWith("Error leyendo reloj Porteria Norte: "))
        << env.view.log.value(0).toStdString();
    // Each new punch is one line, so the line ends must equal the second number of the summary.
    EXPECT_EQ(dir.read("/Marcaciones/2405.txt").count('\n'), counts.captured(2).toInt());
    EXPECT_EQ(env.view.title, "KRONVIA Lectura de Relojes - Servidor");

    // The terminal serves the next reading.
    EXPECT_TRUE(client.connectNet(terminal.address(), 4370));
    client.disconnect();
}

} // namespace

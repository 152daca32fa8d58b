// What a reading does with the terminal itself besides the download: its
// clock compared with the station's (and set with AJUSTAHORA=1), and the
// communication key of krvwin.ini handed to the ZK driver.
#include <gtest/gtest.h>
#include "clocks/Conexion.h"
#include "clocks/LeeReloj.h"
#include "clocks/TerminalClock.h"
#include "tests/clocks/fakes/FakeEnvironment.h"
#include "tests/clocks/fakes/RelojesDatabase.h"
#include "tests/clocks/punch_fakes/ProgramDir.h"

using namespace Reloj;

namespace {

const QString kIp = "127.0.0.5";
const QString kSummary = "Reloj Porteria Norte leido: 0, nuevos: 0";

// Reads one clock against fake terminals, a real SQLite table and a program directory of its own.
// The address must be in env.answering, or the probe reports a timeout.
class TerminalTest : public ::testing::Test {
protected:
    TerminalTest()
    {
        env.answering << kIp;
        db.addClock(5, "Porteria Norte", kIp, 0, 0, QVariant());
    }
    // Opening with WriteOnly empties the file first, so no setting survives from an earlier case.
    // The file is closed on return, before the reading needs it.
    void settings(const QByteArray& lines)
    {
        QFile ini(dir.path("/krvwin.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[CONFIGURACION]\r\n" + lines);
    }
    // The same reloj is used for each call in a test, so a desfase left by an earlier reading is
    // still there when LeeReloj starts.
    QString read(int marca)
    {
        reloj.id = 5;
        reloj.nombre = "Porteria Norte";
        reloj.ip = kIp;
        reloj.marca = marca;
        return LeeReloj(reloj);
    }

    fakes::FakeEnvironment env;
    fakes::RelojesDatabase db;
    // The 700 ms must not count: the fakes keep whole seconds, and a clock that gets set is
    // expected to receive 09:30:15.
    punch_fakes::ProgramDir dir{QDateTime(QDate(2024, 5, 20), QTime(9, 30, 15, 700))};
    RelojInfo reloj;
};

TEST(DescribeDrift, NamesTheDirectionAndTheSize)
{
    // No drift counts as ahead. Larger units appear only when reached, but the smaller ones then
    // stay even at zero, as in 1 h 0 min 0 s.
    EXPECT_EQ(describeDrift(0), "adelantada 0 s");
    EXPECT_EQ(describeDrift(45), "adelantada 45 s");
    EXPECT_EQ(describeDrift(-121), "atrasada 2 min 1 s");
    EXPECT_EQ(describeDrift(3600), "adelantada 1 h 0 min 0 s");
    EXPECT_EQ(describeDrift(-(3 * 86400 + 7 * 60 + 5)), "atrasada 3 d 0 h 7 min 5 s");
}

struct DriftCase {
    const char* name;
    int marca;
    qint64 offset;      // terminal minus station, seconds
    const char* ajusta; // AJUSTAHORA, or nullptr when absent
    QStringList log;    // activity-log lines of the reading (the summary is the cycle's)
    bool set;           // the terminal's clock was set to the station's
};

// The limit depends on AJUSTAHORA. Without it, or with 0, a drift of 120 s is silent and 121 s is
// logged. With 1 the limit drops to 60 s: 60 is left alone, while -61 is corrected and logged. The
// sign does not matter for the limit.
TEST_F(TerminalTest, ClockDriftIsLoggedAndSetOnlyWhenAsked)
{
    const QString p = "Reloj Porteria Norte: hora del reloj ";
    const DriftCase cases[] = {
        {"zk on time", 0, 0, nullptr, {}, false},
        {"zk two minutes exactly", 0, 120, nullptr, {}, false},
        {"zk ahead", 0, 121, nullptr, {p + "adelantada 2 min 1 s"}, false},
        {"fk behind", 3, -3725, nullptr, {p + "atrasada 1 h 2 min 5 s"}, false},
        {"zk ahead, adjusting off", 0, 400, "0", {p + "adelantada 6 min 40 s"}, false},
        {"zk one minute exactly, adjusting", 0, 60, "1", {}, false},
        {"zk just over a minute, adjusting",
         0,
         -61,
         "1",
         {p + "ajustada a la del servidor (estaba atrasada 1 min 1 s)"},
         true},
        {"fk far behind, adjusting",
         3,
         -86400 * 40,
         "1",
         {p + "ajustada a la del servidor (estaba atrasada 40 d 0 h 0 min 0 s)"},
         true},
    };
    for (const DriftCase& c : cases) {
        SCOPED_TRACE(c.name);
        env.view.log.clear();
        env.zk.calls.clear();
        env.fk.calls.clear();
        env.zk.clockOffset = env.fk.clockOffset = c.offset;
        settings(c.ajusta ? QByteArray("AJUSTAHORA=") + c.ajusta + "\r\n" : QByteArray());

        EXPECT_EQ(read(c.marca), kSummary);
        EXPECT_EQ(env.view.log, c.log);
        // The drift kept is the one measured before any correction, so it stays -61 even when the
        // terminal has just been set.
        EXPECT_EQ(reloj.desfase, std::optional<qint64>(c.offset));
        const QStringList& calls = c.marca == 0 ? env.zk.calls : env.fk.calls;
        const QString set = c.marca == 0 ? "setDeviceTime 0 2024-05-20 09:30:15"
                                         : "setDeviceTime 1 2024-05-20 09:30:15";
        EXPECT_EQ(calls.contains(set), c.set) << calls.join(", ").toStdString();
        // The fake works out its offset again from the time it is given, so 0 proves that the
        // station's time arrived.
        EXPECT_EQ((c.marca == 0 ? env.zk.clockOffset : env.fk.clockOffset), c.set ? 0 : c.offset);
    }
}

TEST_F(TerminalTest, TerminalThatDoesNotTellItsTimeIsReadAsUsual)
{
    settings("AJUSTAHORA=1\r\n");
    // The fake's clockOffset is empty by default, so getDeviceTime fails. The old 500 must be
    // cleared, not shown as a current drift.
    reloj.desfase = 500; // from an earlier reading
    EXPECT_EQ(read(0), kSummary);
    EXPECT_EQ(env.view.log, QStringList{});
    EXPECT_FALSE(reloj.desfase.has_value());
    EXPECT_FALSE(env.zk.calls.join(' ').contains("setDeviceTime"));
}

TEST_F(TerminalTest, ClockThatCannotBeSetIsSaidSo)
{
    settings("AJUSTAHORA=1\r\n");
    // Above the 60 s limit, so setting is tried. The driver's error text ends the log line, and
    // the reading still finishes with its usual summary.
    env.zk.clockOffset = 300;
    env.zk.clockSettable = false;
    EXPECT_EQ(read(0), kSummary);
    EXPECT_EQ(env.view.log, QStringList({"Reloj Porteria Norte: hora del reloj adelantada 5 min 0 s, "
                                         "no se pudo ajustar: el terminal no aceptó la hora"}));
    EXPECT_EQ(reloj.desfase, std::optional<qint64>(300));
}

TEST_F(TerminalTest, UnreachableTerminalHasNoDrift)
{
    // With no address answering, the probe gives 11010 and the drift of the earlier reading has to
    // go.
    env.answering.clear();
    reloj.desfase = 500;
    EXPECT_EQ(read(0), "Reloj Porteria Norte desconectado!");
    EXPECT_FALSE(reloj.desfase.has_value());
}

TEST_F(TerminalTest, CommKeyComesFromTheSettings)
{
    const struct {
        QByteArray line;
        std::optional<quint32> key;
    } cases[] = {
        {"", std::nullopt},
        {"CLAVEZK=\r\n", std::nullopt},
        {"CLAVEZK= 4321 \r\n", 4321u},
        {"CLAVEZK=999999\r\n", 999999u},
        {"CLAVEZK=12ab\r\n", std::nullopt},
        {"CLAVEZK=-5\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        settings(c.line);
        // A key left over from before. Where no key is expected, it shows that the reading cleared
        // the driver's key instead of leaving it untouched.
        env.zk.commKey = 77u;
        read(0);
        EXPECT_EQ(env.zk.commKey, c.key);
    }
}

} // namespace

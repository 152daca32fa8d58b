/*
 * Connects and disconnects one clock of marca 3 and compares the places where the outcome shows:
 * the clock's row in RELOJES, SerialReloj, the simulator's status file and the view's log. SetUp
 * plants old values, so a test can tell a field that was left alone from one that was rewritten.
 * Changes to the simulator's settings come before connect().
 */
#include <gtest/gtest.h>

#include "clocks/Conexion.h"
#include "platform/fk/FkLibraryDriver.h"
#include "support/Clock.h"
#include "tests/clocks/fakes/FakeEnvironment.h"
#include "tests/clocks/fakes/RelojesDatabase.h"
#include "tests/platform/fk/FkSimulator.h"

using namespace Reloj;
using Row = fakes::RelojesDatabase::Row;

namespace {

// ConectaReloj and DesconectaReloj of an FK clock through the library driver
// and the simulator library.
class FkConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        support::setClock(&clock_);
        environment().fk = &driver_;
        env_.answering << FkSimulator::kIp;
        db_.addClock(1, "Porteria", FkSimulator::kIp, 3, 0, "2404011200");
        // A failed connection must leave this value standing; a successful one replaces it.
        SerialReloj = "ANTERIOR";
    }
    void TearDown() override
    {
        // The clock is handed over by address and dies with the fixture, so it is detached here
        // first.
        support::setClock(nullptr);
        SerialReloj.clear();
    }
    bool connect()
    {
        QString ip = FkSimulator::kIp;
        return ConectaReloj(ip, 3);
    }

    support::FixedClock clock_{QDateTime(QDate(2024, 5, 3), QTime(14, 7, 0))};
    fakes::RelojesDatabase db_;
    FkSimulator sim_;
    fakes::FakeEnvironment env_;
    platform::FkLibraryDriver driver_;
};

TEST_F(FkConnection, TerminalThatAnswers)
{
    ASSERT_TRUE(connect());
    // The stamp is yyMMddhhmm of the fixed clock: 2024-05-03 14:07 gives 2405031407.
    EXPECT_EQ(db_.clock(1), (Row{"1", "2405031407"}));
    EXPECT_EQ(SerialReloj, "6571482520");
    EXPECT_EQ(sim_.status(), "connected=1\nenabled=1\n");

    DesconectaReloj(1, 3);
    EXPECT_EQ(sim_.status(), "connected=0\nenabled=1\n");
    EXPECT_EQ(env_.view.title, "KRONVIA Lectura de Relojes - Servidor");
    EXPECT_TRUE(env_.view.log.isEmpty());
}

TEST_F(FkConnection, ProductTextWithoutLeadingDigitGivesSerialZero)
{
    sim_.configure("FK623 serie 88");
    ASSERT_TRUE(connect());
    // The serial is the number the product text begins with. This one begins with a letter, so the
    // later 623 and 88 are not picked up.
    EXPECT_EQ(SerialReloj, "0");
    DesconectaReloj(1, 3);
}

TEST_F(FkConnection, TerminalThatIsNotThere)
{
    // With no section for the address the library still loads but finds no terminal: the flag
    // drops to 0 and the old stamp stays.
    sim_.write("fksim.ini", "");
    EXPECT_FALSE(connect());
    EXPECT_EQ(db_.clock(1), (Row{"0", "2404011200"}));
    EXPECT_EQ(SerialReloj, "ANTERIOR");
}

TEST_F(FkConnection, MissingLibraryIsLoggedAndLeavesTheTableAlone)
{
    // The flag starts at 1 so that a 0, which an absent terminal would leave, could be noticed.
    BD::AbreConsulta("UPDATE RELOJES SET LECTURA = 1");
    sim_.useLibrary(sim_.path("libFKmissing.so"));
    EXPECT_FALSE(connect());
    ASSERT_EQ(env_.view.log.size(), 2);
    EXPECT_EQ(env_.view.log[0], "Error conectando a 127.0.0.21");
    EXPECT_TRUE(
        env_.view.log[1].startsWith("No se puede cargar la biblioteca FK " + sim_.path("libFKmissing.so") + ": "))
        << env_.view.log[1].toStdString();
    EXPECT_EQ(db_.clock(1), (Row{"1", "2404011200"}));
    EXPECT_EQ(SerialReloj, "ANTERIOR");
}

} // namespace

/*
 * Runs LeeReloj on one clock whose punches come from the simulator's text log, then checks the
 * summary it returns, the month's punch file, the RELOJES row and the terminal's final state. The
 * log must be written before download() is called. Simulator settings and punch files share one
 * program directory, which the fixture owns.
 */
#include <gtest/gtest.h>

#include "clocks/LeeReloj.h"
#include "platform/fk/FkLibraryDriver.h"
#include "tests/clocks/fakes/FakeEnvironment.h"
#include "tests/clocks/fakes/RelojesDatabase.h"
#include "tests/clocks/punch_fakes/ProgramDir.h"
#include "tests/platform/fk/FkSimulator.h"

using namespace Reloj;

namespace {

// Downloads of an FK clock through the library driver and the simulator
// library: what lands in the punch file and how the terminal is left.
class FkDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment().fk = &driver_;
        env_.answering << FkSimulator::kIp;
        db_.addClock(4, "Porteria Norte", FkSimulator::kIp, 3, 0, "2404011200");
    }
    QString download()
    {
        RelojInfo reloj;
        reloj.id = 4;
        reloj.idempresa = 1;
        reloj.nombre = "Porteria Norte";
        reloj.ip = FkSimulator::kIp;
        reloj.marca = 3;
        return LeeReloj(reloj);
    }

    punch_fakes::ProgramDir program_{QDateTime(QDate(2024, 5, 20), QTime(9, 30))};
    fakes::RelojesDatabase db_;
    // Takes its directory from program_, which therefore has to be declared before it.
    FkSimulator sim_{program_.path("")};
    fakes::FakeEnvironment env_;
    platform::FkLibraryDriver driver_;
};

TEST_F(FkDownload, PunchesReachThePunchFileAndTheTerminalIsReleased)
{
    // The first two punches differ only in their seconds, and the punch file keeps minutes, so the
    // second counts as read but not as new: 3 read, 2 new.
    sim_.write("punches.txt", "123,2024-05-03 14:07:10,24,14\n"
                              "123,2024-05-03 14:07:50,24,14\n"
                              "9,2024-04-30 23:59:00,101,0\n");
    EXPECT_EQ(download(), "Reloj Porteria Norte leido: 3, nuevos: 2");
    // The raw pair 24,14 is stored as 23,1 and 101,0 as 10,0. The April punch goes into the 2405
    // file too, so a punch's own month does not choose the file.
    EXPECT_EQ(program_.read("/Marcaciones/2405.txt"), "Porteria Norte,6571482520,2024,5,3,14,7,123,23,1,0,1\r\n"
                                                      "Porteria Norte,6571482520,2024,4,30,23,59,9,10,0,0,1\r\n");
    EXPECT_EQ(sim_.status(), "connected=0\nenabled=1\n");
    EXPECT_EQ(db_.clock(4), (fakes::RelojesDatabase::Row{"1", "2405200930"}));
}

TEST_F(FkDownload, BrokenLogStillReleasesTheTerminal)
{
    // The walk stops at the unreadable second line: punch 123 is kept, and 124 after it is not
    // reached.
    sim_.write("punches.txt", "123,2024-05-03 14:07:10,1,0\nnot a punch\n124,2024-05-03 14:08:00,1,0\n");
    EXPECT_EQ(download(), "Reloj Porteria Norte leido: 1, nuevos: 1");
    EXPECT_EQ(program_.read("/Marcaciones/2405.txt"), "Porteria Norte,6571482520,2024,5,3,14,7,123,1,0,0,1\r\n");
    EXPECT_EQ(sim_.status(), "connected=0\nenabled=1\n");
}

} // namespace

/*
 * Calls the driver directly and compares its results with what the simulator was told to serve. A
 * session runs connectNet, loadGeneralLogData, getGeneralLogData until it gives no more records,
 * then disconnect, with enableDevice around the reading where the lock matters. A library that
 * cannot be used shows as a DriverError, while a terminal that refuses or a broken record shows in
 * the returned number.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <QFile>
#include "clocks/DriverError.h"
#include "platform/fk/FkLibraryDriver.h"
#include "tests/platform/fk/FkSimulator.h"

using platform::FkLibraryDriver;

namespace {

// The members stand in the order the expected lists are written in: employee, verify, inOut, when.
// Equality compares all four.
struct Punch {
    int employee, verify, inOut;
    QDateTime when;
    bool operator==(const Punch&) const = default;
};

// Used in failure messages. It prints the fields in the order of punches.txt, with the time
// second, not in member order.
std::ostream& operator<<(std::ostream& os, const Punch& p)
{
    return os << p.employee << "," << p.when.toString("yyyy-MM-dd hh:mm:ss").toStdString() << "," << p.verify << ","
              << p.inOut;
}

QDateTime at(int y, int mo, int d, int h, int mi, int s)
{
    // UTC keeps 02:30:05 on 2024-03-31 a valid time; in zones that change to summer time that
    // night, this local hour does not exist.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Reads the loaded log to its end; the last result tells how the walk ended.
QList<Punch> walk(FkLibraryDriver& fk, int& last)
{
    QList<Punch> punches;
    Punch p{};
    // Above zero means p was filled, zero is the end of the log and below zero an error. The punch
    // is appended only after a good result, so a failed read adds nothing.
    while ((last = fk.getGeneralLogData(1, p.employee, p.verify, p.inOut, p.when)) > 0)
        punches << p;
    return punches;
}

TEST(FkLibraryDriver, SessionWithTheSimulator)
{
    FkSimulator sim;
    // A relative LIBFK is taken from the program directory.
    QDir(sim.path("")).mkpath("fk");
    ASSERT_TRUE(QFile::copy(FKSIM_LIBRARY, sim.path("fk/libfksim.so")));
    sim.useLibrary("fk/libfksim.so");
    // The blank line and the # line give no punch, and the fifth field of the last record is
    // ignored, so five lines yield three punches in file order.
    sim.write("punches.txt", "1001,2024-05-03 07:58:12,1,0\r\n"
                             "\r\n"
                             "# kept by the terminal since March\r\n"
                             "42,2024-05-03 12:30:00,24,14\r\n"
                             "7,2024-03-31 02:30:05,101,1,0\r\n");
    FkLibraryDriver fk;

    ASSERT_EQ(fk.connectNet(1, FkSimulator::kIp, 5005, 5000, 0, 0), 1);
    EXPECT_EQ(sim.status(), "connected=1\nenabled=1\n");

    // The buffer goes in as 256 spaces of room and comes back cut to the 17 characters of the
    // product text.
    QByteArray buffer(256, ' ');
    fk.getProductData(1, 1, buffer);
    EXPECT_EQ(buffer, "6571482520 FK-SIM");

    fk.enableDevice(1, false);
    EXPECT_EQ(sim.status(), "connected=1\nenabled=0\n");
    fk.loadGeneralLogData(1, 0);
    // Starts at 1 so that the 0 expected below has to come from the walk.
    int last = 1;
    EXPECT_EQ(walk(fk, last), (QList<Punch>{{1001, 1, 0, at(2024, 5, 3, 7, 58, 12)},
                                            {42, 24, 14, at(2024, 5, 3, 12, 30, 0)},
                                            {7, 101, 1, at(2024, 3, 31, 2, 30, 5)}}));
    EXPECT_EQ(last, 0);

    // Loading again starts from the first record.
    fk.loadGeneralLogData(1, 0);
    EXPECT_EQ(walk(fk, last).size(), 3);

    fk.enableDevice(1, true);
    fk.disconnect(1);
    EXPECT_EQ(sim.status(), "connected=0\nenabled=1\n");
}

TEST(FkLibraryDriver, BrokenRecordEndsTheWalkWithAnError)
{
    FkSimulator sim;
    // The second record's time, 25:61, cannot be read. The walk returns only punch 1001 and ends
    // below zero, without going on to the good record 1003.
    sim.write("punches.txt",
              "1001,2024-05-03 07:58:12,1,0\r\n1002,2024-05-03 25:61,1,0\r\n1003,2024-05-03 08:00:00,1,0\r\n");
    FkLibraryDriver fk;
    ASSERT_GT(fk.connectNet(1, FkSimulator::kIp, 5005, 5000, 0, 0), 0);
    fk.loadGeneralLogData(1, 0);
    int last = 0;
    EXPECT_EQ(walk(fk, last).size(), 1);
    EXPECT_LT(last, 0);
    fk.disconnect(1);
}

TEST(FkLibraryDriver, TerminalRefusesWhatItDoesNotServe)
{
    FkSimulator sim;
    sim.configure("1", "port=5010\n");
    FkLibraryDriver fk;
    EXPECT_LE(fk.connectNet(1, "127.0.0.22", 5010, 5000, 0, 0), 0);     // no terminal there
    EXPECT_LE(fk.connectNet(1, FkSimulator::kIp, 5005, 5000, 0, 0), 0); // wrong port
    // The same driver object connects after two refusals, so a failed attempt does not spoil it.
    EXPECT_EQ(fk.connectNet(1, FkSimulator::kIp, 5010, 5000, 0, 0), 1);
    fk.disconnect(1);
}

TEST(FkLibraryDriver, LockedTerminalStaysLockedAcrossConnections)
{
    FkSimulator sim;
    {
        // This driver is destroyed before the next one connects, so the enabled=0 seen later is
        // not state held in the object. Disconnecting does not unlock; only enableDevice with true
        // does.
        FkLibraryDriver fk;
        ASSERT_GT(fk.connectNet(1, FkSimulator::kIp, 5005, 5000, 0, 0), 0);
        fk.enableDevice(1, false);
        fk.disconnect(1);
    }
    FkLibraryDriver fk;
    ASSERT_GT(fk.connectNet(1, FkSimulator::kIp, 5005, 5000, 0, 0), 0);
    EXPECT_EQ(sim.status(), "connected=1\nenabled=0\n");
    fk.enableDevice(1, true);
    fk.disconnect(1);
    EXPECT_EQ(sim.status(), "connected=0\nenabled=1\n");
}

QString qtCoreLibrary()
{
    Dl_info info{};
    // Finds the file that holds a Qt function: a real library that loads but lacks the FK
    // functions, which takes the test past the loading step to the symbol lookup.
    dladdr(reinterpret_cast<void*>(&qVersion), &info);
    return QString::fromLocal8Bit(info.dli_fname);
}

TEST(FkLibraryDriver, LibraryThatCannotBeLoadedFailsEveryCall)
{
    struct Case {
        const char* name;
        QString libfk;
        QString description; // its beginning
    } cases[] = {
        {"not configured", "", "No hay biblioteca FK configurada (LIBFK en krvwin.ini)"},
        {"missing file", "/nonexistent/libfk.so", "No se puede cargar la biblioteca FK /nonexistent/libfk.so: "},
        {"not an FK library", qtCoreLibrary(),
         "La biblioteca FK " + qtCoreLibrary() + " no tiene la función FK_ConnectNet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FkSimulator sim;
        sim.useLibrary(c.libfk);
        FkLibraryDriver fk;
        // Turns the outcome of a call into text. "(no error)" begins like none of the expected
        // descriptions, so a call that fails to throw fails the test.
        const auto description = [&](const std::function<void()>& call) {
            try {
                call();
            } catch (const Reloj::DriverError& e) {
                return e.description();
            }
            return QString("(no error)");
        };
        // Only the beginning is compared, because the missing-file message continues after its
        // colon with text the test does not fix. The second call runs only when the expectation
        // fails, to show the full message.
        EXPECT_TRUE(
            description([&] { fk.connectNet(1, FkSimulator::kIp, 5005, 5000, 0, 0); }).startsWith(c.description))
            << description([&] { fk.connectNet(1, FkSimulator::kIp, 5005, 5000, 0, 0); }).toStdString();
        int e = 0, v = 0, io = 0;
        QDateTime t;
        // Reading and disconnecting report the same cause although no connection was made, so the
        // failure is not limited to connectNet.
        EXPECT_TRUE(description([&] { fk.getGeneralLogData(1, e, v, io, t); }).startsWith(c.description));
        EXPECT_TRUE(description([&] { fk.disconnect(1); }).startsWith(c.description));

        // Once the setting names a library, the same driver uses it.
        sim.useLibrary(FKSIM_LIBRARY);
        // The driver has already failed three times here, so success shows that it looks at LIBFK
        // again instead of remembering the failure.
        EXPECT_EQ(fk.connectNet(1, FkSimulator::kIp, 5005, 5000, 0, 0), 1);
        fk.disconnect(1);
    }
}

} // namespace

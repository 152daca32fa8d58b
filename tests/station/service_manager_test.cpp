/*
 * Follows the service notifications from start to stop through a socket named in NOTIFY_SOCKET.
 * The environment must be set before ready(), and the watchdog is fed only while events are
 * processed.
 */
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "NotifySocket.h"
#include "StationFixture.h"
#include "station/CycleReport.h"
#include "station/ServiceManager.h"

using namespace stationtest;

namespace {

TEST(ServiceManager, ReadinessStatusWatchdogAndStopReachTheNotifySocket)
{
    ensureApp();
    NotifySocket manager;
    ASSERT_TRUE(manager.ok());
    qputenv("NOTIFY_SOCKET", manager.path().toUtf8());
    // In microseconds: 200 ms, so a feed is due about every 100 ms.
    qputenv("WATCHDOG_USEC", "200000");
    qputenv("WATCHDOG_PID", QByteArray::number(::getpid()));

    QObject owner;
    station::service::ready(&owner);
    EXPECT_EQ(manager.next(2000), QByteArray("READY=1"));

    // Fed from the event loop, twice per watchdog period.
    QElapsedTimer waited;
    waited.start();
    QByteArray fed;
    // Turns the event loop and polls the socket by turns, giving up after 5 s.
    while (fed.isEmpty() && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        fed = manager.next(10);
    }
    EXPECT_EQ(fed, QByteArray("WATCHDOG=1"));

    station::CycleReport report;
    report.fin = QDateTime(QDate(2024, 5, 3), QTime(14, 10, 40));
    // Two of the three entries keep conectado unset, hence "2 desconectados".
    report.relojes.resize(3);
    report.relojes[0].conectado = true;
    station::service::status(station::statusLine(report));
    EXPECT_EQ(manager.next(2000), QByteArray("STATUS=Ultima lectura 14:10: 3 relojes, 1 leidos, 2 desconectados"));
    station::service::stopping();
    EXPECT_EQ(manager.next(2000), QByteArray("STOPPING=1"));

    // Later tests in this process must not inherit these.
    qunsetenv("NOTIFY_SOCKET");
    qunsetenv("WATCHDOG_USEC");
    qunsetenv("WATCHDOG_PID");
}

} // namespace

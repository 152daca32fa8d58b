// A request under way when the program is asked to end. Its own program:
// once the application is told to exit, no later wait of the process runs.
#include <QCoreApplication>
#include <QJsonArray>
#include <QTimer>
#include <gtest/gtest.h>
#include "tests/cloud/CloudFixture.h"

using namespace nubetest;

namespace {

class TransporteFin : public NubeTest {
protected:
    TransporteFin() : NubeTest(QDateTime(QDate(2024, 12, 5), QTime(8, 5))) {}
};

TEST_F(TransporteFin, AWaitCutShortByTheEndOfTheProgramIsNoAnswer)
{
    NubeSim sim({{"faults", QJsonArray{QJsonObject{{"function", "sede.up"}, {"mode", "slow"}, {"ms", 3000}}}}});
    sesion(sim);
    ASSERT_TRUE(sync.conectado);

    QTimer::singleShot(200, [] { QCoreApplication::exit(0); });
    // An unfinished reply must not read as an empty page, which would count as accepted.
    EXPECT_EQ(sync.cloudrequest("sede.up", {{"codigo", "1"}}), "error");
    EXPECT_FALSE(sync.conectado);
}

} // namespace

// A stop request (SIGTERM, SIGINT, the confirmed exit) during a cycle ends it
// at the next record, line or clock, with what was written whole.
#include <QDir>
#include <gtest/gtest.h>

#include "StationFixture.h"
#include "clocks/JournalIndex.h"
#include "database/BD.h"
#include "database/Schema.h"
#include "support/Clock.h"
#include "support/StopRequest.h"
#include "tests/clocks/fakes/FakeFkDriver.h"

using namespace stationtest;

namespace {

// The window, with a hook into the points where it lets events run.
class Window : public station::Main {
public:
    using Main::Main;
    std::function<void(int round)> onEvents;
    void processEvents() override
    {
        Main::processEvents();
        if (onEvents)
            onEvents(++rounds_);
    }
private:
    int rounds_ = 0;
};

// An FK terminal that raises the stop request while it hands out record `stopAt`.
class StoppingFk : public fakes::FakeFkDriver {
public:
    int stopAt = -1;
    int handed = 0;
    int getGeneralLogData(int handle, int& employee, int& verify, int& inOut, QDateTime& when) override
    {
        const int r = FakeFkDriver::getGeneralLogData(handle, employee, verify, inOut, when);
        if (r > 0 && ++handed == stopAt)
            support::requestStop();
        return r;
    }
};

QList<fakes::FkRecord> records(int n)
{
    QList<fakes::FkRecord> out;
    for (int i = 0; i < n; ++i)
        out.append({1000 + i, 1, 0, QDateTime(QDate(2024, 5, 3), QTime(8, 0)).addSecs(60 * i)});
    return out;
}

int crlfLines(const QByteArray& bytes)
{
    return int(bytes.count("\r\n"));
}

class Stop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        support::clearStopRequest();
        qputenv("KRONVIA_PROGRAM_DIR", dir.path().toUtf8());
        QDir(dir.path()).mkdir(QStringLiteral("Marcaciones"));
        Reloj::journal::olvida();
        support::setClock(&clock);
        QString error;
        ASSERT_TRUE(BD::crearEsquema(path(QStringLiteral("base.mdb")), &error)) << error.toStdString();
        ASSERT_TRUE(BD::ConectaBD(path(QStringLiteral("base.mdb"))));
        window = std::make_unique<Window>(prompts, [this] { ++ended; });
        window->setCloudStep([this] { cloud = true; });
        Reloj::Environment& env = Reloj::environment();
        env.view = window.get();
        env.fk = &fk;
        env.ping = [](const QString& ip) { return ip == QLatin1String("127.0.0.99") ? 1 : 0; };
    }
    void TearDown() override
    {
        window.reset();
        Reloj::environment() = Reloj::Environment{};
        support::setClock(nullptr);
        support::clearStopRequest();
        Reloj::journal::olvida();
    }
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    QByteArray file(const QString& name) const { return readBytes(path(name)); }
    int rows() const
    {
        return BD::AbreConsulta(QStringLiteral("select count(*) as n from REGTBL")).value(QStringLiteral("n")).toInt();
    }

    QTemporaryDir dir;
    support::FixedClock clock{QDateTime(QDate(2024, 5, 14), QTime(10, 7, 30))};
    FakePrompts prompts;
    StoppingFk fk;
    std::unique_ptr<Window> window;
    int ended = 0;
    bool cloud = false;
};

TEST_F(Stop, DuringADownloadTheClockEndsAtTheNextRecordAndNothingElseRuns)
{
    writeBytes(path(QStringLiteral("relojes.txt")), "1,1,Bodega,127.0.0.3,3\r\n2,1,Patio,127.0.0.4,3\r\n");
    fk.records = records(300);
    fk.stopAt = 150;

    window->TProcess_Timer();

    EXPECT_EQ(logLines(*window), (QStringList{QStringLiteral("Reloj Bodega leido: 150, nuevos: 150"),
                                              QStringLiteral("Conectando con reloj: Bodega")}));
    // Every record taken is in the punch file and the journal, once; the
    // terminal is usable again.
    EXPECT_EQ(crlfLines(file(QStringLiteral("Marcaciones/2405.txt"))), 150);
    EXPECT_EQ(crlfLines(file(QStringLiteral("Marcaciones/2405 Bodega.txt"))), 150);
    EXPECT_TRUE(fk.enabled);
    EXPECT_FALSE(fk.connected);
    EXPECT_EQ(fk.calls.filter(QStringLiteral("connectNet")).size(), 1);
    // No import, no cloud step; the program ends once the cycle is left.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Marcaciones/2405 loglocal.txt"))));
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(cloud);
    EXPECT_EQ(ended, 1);
}

TEST_F(Stop, DuringTheImportEveryJournalledLineHasItsRow)
{
    writeBytes(path(QStringLiteral("relojes.txt")), "1,1,Lejos,127.0.0.99,3\r\n");
    QByteArray punches;
    for (int i = 0; i < 350; ++i)
        punches +=
            QStringLiteral("Sur,S1,2024,5,3,%1,%2,%3,1,0,0,1\r\n").arg(8 + i / 60).arg(i % 60).arg(500 + i).toLatin1();
    writeBytes(path(QStringLiteral("Marcaciones/2405.txt")), punches);
    // Round 1 follows the clock, round 2 comes after the import's first hundred lines.
    window->onEvents = [](int round) {
        if (round == 2)
            support::requestStop();
    };

    window->TProcess_Timer();

    const QByteArray journal = file(QStringLiteral("Marcaciones/2405 loglocal.txt"));
    EXPECT_EQ(crlfLines(journal), 100);
    EXPECT_TRUE(punches.startsWith(journal));
    EXPECT_EQ(rows(), 100);
    EXPECT_FALSE(cloud);
    EXPECT_EQ(ended, 1);
}

TEST_F(Stop, ConfirmedExitDuringADownloadWaitsForTheNextRecord)
{
    writeBytes(path(QStringLiteral("relojes.txt")), "1,1,Bodega,127.0.0.3,3\r\n");
    fk.records = records(300);
    prompts.answer = true;
    int endedAtExit = -1;
    window->onEvents = [&](int round) {
        if (round == 1) { // record 100 of the download
            window->close();
            endedAtExit = ended;
        }
    };

    window->TProcess_Timer();

    EXPECT_EQ(prompts.questions, QStringList{QString::fromUtf8(station::Main::kPreguntaSalir)});
    EXPECT_EQ(endedAtExit, 0);
    EXPECT_EQ(logLines(*window).first(), QStringLiteral("Reloj Bodega leido: 100, nuevos: 100"));
    EXPECT_EQ(crlfLines(file(QStringLiteral("Marcaciones/2405.txt"))), 100);
    EXPECT_TRUE(fk.enabled);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(ended, 1);
}

TEST_F(Stop, DuringTheCloudStepTheProgramEndsAtItsNextWait)
{
    writeBytes(path(QStringLiteral("relojes.txt")), "1,1,Lejos,127.0.0.99,3\r\n");
    int endedInCloud = -1;
    // The cloud step's waits let events run; a stop there ends the program
    // at once, since nothing is half-written while a request is awaited.
    window->setCloudStep([&] {
        window->endWhenSafe();
        endedInCloud = ended;
    });

    window->TProcess_Timer();

    EXPECT_EQ(endedInCloud, 1);
}

TEST_F(Stop, BetweenCyclesTheProgramEndsAtOnce)
{
    window->endWhenSafe();
    EXPECT_EQ(ended, 1);
}

} // namespace

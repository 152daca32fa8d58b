/*
 * Checks how a clock is connected and disconnected according to its make code, and what that
 * leaves in the clocks table, SerialReloj, the LEDs, the log and the title. The Conexion tests run
 * on each database backend with fake drivers and a fake probe that record their calls; the
 * ConexionLoopback tests use the real probe and ZK client against a simulator. The clock source,
 * the environment and SerialReloj are shared by the whole process, so the fixtures set them before
 * each test and withdraw the clock and the serial afterwards. The last test checks the parsing of
 * the FK serial alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include "clocks/Conexion.h"
#include "platform/icmp/HacePing.h"
#include "platform/zk/ZkClient.h"
#include "support/Clock.h"
#include "support/StopRequest.h"
#include "tests/clocks/fakes/FakeEnvironment.h"
#include "tests/clocks/fakes/RelojesDatabase.h"
#include "tests/database/SyncCounter.h"
#include "tests/platform/zk/SimTerminal.h"

using namespace Reloj;
using fakes::FakeEnvironment;
using fakes::RelojesDatabase;
using Row = RelojesDatabase::Row;

namespace {

const QString kIp = "127.0.0.5";
const QString kOtherIp = "127.0.0.6";
const Row kBefore{"1", "2404011200"};
// A failed attempt lowers the status to 0 but keeps the old time, which therefore still tells when
// the clock was last reached.
const Row kFailed{"0", "2404011200"};
const Row kConnected{"1", "2405031407"}; // 14:07 on 3 May 2024

// Run once per database backend: the station's statements must do the same on each.
class Conexion : public testdb::DatabaseTest {
protected:
    void SetUp() override
    {
        testdb::DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The fixture's own member is installed by pointer, so TearDown has to withdraw it before
        // the fixture is destroyed.
        support::setClock(&clock_);
        clocks_ = std::make_unique<RelojesDatabase>(db());
        // Two clocks share one address; a third has its own.
        clocks_->addClock(1, "Entrada", kIp, 0, 1, "2404011200");
        // Same address but another make code than clock 1: both rows must change together,
        // whichever make the connection was asked for.
        clocks_->addClock(2, "Entrada bis", kIp, 3, 1, "2404011200");
        clocks_->addClock(3, "Bodega", kOtherIp, 0, 1, "2404011200");
        reset();
    }
    void TearDown() override
    {
        // Released before the base TearDown, because it was built on that class's database.
        clocks_.reset();
        support::setClock(nullptr);
        SerialReloj.clear();
        testdb::DatabaseTest::TearDown();
    }
    // Puts back a known state between the cases of one test, which share a database. The marker in
    // SerialReloj shows whether an attempt wrote a serial or left the earlier one.
    void reset()
    {
        SerialReloj = "ANTERIOR";
        clocks_->setAll(kBefore);
    }
    // Clock 3 has its own address and must keep its row whatever happens to the other two.
    void expectRows(const Row& sharedIp)
    {
        EXPECT_EQ(clocks_->clock(1), sharedIp);
        EXPECT_EQ(clocks_->clock(2), sharedIp);
        EXPECT_EQ(clocks_->clock(3), kBefore);
    }

    // Works on its own copy of the address, so the constants the tests pass are not themselves
    // handed to ConectaReloj.
    static bool connect(QString ip, const QVariant& marca) { return ConectaReloj(ip, marca); }

    // The 42 seconds are dropped, not rounded: 14:07:42 is stored as 1407.
    support::FixedClock clock_{QDateTime(QDate(2024, 5, 3), QTime(14, 7, 42))};
    std::unique_ptr<RelojesDatabase> clocks_;
};

using Arrange = std::function<void(FakeEnvironment&)>;
const Arrange nothing = [](FakeEnvironment&) {};

const QStringList kZkConnect{"connectNet 127.0.0.5:4370"};
// A successful connection is followed by one request for the serial; a refused one stops after the
// first call.
const QStringList kZkSession{"connectNet 127.0.0.5:4370", "readSerial 0"};
const QStringList kFkConnect{"connectNet 1 127.0.0.5:5005 5000 0 0"};
const QStringList kFkSession{"connectNet 1 127.0.0.5:5005 5000 0 0", "getProductData 1 1"};
// Red is shown when the attempt begins and green is added only once the terminal has accepted, so
// a failure leaves red alone.
const QList<int> kTried{kRojo};
const QList<int> kOpened{kRojo, kVerde};

TEST_P(Conexion, OutcomeOfEachMakeAndAnswer)
{
    struct Case {
        const char* name;
        // The code may come as a number, a text or null. Padded text and 3.0 must still select FK,
        // while an empty, null or non-numeric code must not turn into 0, which would select ZK.
        QVariant marca;
        Arrange arrange;
        bool connected;
        Row row; // both clocks at the address afterwards
        // The marker "ANTERIOR" means no serial was stored, an empty text that the terminal
        // connected without telling one, and "0" that the product text had no leading number.
        QString serial;
        QStringList calls; // what the terminal was asked
        QList<int> leds;
    } cases[] = {
        {"zk answers", 0, nothing, true, kConnected, "ZK0001", kZkSession, kOpened},
        {"zk as numeric text", "0", nothing, true, kConnected, "ZK0001", kZkSession, kOpened},
        {"zk that does not tell its serial", 0, [](auto& e) { e.zk.serial.reset(); }, true, kConnected, "", kZkSession,
         kOpened},
        {"zk refuses", 0, [](auto& e) { e.zk.accepts = false; }, false, kFailed, "ANTERIOR", kZkConnect, kTried},
        {"no terminal at the address", 0, [](auto& e) { e.answering.clear(); }, false, kFailed, "ANTERIOR", {}, kTried},
        {"address that cannot be probed",
         3,
         [](auto& e) { e.pingStatus[kIp] = -1; },
         false,
         kFailed,
         "ANTERIOR",
         {},
         kTried},
        {"fk answers", 3, nothing, true, kConnected, "6571482520", kFkSession, kOpened},
        {"fk as padded text", " 3 ", nothing, true, kConnected, "6571482520", kFkSession, kOpened},
        {"fk as a real number", 3.0, nothing, true, kConnected, "6571482520", kFkSession, kOpened},
        {"fk product text without a leading digit", 3, [](auto& e) { e.fk.product = "FK-6571482520"; }, true,
         kConnected, "0", kFkSession, kOpened},
        {"fk refuses", 3, [](auto& e) { e.fk.connectResult = 0; }, false, kFailed, "ANTERIOR", kFkConnect, kTried},
        {"fk fails to connect", 3, [](auto& e) { e.fk.connectResult = -2; }, false, kFailed, "ANTERIOR", kFkConnect,
         kTried},
        {"make code 2", 2, nothing, false, kFailed, "ANTERIOR", {}, kTried},
        {"make code as text 2", "2", nothing, false, kFailed, "ANTERIOR", {}, kTried},
        {"empty make code", "", nothing, false, kFailed, "ANTERIOR", {}, kTried},
        {"null make code", QVariant(), nothing, false, kFailed, "ANTERIOR", {}, kTried},
        {"make code that is not a number", "ZK", nothing, false, kFailed, "ANTERIOR", {}, kTried},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        FakeEnvironment env;
        // The address answers by default; arrange runs afterwards so that a case can take this
        // back.
        env.answering << kIp;
        c.arrange(env);

        EXPECT_EQ(connect(kIp, c.marca), c.connected);
        expectRows(c.row);
        EXPECT_EQ(SerialReloj, c.serial);
        // The calls of both drivers are added together, so a call to the wrong make's driver also
        // breaks the comparison.
        EXPECT_EQ(env.zk.calls + env.fk.calls, c.calls);
        // Exactly one probe, even for a make code no driver serves.
        EXPECT_EQ(env.pinged, QStringList{kIp});
        EXPECT_EQ(env.view.leds, c.leds);
        // A refusal or a silent address is an ordinary outcome and is not logged, unlike the
        // exceptions of the test below.
        EXPECT_TRUE(env.view.log.isEmpty());
    }
}

TEST_P(Conexion, MakeCodeDefaultsToZk)
{
    FakeEnvironment env;
    env.answering << kIp;
    QString ip = kIp;
    EXPECT_TRUE(ConectaReloj(ip));
    EXPECT_EQ(env.zk.calls, kZkSession);
}

// An exception from a driver or the probe ends in a false result and two log lines, the address
// and the exception's text. The rows keep their status, whereas a plain refusal sets it to 0.
TEST_P(Conexion, UnexpectedErrorIsLoggedAndLeavesTheTableAlone)
{
    struct Case {
        const char* name;
        QVariant marca;
        Arrange arrange;
        QString description;
        QStringList calls; // an error after the connection opened closes it
    } cases[] = {
        {"zk connection throws", 0, [](auto& e) { e.zk.throwOn = "connectNet"; }, "error del controlador ZK",
         kZkConnect},
        {"zk serial throws", 0, [](auto& e) { e.zk.throwOn = "readSerial"; }, "error del controlador ZK",
         kZkSession + QStringList{"disconnect"}},
        {"fk library missing", 3,
         [](auto& e) {
             e.fk.throwOn = "connectNet";
             e.fk.throwText = "No se puede cargar la biblioteca FK";
         },
         "No se puede cargar la biblioteca FK", kFkConnect},
        {"fk product data throws", 3, [](auto& e) { e.fk.throwOn = "getProductData"; }, "error del controlador FK",
         kFkSession + QStringList{"disconnect 1"}},
        {"no probe installed",
         0,
         [](auto& e) {
             // Works only after FakeEnvironment has been built, as it removes the probe installed
             // there.
             Reloj::environment().ping = nullptr;
             e.pinged.clear();
         },
         "No hay sonda de red configurada",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        FakeEnvironment env;
        env.answering << kIp;
        c.arrange(env);

        EXPECT_FALSE(connect(kIp, c.marca));
        EXPECT_EQ(env.view.log, (QStringList{"Error conectando a 127.0.0.5", c.description}));
        expectRows(kBefore);
        // Holds even when the serial request itself throws, after the connection has opened.
        EXPECT_EQ(SerialReloj, "ANTERIOR");
        EXPECT_EQ(env.zk.calls + env.fk.calls, c.calls);
    }
}

// A connection cut short by the station's stop (SIGTERM while the terminal
// is waited for) says nothing of the terminal: its row keeps what the last
// reading left.
TEST_P(Conexion, ConnectionCutShortByAStopLeavesTheTableAlone)
{
    FakeEnvironment env;
    env.answering << kIp;
    env.zk.accepts = false;
    // The refusal alone would store kFailed, as the first test shows; the pending stop is what
    // must keep the rows unchanged.
    support::requestStop();
    EXPECT_FALSE(connect(kIp, 0));
    // The flag belongs to the process and would reach later tests. The check above is an EXPECT,
    // so this line runs even when it fails.
    support::clearStopRequest();
    expectRows(kBefore);
}

TEST_P(Conexion, AddressIsMatchedAsAValueOnly)
{
    FakeEnvironment env;
    // Pasted into the statement's text, this would match the rows of all three clocks. Bound as a
    // value it equals no stored address, so the connection succeeds and no row changes.
    const QString crafted = "x' OR IP <> 'x";
    env.answering << crafted;
    EXPECT_TRUE(connect(crafted, 0));
    expectRows(kBefore);
}

// The clock's status is a row the next cycle writes again: on the embedded
// database its commit does not wait for the disk, and every commit after it does.
TEST_P(Conexion, TheStatusRowLeavesTheDiskAlone)
{
    if (testdb::isServer(GetParam()))
        GTEST_SKIP() << "a server commits as it always does";
    const testdb::SyncCounter counter;
    BD::CierraBD();
    ASSERT_TRUE(BD::ConectaBD(db().textoConexion()));
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "connected" : "not connected");
        reset();
        FakeEnvironment env;
        if (answers)
            env.answering << kIp;
        // Read after reset, whose own writes may reach the disk and must not be counted.
        const int before = counter.syncs();
        EXPECT_EQ(connect(kIp, 0), answers);
        EXPECT_EQ(counter.syncs(), before);
        expectRows(answers ? kConnected : kFailed);
        // 2 is SQLite's FULL level: the connection must be back at it once the status row is
        // written, so that later commits wait for the disk again.
        EXPECT_EQ(BD::PrimerValor("PRAGMA synchronous"), "2");
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, Conexion, ::testing::ValuesIn(testdb::allBackends()), testdb::backendName);

// Closing needs no database.
TEST(Desconexion, RestoresTitleAndClosesTheMakesDriver)
{
    // Make code 2 and a null code belong to no driver: nothing is closed, but the title is
    // restored all the same.
    struct Case {
        QVariant marca;
        QStringList calls;
    } cases[] = {{0, {"disconnect"}}, {"0", {"disconnect"}}, {3, {"disconnect 1"}}, {2, {}}, {QVariant(), {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marca.toString().toStdString());
        FakeEnvironment env;
        // A caption with counts in it, so the check below fails if the title is left as it was.
        env.view.setCaption("Reloj Entrada - Leido: 100, Nuevos: 4");
        DesconectaReloj(1, c.marca);
        EXPECT_EQ(env.view.title, "KRONVIA Lectura de Relojes - Servidor");
        EXPECT_EQ(env.zk.calls + env.fk.calls, c.calls);
    }
}

TEST_P(Conexion, EndOfTheProgramLeavesTheOpenTerminalUsable)
{
    FakeEnvironment env;
    env.answering << kIp;
    QString ip = kIp;
    ASSERT_TRUE(ConectaReloj(ip, 3));
    env.fk.enableDevice(1, false); // a download under way
    // Forgets the connection's calls so that only those of the closing are compared.
    env.fk.calls.clear();
    CierraConexionAbierta();
    EXPECT_TRUE(env.fk.enabled);
    // The order matters: the terminal was disabled for the download and can be enabled again only
    // while the connection is still open.
    EXPECT_EQ(env.fk.calls, (QStringList{"enableDevice 1 1", "disconnect 1"}));

    // Nothing is open once the connection was closed the ordinary way.
    ASSERT_TRUE(ConectaReloj(ip, 0));
    DesconectaReloj(1, 0);
    env.zk.calls.clear();
    env.fk.calls.clear();
    // Neither the ZK connection just closed nor the FK one closed earlier may be closed a second
    // time.
    CierraConexionAbierta();
    EXPECT_TRUE(env.zk.calls.isEmpty());
    EXPECT_TRUE(env.fk.calls.isEmpty());
}

// Unlike ConectaReloj, which logs a driver's exception and answers false, DesconectaReloj lets it
// through; the title must be restored even so.
TEST(Desconexion, DriverErrorsReachTheCaller)
{
    FakeEnvironment env;
    env.fk.throwOn = "disconnect";
    EXPECT_THROW(DesconectaReloj(1, 3), DriverError);
    EXPECT_EQ(env.view.title, "KRONVIA Lectura de Relojes - Servidor");
}

// Real terminals on loopback: the ICMP probe, and the ZK client against the
// terminal simulator, each terminal on its own address. CTest runs every test
// in a process of its own, so each test owns a block 127.77.<block>.0/24.
class ConexionLoopback : public ::testing::Test {
protected:
    static constexpr int kExit = 1001;

    void SetUp() override
    {
        support::setClock(&clock_);
        // env_ is already built at this point, so these assignments replace its fake probe and ZK
        // driver with the real ones; the FK driver stays fake.
        environment().ping = platform::HacePing;
        environment().zk = &client_;
        SerialReloj = "ANTERIOR";
    }
    void TearDown() override
    {
        support::setClock(nullptr);
        SerialReloj.clear();
    }

    support::FixedClock clock_{QDateTime(QDate(2024, 5, 3), QTime(14, 7, 5))};
    RelojesDatabase db_;
    FakeEnvironment env_;
    zk::ZkClient client_{2000, 2000};
};

TEST_F(ConexionLoopback, TerminalThatAnswers)
{
    SimTerminal terminal(40, {"--serial", "SIM-4040", "--generate", "3", "--seed", "4"});
    ASSERT_TRUE(terminal.ok());
    db_.addClock(1, "Entrada", terminal.address(), 0, 0, "2404011200");

    QString ip = terminal.address();
    ASSERT_TRUE(ConectaReloj(ip, 0));
    EXPECT_EQ(SerialReloj, "SIM-4040");
    EXPECT_EQ(db_.clock(1), kConnected);
    EXPECT_EQ(env_.view.leds, kOpened);

    DesconectaReloj(1, 0);
    const QList<int> seen = terminal.commandsSeen();
    // Must stop the test when it fails, because last() may not be called on an empty list.
    ASSERT_FALSE(seen.isEmpty());
    // The terminal was told of the end, rather than just losing its connection.
    EXPECT_EQ(seen.last(), kExit);
    EXPECT_EQ(env_.view.title, "KRONVIA Lectura de Relojes - Servidor");
}

TEST_F(ConexionLoopback, TerminalThatCannotBeReadIsMarkedUnread)
{
    SimTerminal terminal(41, {"--serial", "SIM-4041", "--generate", "3", "--seed", "4"});
    ASSERT_TRUE(terminal.ok());
    // The first three cases fail on the address, before or while connecting; the last has a live
    // terminal and fails on its make code alone.
    struct Case {
        const char* name;
        QString ip;
        QVariant marca;
    } cases[] = {
        {"no terminal listens", "127.77.41.250", 0},
        {"host name", "reloj-porteria", 0},
        {"broadcast address", "255.255.255.255", 0},
        {"make code 2 at a live terminal", terminal.address(), 2},
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a clock of its own with status 1, so the 0 expected below can only come
        // from this attempt.
        db_.addClock(++id, "Entrada", c.ip, c.marca, 1, "2404011200");
        QString ip = c.ip;
        EXPECT_FALSE(ConectaReloj(ip, c.marca));
        EXPECT_EQ(db_.clock(id), kFailed);
        EXPECT_EQ(SerialReloj, "ANTERIOR");
    }
    // The simulator was reachable throughout, yet make code 2 must not send it a single command.
    EXPECT_TRUE(terminal.commandsSeen().isEmpty());
    EXPECT_TRUE(env_.view.log.isEmpty());
}

// Leading spaces are skipped and the longest numeric beginning is taken as a number, so "00042-B"
// gives 42 and "12.5.3" gives 12.5. An exponent without digits is ignored, a tab is not skipped,
// and a text with no number gives 0. Up to 15 digits are written in full; the 16 digits of
// 1234567890123456 are rounded to 15 and take the exponent form.
TEST(FkSerial, LeadingNumberOfTheProductText)
{
    struct Case {
        QByteArray product;
        QString serial;
    } cases[] = {
        {"6571482520", "6571482520"},
        {"   6571482520 FK623   ", "6571482520"},
        {"00042-B", "42"},
        {"123456789012345", "123456789012345"},
        {"1234567890123456", "1.23456789012346E+15"},
        {"12345678901234567890 X", "1.23456789012346E+19"},
        {"12.5.3", "12.5"},
        {"-7 test", "-7"},
        {"+8", "8"},
        {"1E3 ", "1000"},
        {"12E", "12"},
        {"12e+x", "12"},
        {"FK-123", "0"},
        {".", "0"},
        {"-", "0"},
        {"", "0"},
        {QByteArray(256, ' '), "0"},
        {"\t123", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fkSerial(c.product), c.serial) << c.product.constData();
}

} // namespace

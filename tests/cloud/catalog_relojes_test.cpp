// The clocks member: the serial from the table, or read from the terminal
// itself (zksim terminals on their own loopback addresses) when the table has
// none; a terminal that cannot be reached leaves its clock unsent.
#include "clocks/Environment.h"
#include "cloud/CatalogosRelojes.h"
#include "platform/icmp/HacePing.h"
#include "platform/zk/ZkClient.h"
#include "tests/clocks/fakes/FakeStationView.h"
#include "tests/cloud/CatalogFixture.h"
#include "tests/platform/zk/SimTerminal.h"

using namespace nubetest;

namespace {

// Runs the clocks member of the catalogue step on each database backend, with simulated ZK
// terminals and a simulated cloud service around it. The fixture lends its fake view, its ZK
// client and the ping function to the shared Reloj environment and empties that environment again
// after the test. The test inserts clocks through reloj(), runs the member and compares the
// uploads with the field lists that cuerpo() builds. The block number 61 goes to the simulated
// terminals and into the addresses where none is started.
constexpr int kBlock = 61;

class Relojes : public CatalogoTest {
protected:
    void SetUp() override
    {
        CatalogoTest::SetUp();
        Reloj::Environment& env = Reloj::environment();
        env.view = &vista;
        env.zk = &cliente;
        env.ping = &platform::HacePing;
    }
    void TearDown() override
    {
        // The environment outlives the fixture and points at its members vista and cliente, so it
        // is emptied before they are destroyed.
        Reloj::environment() = {};
        CatalogoTest::TearDown();
    }
    void reloj(int id, const QString& nombre, const QString& ip, const QVariant& serial, int opcion, int velocidad,
               const QString& usuario)
    {
        // LECTURA starts at 9 because the run writes 1 or 0 here: a row that still reads 9 had no
        // terminal read.
        ASSERT_TRUE(db().exec("INSERT INTO RELOJES (ID, ESACDG, NOMBRE, IP, MARCA, LECTURA, SERIALR, OPCION, PUERTO, "
                              "BORRAAUTO, VELOCIDAD, PUERTORED, USUARIO) VALUES (?,3,?,?,0,9,?,?,4370,1,?,4370,?)",
                              {id, nombre, ip, serial, opcion, velocidad, usuario}));
    }
    // The order of the pairs counts in the comparison; site 3, port 4370 and borraauto 1 repeat
    // the constants that reloj() inserts.
    static Pares cuerpo(const QString& serial, const QString& id, const QString& nombre, const QString& opcion,
                        const QString& velocidad, const QString& ip, const QString& usuario)
    {
        return {{"serial", serial}, {"sedeid", "3"},       {"codigo", id},         {"nombre", nombre},
                {"opcion", opcion}, {"puerto", "4370"},    {"borraauto", "1"},     {"velocidad", velocidad},
                {"ip", ip},         {"puertored", "4370"}, {"usuarioid", usuario}, {"marca", "0"},
                {"estado", "1"}};
    }

    fakes::FakeStationView vista;
    zk::ZkClient cliente{1000, 2000};
};

TEST_P(Relojes, SerialFromTheTableOrFromTheTerminal)
{
    SimTerminal conSerial(kBlock, {"--serial", "ZK-778", "--generate", "0"});
    SimTerminal otro(kBlock, {"--serial", "OTRO", "--generate", "0"});
    ASSERT_TRUE(conSerial.ok() && otro.ok());
    const QString inalcanzable = QStringLiteral("127.77.%1.250").arg(kBlock);
    reloj(1, "Porteria", otro.address(), "X100", 0, 115200, "admin");
    reloj(2, "Planta", conSerial.address(), QVariant(), 1, 9600, "sup");
    reloj(3, "Bodega", inalcanzable, "", 0, 9600, "sup");
    reloj(4, "Vieja", QStringLiteral("127.77.%1.251").arg(kBlock), "Y1", 0, 9600, "sup");
    // The service lists clock 4 in capitals, yet the row Vieja counts as present: it is not
    // uploaded and its LECTURA stays 9.
    servicio({{"lists", QJsonObject{{"relojes", QJsonArray{"4|VIEJA"}}}}});

    sync.synccatalogo(cloud::syncrelojes());

    ASSERT_EQ(sim->de("relojes.down").size(), 1u);
    EXPECT_EQ(cuerpos("reloj.up"),
              (std::vector<Pares>{cuerpo("X100", "1", "Porteria", "0", "115200", otro.address(), "admin"),
                                  cuerpo("ZK-778", "2", "Planta", "1", "9600", conSerial.address(), "sup")}));
    EXPECT_TRUE(otro.commandsSeen().isEmpty()) << "a stored serial needs no terminal";
    EXPECT_FALSE(conSerial.commandsSeen().isEmpty());

    // The serial read is only sent; the unreachable clock is marked unread.
    const auto filas = db().rows("SELECT ID, LECTURA, SERIALR FROM RELOJES ORDER BY ID");
    ASSERT_EQ(filas.size(), 4);
    EXPECT_EQ(filas[0][1].toInt(), 9);
    EXPECT_EQ(filas[1][1].toInt(), 1);
    EXPECT_TRUE(filas[1][2].isNull());
    // An empty serial is treated like a null one: the terminal is tried, and the failure turns
    // LECTURA from 9 to 0.
    EXPECT_EQ(filas[2][1].toInt(), 0);
    EXPECT_EQ(filas[3][1].toInt(), 9);
    EXPECT_EQ(lineasLog(), QStringList{}) << "an unsent clock writes no line";
    // Enviados counts the four rows walked, Nuevos the two uploads that were accepted.
    EXPECT_EQ(ventana.captions.last(), "Cargando Relojes - Registros: 4, Enviados: 4, Nuevos: 2");
}

INSTANTIATE_TEST_SUITE_P(Backends, Relojes, ::testing::ValuesIn(testdb::allBackends()), testdb::backendName);

} // namespace

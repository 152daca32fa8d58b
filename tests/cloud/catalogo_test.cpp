// The catalogue mechanism with the organisation members, over the local
// tables of every backend and the service simulator.
#include <QJsonArray>
#include <gtest/gtest.h>
#include "cloud/CatalogosOrganizacion.h"
#include "tests/cloud/CloudFixture.h"

using namespace nubetest;

namespace {

// Checks how the catalogue step compares a local table with the service's list and uploads the
// rows the list lacks. A test gives the simulator its lists and canned replies, opens a session on
// it, fills a table and passes one member to synccatalogo(). The outcome is then read from the
// requests the simulator recorded, the window captions, the day's log and the state left in sync.
// The clock stands at 08:05 on 5 December 2024, which fixes both the log's name, 241205, and the
// stamp on its lines.
class Catalogos : public NubeBDTest {
protected:
    Catalogos() : NubeBDTest(QDateTime(QDate(2024, 12, 5), QTime(8, 5))) {}
    void filas(const QString& sql, const QList<QVariantList>& valores)
    {
        for (const QVariantList& v : valores)
            ASSERT_TRUE(db().exec(sql, v));
    }
    QStringList cuerpos(const NubeSim& sim, const QString& funcion) const
    {
        QStringList lista;
        for (const Recibida& r : sim.de(funcion))
            lista << QString::fromLatin1(r.body);
        return lista;
    }
    QStringList captions(const QString& paso) const { return ventana.captions.filter("Cargando " + paso + " - "); }
};

TEST_P(Catalogos, SitesMissingFromTheListAreSentAndRefusalsLogged)
{
    // The rule makes the service refuse site 7 alone, so one run shows a refused row, a row
    // already listed and an accepted one.
    NubeSim sim({{"lists", QJsonObject{{"sedes", QJsonArray{"12|Ventas", "13|Norte"}}}},
                 {"rules", QJsonArray{QJsonObject{
                               {"function", "sede.up"}, {"when", QJsonObject{{"codigo", "7"}}}, {"reply", "0"}}}}});
    sesion(sim);
    filas("insert into esatbl (CIACDG, CIANBR) values (?, ?)", {{7, "Centro"}, {12, "VENTAS"}, {13, "Norte "}});

    sync.synccatalogo(cloud::syncsedes());

    // The list is kept in lower case with a bar on each side of an entry, so VENTAS matches
    // 12|Ventas. A trailing space is not trimmed: "Norte " differs from |13|norte| and site 13 is
    // sent again.
    EXPECT_EQ(sync.lista, "|12|ventas||13|norte|");
    EXPECT_EQ(cuerpos(sim, "sede.up"),
              (QStringList{"codigo=7&nombre=Centro&direccion=Centro", "codigo=13&nombre=Norte%20&direccion=Norte%20"}));
    EXPECT_EQ(sim.de("sedes.down").size(), 1u);
    EXPECT_EQ(syncLog(prog, "241205"), "241205 08:05|Error en Sedes: 7-Centro|Respuesta Servidor: 0\r\n");
    // One caption per row walked: site 7 is refused and site 12 already listed, so Nuevos stays 0
    // until site 13 is accepted.
    EXPECT_EQ(captions("Sedes"), (QStringList{"Cargando Sedes - Registros: 3, Enviados: 1, Nuevos: 0",
                                              "Cargando Sedes - Registros: 3, Enviados: 2, Nuevos: 0",
                                              "Cargando Sedes - Registros: 3, Enviados: 3, Nuevos: 1"}));
    EXPECT_EQ(sync.nuevos, 1);
}

TEST_P(Catalogos, EnviadosCountsRowsWalkedNotRowsSent)
{
    QJsonArray enLaNube;
    for (int i = 1; i <= 25; ++i) {
        ASSERT_TRUE(db().exec("insert into dpttbl (DPTCDG, DPTNBR) values (?, ?)", {i, QString("Depto %1").arg(i)}));
        // The list lacks departments 5, 17 and 25. The last row is among them, so a walk that
        // stopped early would show.
        if (i != 5 && i != 17 && i != 25)
            enLaNube.append(QString("%1|Depto %1").arg(i));
    }
    NubeSim sim({{"lists", QJsonObject{{"departamentos", enLaNube}}}});
    sesion(sim);

    sync.synccatalogo(cloud::syncdeptos());

    EXPECT_EQ(cuerpos(sim, "departamento.up"),
              (QStringList{"codigo=5&nombre=Depto%205", "codigo=17&nombre=Depto%2017", "codigo=25&nombre=Depto%2025"}));
    EXPECT_EQ(captions("Departamentos").last(), "Cargando Departamentos - Registros: 25, Enviados: 25, Nuevos: 3");
    EXPECT_EQ(syncLog(prog, "241205"), "");
}

TEST_P(Catalogos, PositionsAndCostCentresSendTheirFieldsInOrder)
{
    NubeSim sim({{"lists", QJsonObject{{"cargos", QJsonArray{"2|1|Jefe"}}}}});
    sesion(sim);
    filas("insert into crgtbl (DPTCDG, CRGCDG, CRGNBR) values (?, ?, ?)", {{3, 1, "Jefe"}, {2, 1, "JEFE"}});
    filas("insert into csttbl (CSTCDG, CSTNBR, CSTACT) values (?, ?, ?)",
          {{1, "Uno", "A"}, {2, "Dos", "a"}, {3, "Tres", "I"}});

    sync.synccatalogo(cloud::synccargos());
    sync.synccatalogo(cloud::syncccostos());

    // The department is part of the key: position 1 of department 2 is in the list, while the same
    // code and name under department 3 is not, and is sent.
    EXPECT_EQ(cuerpos(sim, "cargo.up"), QStringList{"codigo=1&nombre=Jefe&departamento=3"});
    EXPECT_EQ(sim.de("ccostos.down").size(), 1u);
    // Only a capital A in CSTACT gives estado=1; the lower-case "a" and the "I" both give 0.
    EXPECT_EQ(cuerpos(sim, "ccosto.up"), (QStringList{"codigo=1&nombre=Uno&estado=1", "codigo=2&nombre=Dos&estado=0",
                                                      "codigo=3&nombre=Tres&estado=0"}));
}

TEST_P(Catalogos, AReplyThatIsNoNumberEndsTheStep)
{
    NubeSim sim(
        {{"rules", QJsonArray{QJsonObject{
                       {"function", "departamento.up"}, {"when", QJsonObject{{"codigo", "2"}}}, {"reply", "ok"}}}}});
    sesion(sim);
    filas("insert into dpttbl (DPTCDG, DPTNBR) values (?, ?)", {{1, "A"}, {2, "B"}, {3, "C"}});

    sync.synccatalogo(cloud::syncdeptos());

    // The reply "ok" to department 2 stops the walk before department 3. That row is neither
    // counted in a caption nor logged, and the session stays open, unlike the refusal with 0
    // above, which is logged and passed over.
    EXPECT_EQ(cuerpos(sim, "departamento.up"), (QStringList{"codigo=1&nombre=A", "codigo=2&nombre=B"}));
    EXPECT_EQ(captions("Departamentos"), QStringList{"Cargando Departamentos - Registros: 3, Enviados: 1, Nuevos: 1"});
    EXPECT_EQ(syncLog(prog, "241205"), "");
    EXPECT_TRUE(sync.conectado);
}

TEST_P(Catalogos, AnEmptyTableDownloadsTheListAndShowsNothing)
{
    NubeSim sim;
    sesion(sim);
    sync.synccatalogo(cloud::syncdeptos());
    EXPECT_EQ(sync.lista, "||");
    // The two requests are the one that opens the session and the list download; no upload
    // follows.
    EXPECT_EQ(sim.recibidas().size(), 2u);
    EXPECT_TRUE(captions("Departamentos").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, Catalogos, ::testing::ValuesIn(testdb::allBackends()), testdb::backendName);

} // namespace

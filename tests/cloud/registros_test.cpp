// Punch upload from REGTBL: SYNC states, the monthly reset, the key lists per
// employee, the serial choice and the refusal rule, on every backend.
#include <QElapsedTimer>
#include <QJsonArray>
#include <gtest/gtest.h>
#include "support/DirWin.h"
#include "tests/cloud/CloudFixture.h"

using namespace nubetest;

namespace {

// Checks how syncregistros() offers the rows of REGTBL to the service and what it writes back into
// their SYNC column. The fixture stores two employees and three clocks, marca() adds punches, and
// regla() makes the simulator give a chosen reply to the upload of one time of day. For each
// employee with pending rows the run downloads the punches the service holds, marks those rows 1
// and uploads the others, whose SYNC takes the numeric reply. SYNC thus carries state from one run
// to the next, and several tests run twice to see what is offered again.
QJsonObject regla(const QString& hora, const QString& respuesta)
{
    return QJsonObject{{"function", "registro.up"}, {"when", QJsonObject{{"hora", hora}}}, {"reply", respuesta}};
}

class Registros : public NubeBDTest {
protected:
    Registros() : NubeBDTest(QDateTime(QDate(2024, 12, 5), QTime(9, 0))) {}
    void SetUp() override
    {
        NubeBDTest::SetUp();
        // A skip or failure in the base SetUp does not stop this function by itself; the inserts
        // below need the database it opens.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The stored month matches the clock, so the tests start without the monthly reset unless
        // they remove this setting.
        prog.ajuste("SYNCNUBEHOY", "2412");
        for (int e : {123, 200})
            ASSERT_TRUE(db().exec("insert into EMPTBL (EMPCDG, EMPNBR) values (?, ?)", {e, "Empleado"}));
        // Three cases of the serial choice: a clock with a serial, one with an empty serial and
        // one with a null serial.
        ASSERT_TRUE(db().exec("insert into RELOJES (ID, NOMBRE, SERIALR) values (1, 'Porteria', 'X100')"));
        ASSERT_TRUE(db().exec("insert into RELOJES (ID, NOMBRE, SERIALR) values (2, 'SinSerial', '')"));
        ASSERT_TRUE(db().exec("insert into RELOJES (ID, NOMBRE, SERIALR) values (3, 'Nulo', NULL)"));
        // The pending rows come in the order the database delivers them. The
        // sequences below are written for rows in the order they were
        // written, which PostgreSQL keeps when it walks the table row by row
        // (its hashed join hands the rows of a small table over last first).
        if (GetParam() == testdb::Backend::PostgreSql)
            BD::AbreConsulta("SET enable_hashjoin = off");
    }
    // A null estado, the default, makes the punch pending; a value stands for the result of an
    // earlier run.
    void marca(QVariant empleado, const QString& hora, const QString& terminal = "Porteria", QVariant estado = {},
               const QString& fecha = "2024/12/05")
    {
        ASSERT_TRUE(db().exec("insert into REGTBL (KRVCDG, FCHREG, HRAREG, EMPCDG, MNTCDG, ORIREG, SYNC) "
                              "values (-1, ?, ?, ?, ?, 1, ?)",
                              {fecha, hora, empleado, terminal, estado}));
    }
    // SYNC of an employee's rows by time, as text ("" for null).
    QStringList estados(int empleado)
    {
        QStringList lista;
        for (const QVariantList& fila :
             db().rows("select SYNC from REGTBL where EMPCDG=? order by HRAREG, MNTCDG", {empleado}))
            lista << (fila[0].isNull() ? QString() : fila[0].toString());
        return lista;
    }
    // The values come in the order of the requests, so the comparisons also check the order of
    // sending.
    QStringList enviados(const NubeSim& sim, const QString& campo) const
    {
        QStringList lista;
        for (const Recibida& r : sim.de("registro.up"))
            for (const auto& [n, v] : r.fields)
                if (n == campo)
                    lista << v;
        return lista;
    }
};

TEST_P(Registros, RefusalAtTheThirdPunchStopsTheEmployeeUntilTheNextRun)
{
    for (const char* h : {"08:00", "08:01", "08:02", "08:03", "08:04"})
        marca(123, h);
    // Only 08:02 is refused. The two punches before it are accepted and the two after it are not
    // sent in this run.
    NubeSim sim({{"rules", QJsonArray{regla("0802", "-2")}}});
    sesion(sim);

    EXPECT_EQ(sync.syncregistros(), "1");
    EXPECT_EQ(enviados(sim, "hora"), (QStringList{"0800", "0801", "0802"}));
    // The refusal is written to all five rows of the employee, over the replies the first two had
    // received.
    EXPECT_EQ(estados(123), QStringList(5, "-2"));
    EXPECT_EQ(syncLog(prog, "241205"), "241205 09:00|Error en Registros: 123-05/12/2024|Respuesta Servidor: -2\r\n");
    // Enviados counts the three uploads tried, and Nuevos the two accepted.
    EXPECT_EQ(ventana.captions.filter("Cargando Registros").last(),
              "Cargando Registros - Registros: 5, Enviados: 3, Nuevos: 2");

    // The new scenario drops the rule, but the simulator keeps the punches it accepted. The
    // negative state makes the five rows pending again, and the list then settles 08:00 and 08:01
    // without a new upload.
    sim.escenario({});
    ASSERT_TRUE(sync.synclogin("900", "X1"));
    sync.syncregistros();
    EXPECT_EQ(enviados(sim, "hora"), (QStringList{"0800", "0801", "0802", "0802", "0803", "0804"}));
    const QStringList despues = estados(123);
    EXPECT_EQ(despues.mid(0, 2), (QStringList{"1", "1"})) << "held by the service, marked from its list";
    // A reply above 1 can be told apart from the 1 that marks a punch found in the service's list.
    for (const QString& s : despues.mid(2))
        EXPECT_GT(s.toInt(), 1) << "accepted rows keep the service's reply";
}

TEST_P(Registros, KeysListsAndTheFourDigitTime)
{
    marca(123, "00:00");
    marca(123, "00:07");
    marca(200, "00:00");
    marca(200, "08:05", "Porteria");
    marca(200, "08:05", "SinSerial"); // the same minute from another clock
    // The list writes the time as a number without leading zeros, 0 for 00:00 and 7 for 00:07,
    // while an upload carries four digits, such as 0000. Both forms have to lead to the same key.
    NubeSim sim(
        {{"lists", QJsonObject{{"registros", QJsonObject{{"123", QJsonArray{"123|241205|0", "123|241205|7"}}}}}}});
    sesion(sim);

    sync.syncregistros();

    EXPECT_EQ(estados(123), (QStringList{"1", "1"}));
    const auto bajadas = sim.de("registros.down");
    // The list is fetched once per employee, even for employee 123, who then has nothing to
    // upload.
    ASSERT_EQ(bajadas.size(), 2u);
    EXPECT_EQ(bajadas[0].body, "empleadoid=123");
    EXPECT_EQ(bajadas[1].body, "empleadoid=200");
    const auto subidas = sim.de("registro.up");
    ASSERT_EQ(subidas.size(), 2u) << "one request per minute, whichever clock took it";
    EXPECT_EQ(subidas[0].body, "empleadocodigo=200&relojserial=X100&fecha=241205&hora=0000&funcion=-1&orireg=1");
    EXPECT_EQ(subidas[1].fields.value(3).second, "0805");
    const QStringList e200 = estados(200);
    ASSERT_EQ(e200.size(), 3);
    // estados() sorts by time and then by clock name, so the last two entries are the 08:05 rows
    // of Porteria and SinSerial, and both hold the reply to the single upload.
    EXPECT_EQ(e200[0], subidas[0].reply);
    EXPECT_EQ(e200[1], subidas[1].reply);
    EXPECT_EQ(e200[2], subidas[1].reply);
}

TEST_P(Registros, RowsOfOneMinuteTakeOneStateWhateverTheirStoredText)
{
    marca(123, "09:05", "Porteria", {}, "2024/12/05");
    marca(123, "9:05", "SinSerial", {}, "2024-12-05"); // the same minute, written by another program
    marca(200, "10:30", "Porteria", {}, "2024/12/05");
    marca(200, "10:30", "SinSerial", {}, "2024-12-05");
    // The list holds 10:30 of employee 200, so that both ways to a state are covered: the list for
    // 200, the reply for 123.
    NubeSim sim({{"lists", QJsonObject{{"registros", QJsonObject{{"200", QJsonArray{"200|241205|1030"}}}}}}});
    sesion(sim);

    sync.syncregistros();

    const auto subidas = sim.de("registro.up");
    ASSERT_EQ(subidas.size(), 1u) << "one request for the minute";
    EXPECT_EQ(subidas[0].fields.value(3).second, "0905");
    EXPECT_EQ(estados(123), QStringList(2, subidas[0].reply)) << "both rows take the reply";
    EXPECT_EQ(estados(200), QStringList(2, "1")) << "both rows are held by the service";

    sync.syncregistros();
    // Neither 1 nor an accepted reply counts as pending, so the count of uploads stays at one.
    EXPECT_EQ(sim.de("registro.up").size(), 1u) << "nothing is offered again";
}

TEST_P(Registros, AReplyWithALineEndCountsAsItsNumberAndLogsOneLine)
{
    marca(123, "08:00");
    marca(123, "08:01");
    NubeSim sim({{"rules", QJsonArray{regla("0800", "-3\r\n")}}});
    sesion(sim);

    sync.syncregistros();
    // The trailing line end does not keep the reply from being read as -3. As with any refusal
    // here, 08:01 takes the state too without being sent.
    EXPECT_EQ(estados(123), QStringList(2, "-3"));
    // In the log the carriage return and line feed become one space, so the entry stays on one
    // line.
    EXPECT_EQ(syncLog(prog, "241205"), "241205 09:00|Error en Registros: 123-05/12/2024|Respuesta Servidor: -3 \r\n");
}

TEST_P(Registros, SerialOfTheClockOrOfTheSession)
{
    marca(123, "08:00", "Porteria");
    marca(123, "08:01", "SinSerial");
    marca(123, "08:02", "Nulo");
    marca(123, "08:03", "Otro"); // no such clock
    marca(999, "08:04");         // not an employee
    marca(QVariant(), "08:05");
    NubeSim sim;
    sesion(sim);

    sync.syncregistros();

    // The empty serial, the null one and the unknown clock all fall back on X1, the serial of the
    // session.
    EXPECT_EQ(enviados(sim, "relojserial"), (QStringList{"X100", "X1", "X1", "X1"}));
    EXPECT_EQ(enviados(sim, "empleadocodigo"), QStringList(4, "123"));
    // The punch of an employee missing from EMPTBL is passed over and its SYNC stays null.
    EXPECT_EQ(estados(999), QStringList{""});
}

TEST_P(Registros, RepliesThatAreNoNumberLeaveThePunchPendingAndZeroEndsTheMonth)
{
    marca(123, "08:00");
    marca(123, "08:01");
    marca(200, "08:00");
    marca(200, "08:01");
    NubeSim sim({{"rules", QJsonArray{regla("0800", "0"), regla("0801", "ok")}}});
    sesion(sim);

    sync.syncregistros();
    EXPECT_EQ(estados(123), (QStringList{"0", "0"}));
    EXPECT_EQ(estados(200), (QStringList{"0", "0"}));
    // The 0 stops each employee at the first punch, so 08:01 and its "ok" are not reached,
    // although both rows of the employee become 0.
    EXPECT_EQ(enviados(sim, "hora"), (QStringList{"0800", "0800"}));

    // Employee 200 is made pending again while 123 keeps its zeros, so the next run shows the two
    // states side by side.
    ASSERT_TRUE(db().exec("update REGTBL set SYNC=NULL where EMPCDG=200"));
    sim.escenario({{"rules", QJsonArray{regla("0800", ""), regla("0801", "ok")}}});
    sync.syncregistros();
    EXPECT_EQ(estados(123), (QStringList{"0", "0"})) << "refused with 0: not offered again this month";
    EXPECT_EQ(estados(200), (QStringList{"", ""}));
    // An empty reply and "ok" are no refusals: the rows stay null and the run goes on from 08:00
    // to 08:01.
    EXPECT_EQ(enviados(sim, "hora").mid(2), (QStringList{"0800", "0801"}));
    // The two lines are the refusals with 0 in the first run; replies that are no number write
    // none.
    EXPECT_EQ(syncLog(prog, "241205").count('\n'), 2);
}

TEST_P(Registros, TheFirstRunOfAMonthOffersEverythingAgain)
{
    // Without the file there is no stored month, which counts as a new month: the states 0 and 57
    // are cleared and both punches are looked at again.
    QFile::remove(prog.ruta("/krvwin.ini"));
    marca(123, "08:00", "Porteria", 0);
    marca(123, "08:01", "Porteria", 57);
    NubeSim sim({{"lists", QJsonObject{{"registros", QJsonObject{{"123", QJsonArray{"123|241205|801"}}}}}}});
    sesion(sim);

    sync.syncregistros();
    EXPECT_EQ(DirWin::LeeINI(prog.ruta("/krvwin.ini"), "CONFIGURACION", "SYNCNUBEHOY", "?"), "2412");
    // 08:01 is in the service's list, so only 08:00 has to be uploaded.
    EXPECT_EQ(enviados(sim, "hora"), QStringList{"0800"});
    EXPECT_EQ(estados(123).value(1), "1");

    ASSERT_TRUE(db().exec("update REGTBL set SYNC=0"));
    sync.syncregistros();
    EXPECT_EQ(estados(123), (QStringList{"0", "0"})) << "no second reset within the month";

    // The month changes from 2412 to 2501, so the zeros are cleared once more. The service now
    // holds both December punches, the first from the upload above, so both rows become 1 and
    // nothing is sent.
    reloj.set(QDateTime(QDate(2025, 1, 2), QTime(9, 0)));
    sync.syncregistros();
    EXPECT_EQ(DirWin::LeeINI(prog.ruta("/krvwin.ini"), "CONFIGURACION", "SYNCNUBEHOY", "?"), "2501");
    EXPECT_EQ(estados(123), (QStringList{"1", "1"}));
    EXPECT_EQ(enviados(sim, "hora"), QStringList{"0800"});
}

INSTANTIATE_TEST_SUITE_P(Backends, Registros, ::testing::ValuesIn(testdb::allBackends()), testdb::backendName);

} // namespace

namespace {

// A suite of its own takes over the fixture of Registros but not its tests, and can therefore be
// instantiated for SQLite alone.
class RespuestasHostiles : public Registros {};

TEST_P(RespuestasHostiles, NeverConfirmAPunchNorHang)
{
    // Whether the transport gives the session up: a binary page is an answer, only no number.
    const std::pair<QJsonObject, bool> fallos[] = {
        {{{"mode", "binary"}, {"bytes", 70000}}, false},
        {{{"mode", "huge"}, {"bytes", 20.0 * 1024 * 1024}}, true},
        {{{"mode", "slow"}, {"ms", 3000}}, true},
        {{{"mode", "status"}, {"status", 500}, {"text", "7"}}, true},
        {{{"mode", "text"}, {"text", "<html><body>Fatal error: http://x</body></html>"}, {"type", "text/html"}}, true},
    };
    // Half a second is the longest wait for the service, so the slow reply of 3000 ms runs into
    // the time-out.
    prog.ajuste("ESPERANUBE", "0.5");
    marca(123, "08:00");
    // The entry is copied because the function name is added to it below, and the array is const.
    for (auto [fallo, cerrada] : fallos) {
        fallo.insert("function", "registro.up");
        // Each fault gets a fresh simulator and session, since most of the faults before it have
        // closed theirs.
        NubeSim sim({{"faults", QJsonArray{fallo}}});
        sesion(sim);
        QElapsedTimer timer;
        timer.start();
        sync.syncregistros();
        EXPECT_LT(timer.elapsed(), 15000) << "bounded by five time-outs";
        // SYNC has to stay null, above all for status 500, whose body "7" would pass for an
        // accepted reply if the status were ignored. It also leaves the same punch pending for the
        // next fault.
        EXPECT_EQ(estados(123), QStringList{""}) << fallo["mode"].toString().toStdString();
        EXPECT_EQ(sync.conectado, !cerrada) << fallo["mode"].toString().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, RespuestasHostiles, ::testing::Values(testdb::Backend::Sqlite), testdb::backendName);

} // namespace

// Upload of the month's punch file through the cloud journal.
#include <QDir>
#include <QJsonArray>
#include <gtest/gtest.h>
#include "tests/cloud/CloudFixture.h"

using namespace nubetest;

namespace {

// Drives syncarchivo over a month's punch file and checks the requests a simulated service
// receives, the journal kept beside the file and the sync log. Tests write the punch file and,
// where needed, a journal through prog, open a session on a NubeSim with sesion and then run the
// step. The fixture's clock stands at 31 December 2024, 09:00, which is why the files are named
// 2412 and the log SyncLog241231. The journal carries the state between runs: a line found there
// is not offered again.
const QByteArray kLinea1 = "Porteria Norte,X100,2024,12,3,14,7,123,1,0,0,1";
// This line tells the last fields apart: its tenth field, 1, arrives as orireg and its eleventh,
// 4, as funcion. Hour 0 and minute 5 are padded to 0005.
const QByteArray kLinea2 = "Porteria Norte,X100,2024,12,31,0,5,124,1,1,4,1";
const QByteArray kLinea3 = "Oficina,Y200,2024,12,4,8,30,125,1,0,0,1";

class Archivo : public NubeTest {
protected:
    Archivo() : NubeTest(QDateTime(QDate(2024, 12, 31), QTime(9, 0))) {}
    void marcaciones(const QList<QByteArray>& lineas)
    {
        prog.escribe("/Marcaciones/2412.txt", lineas.join("\r\n") + "\r\n");
    }
    void diario(const QList<QByteArray>& lineas)
    {
        prog.escribe("/Marcaciones/2412 logcloud.txt", lineas.join("\r\n") + "\r\n");
    }
    QByteArray diario() const { return prog.lee("/Marcaciones/2412 logcloud.txt"); }
    QStringList cuerpos(const NubeSim& sim) const
    {
        QStringList lista;
        for (const Recibida& r : sim.de("registro.up"))
            lista << QString::fromLatin1(r.body);
        return lista;
    }
};

TEST_F(Archivo, OnlyLinesMissingFromTheJournalAreOfferedOnce)
{
    marcaciones({kLinea1, kLinea2, kLinea3});
    diario({kLinea1, kLinea2});
    NubeSim sim;
    sesion(sim);

    sync.syncarchivo();

    EXPECT_EQ(cuerpos(sim),
              QStringList{"empleadocodigo=125&relojserial=Y200&fecha=241204&hora=0830&funcion=0&orireg=0"});
    EXPECT_EQ(diario(), kLinea1 + "\r\n" + kLinea2 + "\r\n" + kLinea3 + "\r\n");
    // Journalled lines still count as read: Leido goes 1, 2, 3 while Nuevos stays 0 until the
    // third line is sent.
    EXPECT_EQ(ventana.captions.filter("Subiendo"),
              (QStringList{"Subiendo a KRV Cloud - Leido: 1, Nuevos: 0", "Subiendo a KRV Cloud - Leido: 2, Nuevos: 0",
                           "Subiendo a KRV Cloud - Leido: 3, Nuevos: 1"}));
    EXPECT_EQ(sync.serial, "Y200");
}

TEST_F(Archivo, ALineLeftToTheTableIsJournalledAndNotSent)
{
    marcaciones({kLinea1, kLinea2, kLinea3});
    NubeSim sim;
    sesion(sim);
    QStringList preguntadas;
    // The callback decides line by line; true keeps a line from the service but not from the
    // journal, so kLinea2 is settled without a request.
    sync.leftToTable = [&](const QString& linea) {
        preguntadas << linea;
        return linea == QString::fromLatin1(kLinea2);
    };

    sync.syncarchivo();

    EXPECT_EQ(cuerpos(sim),
              (QStringList{"empleadocodigo=123&relojserial=X100&fecha=241203&hora=1407&funcion=0&orireg=0",
                           "empleadocodigo=125&relojserial=Y200&fecha=241204&hora=0830&funcion=0&orireg=0"}));
    EXPECT_EQ(diario(), kLinea1 + "\r\n" + kLinea2 + "\r\n" + kLinea3 + "\r\n");
    EXPECT_EQ(preguntadas.size(), 3);
    // A second run asks nothing: every line is journalled.
    sync.syncarchivo();
    EXPECT_EQ(preguntadas.size(), 3);
}

TEST_F(Archivo, FieldsOfTheLineAndRepeatedLines)
{
    // The second kLinea1 already counts as journalled within the same run, so three lines give two
    // requests.
    marcaciones({kLinea1, kLinea2, kLinea1});
    NubeSim sim;
    sesion(sim);

    sync.syncarchivo();

    EXPECT_EQ(cuerpos(sim),
              (QStringList{"empleadocodigo=123&relojserial=X100&fecha=241203&hora=1407&funcion=0&orireg=0",
                           "empleadocodigo=124&relojserial=X100&fecha=241231&hora=0005&funcion=4&orireg=1"}));
    EXPECT_EQ(diario(), kLinea1 + "\r\n" + kLinea2 + "\r\n");
}

TEST_F(Archivo, StepEndsAtAReplyThatIsNoNumber)
{
    // The cases differ in the reply to the 14:07 punch. "ok" is no number, so the step stops after
    // one request; "-3" is one, so the refusal is passed over and the 08:30 punch follows. Either
    // way kLinea1 is in the journal, which is written before the punch is offered.
    struct Caso {
        const char* nombre;
        QJsonObject escenario;
        QList<QByteArray> lineas;
        QStringList horas;
        QByteArray diario;
    } casos[] = {
        {"reply",
         {{"rules", QJsonArray{QJsonObject{
                        {"function", "registro.up"}, {"when", QJsonObject{{"hora", "1407"}}}, {"reply", "ok"}}}}},
         {kLinea1, kLinea3},
         {"1407"},
         kLinea1 + "\r\n"},
        {"refusal",
         {{"rules", QJsonArray{QJsonObject{
                        {"function", "registro.up"}, {"when", QJsonObject{{"hora", "1407"}}}, {"reply", "-3"}}}}},
         {kLinea1, kLinea3},
         {"1407", "0830"},
         kLinea1 + "\r\n" + kLinea3 + "\r\n"},
    };
    for (const Caso& c : casos) {
        // The cases share one program folder; a journal left by the first would hide kLinea1 from
        // the second.
        QFile::remove(prog.ruta("/Marcaciones/2412 logcloud.txt"));
        marcaciones(c.lineas);
        NubeSim sim(c.escenario);
        sesion(sim);
        sync.syncarchivo();
        QStringList horas;
        // Position 3 is hora, after empleadocodigo, relojserial and fecha.
        for (const Recibida& r : sim.de("registro.up"))
            horas << r.fields.value(3).second;
        EXPECT_EQ(horas, c.horas) << c.nombre;
        EXPECT_EQ(diario(), c.diario) << c.nombre;
    }
}

// A line that cannot be read (torn by a crash, or shifted by a clock name
// with a comma) is reported once in the sync log and journalled as passed
// over; the lines after it are offered, on this run and no other.
TEST_F(Archivo, UnreadableLineIsReportedOnceAndTheLinesAfterItGoOut)
{
    // The torn line has eight of the twelve fields and ends in 12, the start of 123; the comma in
    // the clock name makes thirteen.
    const struct {
        const char* name;
        QByteArray file;
        QByteArray unreadable;
    } cases[] = {
        // A line cut short would lend its last field to every missing one.
        {"torn line", kLinea3 + "\r\nPorteria Norte,X100,2024,12,3,14,7,12\r\n" + kLinea1 + "\r\n",
         "Porteria Norte,X100,2024,12,3,14,7,12"},
        {"shifted fields", kLinea3 + "\r\nPorteria, Norte,X100,2024,12,3,14,7,123,1,0,0,1\r\n" + kLinea1 + "\r\n",
         "Porteria, Norte,X100,2024,12,3,14,7,123,1,0,0,1"},
        {"torn last line", kLinea3 + "\r\n" + kLinea1 + "\r\nPorteria Norte,X1", "Porteria Norte,X1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(prog.ruta("/Marcaciones/2412 logcloud.txt"));
        QFile::remove(prog.ruta("/Marcaciones/SyncLog241231.txt"));
        prog.escribe("/Marcaciones/2412.txt", c.file);
        NubeSim sim;
        sesion(sim);
        // Both runs use one simulator, whose requests add up: a line offered again would give more
        // than two times.
        for (int run = 0; run < 2; ++run) {
            sync.syncarchivo();
            QStringList times;
            for (const Recibida& r : sim.de("registro.up"))
                times << r.fields.value(3).second;
            EXPECT_EQ(times, (QStringList{"0830", "1407"}));
            EXPECT_EQ(prog.lee("/Marcaciones/SyncLog241231.txt"),
                      "241231 09:00|Linea de marcacion no valida: " + c.unreadable + "\r\n");
        }
        // The journal ends up equal to the file, unreadable line included; only the torn last line
        // gains the line end it lacked.
        QByteArray journal = c.file;
        if (!journal.endsWith("\r\n"))
            journal += "\r\n";
        EXPECT_EQ(diario(), journal);
    }
}

// A punch is offered only once its journal line is written: a journal that
// cannot be written ends the step with a sync log line saying why.
TEST_F(Archivo, JournalThatCannotBeWrittenSendsNothing)
{
    marcaciones({kLinea1, kLinea2});
    // A folder standing at the journal's path blocks the write without depending on file
    // permissions.
    ASSERT_TRUE(QDir().mkpath(prog.ruta("/Marcaciones/2412 logcloud.txt")));
    NubeSim sim;
    sesion(sim);
    sync.syncarchivo();
    EXPECT_TRUE(sim.de("registro.up").empty());
    EXPECT_EQ(prog.lee("/Marcaciones/SyncLog241231.txt"), "241231 09:00|Error escribiendo "
                                                              + prog.ruta("/Marcaciones/2412 logcloud.txt").toUtf8()
                                                              + ": es una carpeta\r\n");
}

TEST_F(Archivo, NothingWithoutSessionOrWithoutTheMonthsFile)
{
    NubeSim sim;
    sesion(sim);
    // First a session without the right file: November's is there, but the clock asks for 2412.
    prog.escribe("/Marcaciones/2411.txt", kLinea1 + "\r\n");
    sync.syncarchivo();
    marcaciones({kLinea1});
    // Now the file exists but the session is gone, so the second call stops for the other reason.
    sync.cloudlogout();
    sync.syncarchivo();
    EXPECT_TRUE(sim.de("registro.up").empty());
    EXPECT_EQ(diario(), "");
}

} // namespace

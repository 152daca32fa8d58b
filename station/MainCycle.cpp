// The reading cycle: every listed clock is read, then the punches are imported
// and the cloud step runs.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include "clocks/LeeReloj.h"
#include "clocks/RelojInfo.h"
#include "clocks/SubeBaseLocal.h"
#include "database/BD.h"
#include "station/ClockSources.h"
#include "station/Led.h"
#include "station/Main.h"
#include "station/ProbesAhead.h"
#include "station/SharedReading.h"
#include "support/Clock.h"
#include "support/DirWin.h"
#include "support/StopRequest.h"

namespace station {

namespace {
const char* const kRelojOmitido = "Reloj omitido, datos no válidos: ";
// The counts of LeeReloj's summary line "Reloj <nombre> leido: N, nuevos: M".
const QRegularExpression kResumenLeido(QStringLiteral(" leido: (\\d+), nuevos: (\\d+)$"));

// Joins the row's columns with commas; readClocks logs this text when the row gives no usable
// clock.
QString textoDeFila(const BD::RowSet& fila)
{
    QStringList campos;
    for (const char* nombre : {"id", "idempresa", "nombre", "ip", "marca"})
        campos << fila.value(QString::fromLatin1(nombre)).toString();
    return campos.join(QLatin1Char(','));
}
} // namespace

// Runs one cycle from source to report. TProcess_Timer stops the timer before calling it and the
// button is disabled here, so neither starts a second cycle while events are processed inside this
// one.
void Main::runCycle()
{
    phase_ = Phase::Reading;
    report_ = CycleReport{};
    // A statement that ends the program ends the cycle: its report, with
    // the database's reason, is the last the health file holds.
    const BD::BeforeFatal alTerminar([this](const BD::Failure& falla) {
        report_.errorBaseDatos = falla.reason();
        report_.fin = support::clock().now();
        if (cycleEnd_)
            cycleEnd_(report_);
    });
    CLeer_->setEnabled(false);
    ledDB_->setColour(Reloj::kRojo);
    // Must come before the reading: walkOrder and claim depend on the schedule texts and the
    // presence of other stations that beginCycle notes.
    if (shared_)
        shared_->beginCycle(TInt_->text(), THra_->text());
    if (DirWin::ExisteArchivo(DirWin::DirPrograma() + QStringLiteral("/relojes.txt")))
        readFileSource();
    else
        readDatabaseSource();
    // The cycle's end shows its caption at once, however recent the last one.
    setCaption(QString::fromUtf8(kCaption));
    showCaption();
    phase_ = Phase::Idle;
    report_.fin = support::clock().now();
    if (cycleEnd_)
        cycleEnd_(report_);
    // The report is handed over first, so a stop asked for during the cycle still gets it out. On
    // this path the timer and the button stay off.
    if (support::stopRequested()) {
        endProgram_();
        return;
    }
    TProcess_->start();
    CLeer_->setEnabled(true);
}

void Main::readFileSource()
{
    QList<ListedClock> lista;
    for (const QString& linea : LineasDeTexto(DirWin::DirPrograma() + QStringLiteral("/relojes.txt")))
        lista.append({RelojDeLinea(linea), linea});
    if (readClocks(lista))
        importAndSync();
}

void Main::readDatabaseSource()
{
    BD::RowSet cuenta = BD::AbreConsulta(QStringLiteral("select count(id) as n from relojes"));
    const qlonglong n = cuenta.eof() ? 0 : cuenta.value(QStringLiteral("N")).toLongLong();
    // With no clocks in the table the cycle does no import either, and the database LED stays red.
    if (n <= 0)
        return;
    ledDB_->setColour(Reloj::kVerde);
    addLogLine(QStringLiteral("Leyendo relojes: ") + QString::number(n));
    cuenta.close();

    BD::RowSet filas = BD::AbreConsulta(
        QStringLiteral("select id,esacdg as idempresa,nombre,ip,1 as estado,marca from relojes"));
    QList<ListedClock> lista;
    if (!filas.eof()) {
        relojes_->clear();
        for (; !filas.eof(); filas.moveNext()) {
            relojes_->addItem(filas.value(QStringLiteral("nombre")).toString() + QStringLiteral(" - ")
                              + filas.value(QStringLiteral("IP")).toString());
            lista.append({RelojDeFila(filas), textoDeFila(filas)});
        }
    }
    if (readClocks(lista))
        importAndSync();
}

bool Main::readClocks(QList<ListedClock>& lista)
{
    // An empty order means list order. With five clocks and a start of 3, walkOrder gives 3, 4, 0,
    // 1, 2, so stations sharing a server tend to begin at different terminals.
    const QList<int> orden = shared_ ? shared_->walkOrder(int(lista.size())) : QList<int>();
    const auto at = [&](int i) -> ListedClock& { return lista[orden.isEmpty() ? i : orden[i]]; };
    QStringList direcciones;
    for (int i = 0; i < lista.size(); ++i)
        if (at(i).reloj)
            direcciones << at(i).reloj->ip;
    // Takes the addresses in walking order, because a group probe covers the ones that come next.
    // It has to live through the loop, and its destructor puts the plain ping back on the early
    // return too.
    const ProbesAhead sondas(direcciones);
    for (int i = 0; i < lista.size(); ++i) {
        ListedClock& listado = at(i);
        if (!listado.reloj) {
            addLogLine(QString::fromUtf8(kRelojOmitido) + listado.texto);
            continue;
        }
        readClock(*listado.reloj);
        // Checked after each clock that was read, the last one included, so a stop request at that
        // point also skips the import.
        if (support::stopRequested())
            return false;
    }
    return true;
}

void Main::readClock(Reloj::RelojInfo& reloj)
{
    if (shared_) {
        // A text names the station that holds the terminal or has taken it for this slot. No value
        // means read it here, which is also the outcome when the server gives no answer.
        if (const std::optional<QString> otra = shared_->claim(reloj.ip)) {
            addLogLine(QStringLiteral("Reloj ") + reloj.nombre + QStringLiteral(" lo lee otra estación: ") + *otra);
            TerminalReading& nota = report_.relojes.emplace_back();
            nota.nombre = reloj.nombre;
            nota.ip = reloj.ip;
            nota.marca = reloj.marca.toString();
            nota.intento = support::clock().now();
            nota.otraEstacion = *otra;
            processEvents();
            return;
        }
    }
    setClockLed(Reloj::kRojo);
    addLogLine(QStringLiteral("Conectando con reloj: ") + reloj.nombre);
    repaint();
    TerminalReading& nota = report_.relojes.emplace_back();
    nota.nombre = reloj.nombre;
    nota.ip = reloj.ip;
    nota.marca = reloj.marca.toString();
    nota.intento = support::clock().now();
    // Points into the report's list only while LeeReloj runs. Clearing it right after keeps later
    // entries from leaving it dangling.
    reading_ = &nota;
    const QString resumen = Reloj::LeeReloj(reloj);
    reading_ = nullptr;
    // Frees the terminal, while a slot lock taken by claim stays held so that another station does
    // not read it again in the same slot.
    if (shared_)
        shared_->done(reloj.ip);
    nota.conectado = reloj.estado != 0;
    nota.desfase = reloj.desfase;
    // A summary ending in " leido: 120, nuevos: 7" gives leidos 120 and nuevos 7; one without that
    // ending leaves both counts untouched.
    const QRegularExpressionMatch cuenta = kResumenLeido.match(resumen);
    if (cuenta.hasMatch()) {
        nota.leidos = cuenta.captured(1).toInt();
        nota.nuevos = cuenta.captured(2).toInt();
    }
    if (!nota.conectado)
        nota.error = resumen;
    addLogLine(resumen);
    setClockLed(Reloj::kRojo);
    processEvents();
}

void Main::importAndSync()
{
    Reloj::SubeBaseLocal();
    if (support::stopRequested() || !cloudStep_)
        return;
    if (shared_) {
        if (const std::optional<QString> otra = shared_->claimCloud()) {
            addLogLine(QStringLiteral("Sincronización con la nube omitida, la hace otra estación: ") + *otra);
            return;
        }
    }
    phase_ = Phase::Cloud;
    cloudStep_();
    if (shared_)
        shared_->cloudDone();
}

} // namespace station

// The reading cycle: every listed clock is read, then the punches are imported
// and the cloud step runs.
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
#include "support/Clock.h"
#include "support/DirWin.h"
#include "support/StopRequest.h"

namespace station {

namespace {
const char* const kRelojOmitido = "Reloj omitido, datos no válidos: ";
// The counts of LeeReloj's summary line "Reloj <nombre> leido: N, nuevos: M".
const QRegularExpression kResumenLeido(QStringLiteral(" leido: (\\d+), nuevos: (\\d+)$"));

QString textoDeFila(const BD::RowSet& fila)
{
    QStringList campos;
    for (const char* nombre : {"id", "idempresa", "nombre", "ip", "marca"})
        campos << fila.value(QString::fromLatin1(nombre)).toString();
    return campos.join(QLatin1Char(','));
}
}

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
    if (support::stopRequested()) {
        endProgram_();
        return;
    }
    TProcess_->start();
    CLeer_->setEnabled(true);
}

void Main::readFileSource()
{
    const QStringList lineas = LineasDeTexto(DirWin::DirPrograma() + QStringLiteral("/relojes.txt"));
    QStringList direcciones;
    for (const QString& linea : lineas)
        if (const std::optional<Reloj::RelojInfo> reloj = RelojDeLinea(linea))
            direcciones << reloj->ip;
    {
        const ProbesAhead sondas(direcciones);
        for (const QString& linea : lineas) {
            std::optional<Reloj::RelojInfo> reloj = RelojDeLinea(linea);
            if (!reloj) {
                addLogLine(QString::fromUtf8(kRelojOmitido) + linea);
                continue;
            }
            readClock(*reloj);
            if (support::stopRequested())
                return;
        }
    }
    importAndSync();
}

void Main::readDatabaseSource()
{
    BD::RowSet cuenta = BD::AbreConsulta(QStringLiteral("select count(id) as n from relojes"));
    const qlonglong n = cuenta.eof() ? 0 : cuenta.value(QStringLiteral("N")).toLongLong();
    if (n <= 0)
        return;
    ledDB_->setColour(Reloj::kVerde);
    addLogLine(QStringLiteral("Leyendo relojes: ") + QString::number(n));
    cuenta.close();

    BD::RowSet filas = BD::AbreConsulta(
        QStringLiteral("select id,esacdg as idempresa,nombre,ip,1 as estado,marca from relojes"));
    if (!filas.eof()) {
        relojes_->clear();
        QStringList direcciones;
        for (; !filas.eof(); filas.moveNext()) {
            relojes_->addItem(filas.value(QStringLiteral("nombre")).toString() + QStringLiteral(" - ")
                              + filas.value(QStringLiteral("IP")).toString());
            if (const std::optional<Reloj::RelojInfo> reloj = RelojDeFila(filas))
                direcciones << reloj->ip;
        }
        const ProbesAhead sondas(direcciones);
        filas.moveFirst();
        for (; !filas.eof(); filas.moveNext()) {
            std::optional<Reloj::RelojInfo> reloj = RelojDeFila(filas);
            if (!reloj) {
                addLogLine(QString::fromUtf8(kRelojOmitido) + textoDeFila(filas));
                continue;
            }
            readClock(*reloj);
            if (support::stopRequested())
                return;
        }
    }
    importAndSync();
}

void Main::readClock(Reloj::RelojInfo& reloj)
{
    setClockLed(Reloj::kRojo);
    addLogLine(QStringLiteral("Conectando con reloj: ") + reloj.nombre);
    repaint();
    TerminalReading& nota = report_.relojes.emplace_back();
    nota.nombre = reloj.nombre;
    nota.ip = reloj.ip;
    nota.marca = reloj.marca.toString();
    nota.intento = support::clock().now();
    reading_ = &nota;
    const QString resumen = Reloj::LeeReloj(reloj);
    reading_ = nullptr;
    nota.conectado = reloj.estado != 0;
    nota.desfase = reloj.desfase;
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
    phase_ = Phase::Cloud;
    cloudStep_();
}

} // namespace station

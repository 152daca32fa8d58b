// The reading cycle: every listed clock is read, then the punches are imported
// and the cloud step runs.
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "clocks/LeeReloj.h"
#include "clocks/RelojInfo.h"
#include "clocks/SubeBaseLocal.h"
#include "database/BD.h"
#include "station/ClockSources.h"
#include "station/Led.h"
#include "station/Main.h"
#include "support/Ansi.h"
#include "support/DirWin.h"
#include "support/StopRequest.h"

#include <QFile>

namespace station {

namespace {
const char* const kRelojOmitido = "Reloj omitido, datos no válidos: ";

// Lines of a text file as the product writes them (CR LF), also accepting
// bare LF or CR; a final line terminator does not start another line.
QStringList lineasDe(const QString& ruta)
{
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString texto = Ansi::decode(f.readAll());
    texto.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    texto.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lineas = texto.split(QLatin1Char('\n'));
    if (!lineas.isEmpty() && lineas.last().isEmpty())
        lineas.removeLast();
    return lineas;
}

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
    CLeer_->setEnabled(false);
    ledDB_->setColour(Reloj::kRojo);
    if (DirWin::ExisteArchivo(DirWin::DirPrograma() + QStringLiteral("/relojes.txt")))
        readFileSource();
    else
        readDatabaseSource();
    setCaption(QString::fromUtf8(kCaption));
    phase_ = Phase::Idle;
    if (support::stopRequested()) {
        endProgram_();
        return;
    }
    TProcess_->start();
    CLeer_->setEnabled(true);
}

void Main::readFileSource()
{
    for (const QString& linea : lineasDe(DirWin::DirPrograma() + QStringLiteral("/relojes.txt"))) {
        std::optional<Reloj::RelojInfo> reloj = RelojDeLinea(linea);
        if (!reloj) {
            addLogLine(QString::fromUtf8(kRelojOmitido) + linea);
            continue;
        }
        readClock(*reloj);
        if (support::stopRequested())
            return;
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
        for (; !filas.eof(); filas.moveNext())
            relojes_->addItem(filas.value(QStringLiteral("nombre")).toString() + QStringLiteral(" - ")
                              + filas.value(QStringLiteral("IP")).toString());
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
    addLogLine(Reloj::LeeReloj(reloj));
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

#include "clocks/LeeReloj.h"

#include <exception>
#include <functional>
#include <memory>

#include <QDateTime>

#include "clocks/AppendFile.h"
#include "clocks/Conexion.h"
#include "clocks/CurrentMonth.h"
#include "clocks/DownloadFiles.h"
#include "clocks/DriverError.h"
#include "clocks/Environment.h"
#include "clocks/FkDriver.h"
#include "clocks/JournalIndex.h"
#include "clocks/Marcacion.h"
#include "clocks/PunchFiles.h"
#include "clocks/PunchLines.h"
#include "clocks/ReadingDeadline.h"
#include "clocks/RecordCheck.h"
#include "clocks/SetAsideRecords.h"
#include "clocks/StationView.h"
#include "clocks/TerminalClock.h"
#include "clocks/TimeTexts.h"
#include "clocks/ZkDriver.h"
#include "support/Ansi.h"
#include "support/Clock.h"
#include "support/DirWin.h"
#include "support/StopRequest.h"

namespace Reloj {
namespace {

constexpr int kMaquinaZk = 0;
constexpr int kConexionFk = 1;
constexpr qint16 kNumeroConexion = 1;
constexpr int kAvisoCada = 100;

QString describe(const std::exception& error)
{
    if (const auto* driver = dynamic_cast<const DriverError*>(&error))
        return driver->description();
    return QString::fromLocal8Bit(error.what());
}

void registra(const QString& linea)
{
    environment().view->addLogLine(linea);
}

// Runs `paso` when the scope ends, however it ends; an error of the step
// itself is logged, since it must not hide the one that is unwinding.
class AlSalir {
public:
    AlSalir(QString queHace, std::function<void()> paso) : queHace_(std::move(queHace)), paso_(std::move(paso)) {}
    ~AlSalir()
    {
        try {
            paso_();
        } catch (const std::exception& error) {
            registra(queHace_ + ": " + describe(error));
        }
    }
    AlSalir(const AlSalir&) = delete;
    AlSalir& operator=(const AlSalir&) = delete;

private:
    QString queHace_;
    std::function<void()> paso_;
};

// Leading-number reading of a text: optional "-", then digits; 0 when none.
int numeroInicial(const QString& texto)
{
    qsizetype fin = texto.startsWith(u'-') ? 1 : 0;
    while (fin < texto.size() && texto[fin].isDigit())
        ++fin;
    return texto.left(fin).toInt();
}

int verificacionFk(int codigo)
{
    if ((codigo >= 1 && codigo <= 7) || codigo == 9 || (codigo >= 20 && codigo <= 23))
        return codigo;
    if (codigo == 24)
        return 23;
    return numeroInicial(QString::number(codigo).left(2));
}

// First digit of the mode; a mode whose text starts with no digit (a
// negative value) is kept as delivered rather than guessed into an entry.
int entradaSalidaFk(int modo)
{
    const QString texto = QString::number(modo);
    return texto[0].isDigit() ? texto.left(1).toInt() : modo;
}

// Walks the log of an open connection; the counters keep what was done
// when a driver error ends the walk early.
class Descarga {
public:
    Descarga(const RelojInfo& reloj, Make marca, const QDeadlineTimer& deadline)
        : reloj_(reloj), marca_(marca), deadline_(deadline), check_(support::clock().now().date()),
          setAside_(reloj.nombre, SerialReloj, reloj.idempresa)
    {}

    int leidos = 0;
    // Records stored: written and journalled.
    int nuevos() const { return archivos_ ? archivos_->guardados() : 0; }
    Make marca() const { return marca_; }

    void ejecuta()
    {
        Environment& env = environment();
        std::unique_ptr<AlSalir> habilita;
        if (marca_ == Make::Zk) {
            if (!env.zk->loadLog(kMaquinaZk)) {
                reportFailure();
                return;
            }
        } else {
            habilita = std::make_unique<AlSalir>(QStringLiteral("Error habilitando reloj ") + reloj_.nombre,
                                                 [&env] { env.fk->enableDevice(kConexionFk, true); });
            env.fk->enableDevice(kConexionFk, false);
            env.fk->loadGeneralLogData(kConexionFk, 0);
        }

        const QString prefijo = DirWin::LeeINI(DirWin::DirPrograma() + QStringLiteral("/krvwin.ini"),
                                               QStringLiteral("CONFIGURACION"), QStringLiteral("ARCHIVOEXP"),
                                               QString());
        // An export file that cannot be opened or written holds back
        // nothing: its lines wait (DownloadFiles.h).
        std::unique_ptr<AppendFile> exportacion;
        if (!prefijo.isEmpty())
            exportacion = std::make_unique<AppendFile>(archivoExportacion(prefijo, support::clock().now().date()));
        archivos_ = std::make_unique<DownloadFiles>(reloj_.nombre, std::move(exportacion));
        // Opens the export file, and writes there the lines waiting for it,
        // whether the log brings new records or not.
        archivos_->escribe();

        const journal::Ronda ronda;
        LineasEnBytes lineas(reloj_.nombre, SerialReloj, reloj_.idempresa, reloj_.id);
        Marcacion m;
        // A stop request ends the walk between records, as if the log had ended.
        while (!support::stopRequested() && siguiente(m)) {
            // The deadline, like the clock below, is looked at once a block.
            if (leidos % kAvisoCada == 0 && (outOfTime_ = deadline_.hasExpired()))
                break;
            // Every block of records goes to the files of the month it is
            // read in: the clock is asked once a block (a few microseconds
            // of walking), not for every record, where it cost more than
            // the rest of a known record's work.
            if (leidos % kAvisoCada == 0 && !archivos_->usaMes(month_.key()))
                return detiene();
            // A ZK record's code stays in the terminal's bytes, which are
            // the bytes of the files: its lines need no text, and a record
            // the last reading met at the same place needs no line at all.
            const bool zk = marca_ == Make::Zk;
            if (!zk || !archivos_->conocido(m, empleadoZk_)) {
                const QByteArrayView lineaJ = zk ? lineas.journal(m, empleadoZk_) : lineas.journal(m);
                if (!archivos_->conoce(lineaJ)) {
                    const QByteArrayView lineaE = !archivos_->exporta() ? QByteArrayView()
                                                  : zk                  ? lineas.exportacion(m, empleadoZk_)
                                                                        : lineas.exportacion(m);
                    archivos_->agrega(lineaJ, zk ? lineas.marcacion(m, empleadoZk_) : lineas.marcacion(m), lineaE);
                }
            }
            ++leidos;
            if (leidos % kAvisoCada == 0) {
                if (!archivos_->escribe())
                    return detiene();
                setAside_.write();
                env.view->setCaption(QStringLiteral("Reloj ") + reloj_.nombre + QStringLiteral(" - Leido: ")
                                     + QString::number(leidos) + QStringLiteral(", Nuevos: ")
                                     + QString::number(nuevos()));
                env.view->processEvents();
            }
        }
        reportFailure();
    }

    // Writes the last block, also after a walk that a driver error ended:
    // what was read before it is kept.
    void guarda()
    {
        if (archivos_ && !detenida_ && !archivos_->escribe())
            detiene();
        if (!setAside_.write())
            registra(setAside_.error());
        if (!archivos_)
            return;
        archivos_->recuerda();
        if (const QString aviso = archivos_->avisoExportacion(); !aviso.isEmpty())
            registra(aviso);
    }

    // The activity-log line of the records set aside, empty when none was.
    QString setAsideSummary() const { return setAside_.summary(); }

private:
    // A file that did not take a block ends the download: its records stay
    // unjournalled for the next reading.
    void detiene()
    {
        registra(archivos_->error());
        detenida_ = true;
    }

    // The next record that is a punch; the others are set aside on the way,
    // written and yielded for every block of them, as punches are: a log can
    // hold nothing else, and a stop request or the reading's deadline ends
    // the walk there.
    bool siguiente(Marcacion& m)
    {
        while (delDriver(m)) {
            const QByteArrayView code = marca_ == Make::Zk ? QByteArrayView(empleadoZk_)
                                                           : QByteArrayView(fkCode_ = Ansi::encode(m.empleado));
            const Unfit why = check_.judge(m, code);
            if (why == Unfit::None)
                return true;
            setAside_.add(month_.key(), why, m, code);
            if (++setAsideSeen_ % kAvisoCada == 0) {
                setAside_.write();
                environment().view->processEvents();
                if (support::stopRequested() || (outOfTime_ = deadline_.hasExpired()))
                    return false;
            }
        }
        return false;
    }

    bool delDriver(Marcacion& m)
    {
        Environment& env = environment();
        if (marca_ == Make::Zk)
            return env.zk->nextRecordBytes(kMaquinaZk, m, empleadoZk_);

        int empleado = 0;
        int verificacion = 0;
        int entradaSalida = 0;
        QDateTime cuando;
        if (env.fk->getGeneralLogData(kConexionFk, empleado, verificacion, entradaSalida, cuando) <= 0)
            return false;
        m = Marcacion{};
        // The library hands an impossible date over as no date at all.
        if (!cuando.isValid())
            cuando = QDateTime(QDate(), QTime(0, 0), Qt::UTC);
        m.empleado = QString::number(empleado);
        m.verificacion = verificacionFk(verificacion);
        m.entradaSalida = entradaSalidaFk(entradaSalida);
        m.anio = cuando.date().year();
        m.mes = cuando.date().month();
        m.dia = cuando.date().day();
        m.hora = cuando.time().hour();
        m.minuto = cuando.time().minute();
        m.segundo = cuando.time().second();
        return true;
    }

    // A ZK log that could not be loaded or walked to its end says why; a
    // reading that ran out of time says that, whatever the driver made of it.
    void reportFailure()
    {
        QString error = marca_ == Make::Zk ? environment().zk->lastError() : QString();
        if (outOfTime_ || (!error.isEmpty() && deadline_.hasExpired()))
            error = QString::fromUtf8(kReadingOutOfTime);
        if (!error.isEmpty())
            registra(QStringLiteral("Error leyendo reloj ") + reloj_.nombre + QStringLiteral(": ") + error);
    }

    const RelojInfo& reloj_;
    Make marca_;
    QDeadlineTimer deadline_;
    bool outOfTime_ = false;
    QByteArray empleadoZk_; // the code of the ZK record in hand, as its bytes
    QByteArray fkCode_;     // the same of the FK record in hand
    CurrentMonth month_;
    RecordCheck check_;
    SetAsideRecords setAside_;
    int setAsideSeen_ = 0;
    std::unique_ptr<DownloadFiles> archivos_;
    bool detenida_ = false;
};

} // namespace

QString LeeReloj(RelojInfo& reloj)
{
    QString ip = reloj.ip;
    reloj.desfase.reset();
    // The whole reading, its connection included, ends by its deadline.
    const QDeadlineTimer deadline = readingDeadline();
    const DriverDeadline zkDeadline(environment().zk, deadline);
    const bool conectado = ConectaReloj(ip, reloj.marca);
    reloj.estado = conectado ? 1 : 0;
    if (!conectado)
        return QStringLiteral("Reloj ") + reloj.nombre + QStringLiteral(" desconectado!");

    Descarga descarga(reloj, makeOf(reloj.marca), deadline);
    {
        const QVariant marca = reloj.marca;
        AlSalir cierra(QStringLiteral("Error desconectando reloj ") + reloj.nombre,
                       [marca] { DesconectaReloj(kNumeroConexion, marca); });
        try {
            checkTerminalClock(reloj, descarga.marca());
            descarga.ejecuta();
        } catch (const std::exception& error) {
            registra(QStringLiteral("Error leyendo reloj ") + reloj.nombre + QStringLiteral(": ") + describe(error));
        }
        descarga.guarda();
    }
    if (const QString apartadas = descarga.setAsideSummary(); !apartadas.isEmpty())
        registra(apartadas);
    return QStringLiteral("Reloj ") + reloj.nombre + QStringLiteral(" leido: ") + QString::number(descarga.leidos)
           + QStringLiteral(", nuevos: ") + QString::number(descarga.nuevos());
}

} // namespace Reloj

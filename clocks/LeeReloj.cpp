#include "clocks/LeeReloj.h"

#include <exception>
#include <functional>
#include <memory>

#include <QFile>

#include "clocks/Conexion.h"
#include "clocks/DriverError.h"
#include "clocks/Environment.h"
#include "clocks/FkDriver.h"
#include "clocks/JournalIndex.h"
#include "clocks/Marcacion.h"
#include "clocks/PunchFiles.h"
#include "clocks/PunchLines.h"
#include "clocks/StationView.h"
#include "clocks/TextFiles.h"
#include "clocks/ZkDriver.h"
#include "support/Ansi.h"
#include "support/Clock.h"
#include "support/DirWin.h"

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

void registra(const QString& linea) { environment().view->addLogLine(linea); }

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

// The export file, open for one download. Lines follow the same rules as
// the other punch files: one write per line, a torn last line is ended first.
class Exportacion {
public:
    explicit Exportacion(const QString& ruta) : archivo_(ruta) {}
    bool abre()
    {
        if (!archivo_.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        if (archivo_.size() > 0) {
            archivo_.seek(archivo_.size() - 1);
            const QByteArray ultimo = archivo_.read(1);
            if (ultimo != "\n")
                archivo_.write(ultimo == "\r" ? "\n" : "\r\n");
        }
        return true;
    }
    void escribe(const QString& linea) { archivo_.write(Ansi::encode(linea) + "\r\n"); }

private:
    QFile archivo_;
};

// Walks the log of an open connection; the counters keep what was done
// when a driver error ends the walk early.
class Descarga {
public:
    Descarga(const RelojInfo& reloj, Make marca) : reloj_(reloj), marca_(marca) {}

    int leidos = 0;
    int nuevos = 0;

    void ejecuta()
    {
        Environment& env = environment();
        std::unique_ptr<AlSalir> habilita;
        if (marca_ == Make::Zk) {
            if (!env.zk->loadLog(kMaquinaZk)) {
                informaFalloZk();
                return;
            }
        } else {
            habilita = std::make_unique<AlSalir>(QStringLiteral("Error habilitando reloj ") + reloj_.nombre,
                                                 [&env] { env.fk->enableDevice(kConexionFk, true); });
            env.fk->enableDevice(kConexionFk, false);
            env.fk->loadGeneralLogData(kConexionFk, 0);
        }

        const QString prefijo = DirWin::LeeINI(DirWin::DirPrograma() + QStringLiteral("/krvwin.ini"),
                                               QStringLiteral("CONFIGURACION"), QStringLiteral("ARCHIVOEXP"), QString());
        std::unique_ptr<Exportacion> exportacion;
        if (!prefijo.isEmpty()) {
            const QString ruta = archivoExportacion(prefijo, support::clock().now().date());
            exportacion = std::make_unique<Exportacion>(ruta);
            if (!exportacion->abre()) {
                registra(QStringLiteral("Error abriendo archivo de exportacion ") + ruta);
                exportacion.reset();
            }
        }

        const journal::Ronda ronda;
        JournalEnBytes formaJournal(reloj_.nombre);
        Marcacion m;
        QString mes;
        QString rutaJournal;
        QString marcaciones;
        while (siguiente(m)) {
            // The month key is taken for every record; the names change only with it.
            if (const QString ahora = claveMes(); ahora != mes) {
                mes = ahora;
                rutaJournal = DirWin::DirPrograma() + archivoJournalReloj(mes, reloj_.nombre);
                marcaciones = archivoMarcaciones(mes);
            }
            const QByteArrayView lineaJ = formaJournal.forma(m);
            // ExisteTXT and InsertaTXT, with the path of this month's journal formed once.
            if (!journal::contiene(rutaJournal, lineaJ)) {
                // The journal line goes last: a station stopped in between
                // takes the record again next time (a repeated punch line,
                // which the import and the cloud journal pass over) instead
                // of having it journalled but missing from the punch file.
                InsertaTXT(marcaciones, lineaMarcacion(m, reloj_.nombre, SerialReloj, reloj_.idempresa));
                if (exportacion)
                    exportacion->escribe(lineaExportacion(m, reloj_.id, reloj_.nombre));
                journal::anexa(rutaJournal, lineaJ.toByteArray());
                ++nuevos;
            }
            ++leidos;
            if (leidos % kAvisoCada == 0) {
                env.view->setCaption(QStringLiteral("Reloj ") + reloj_.nombre + QStringLiteral(" - Leido: ")
                                     + QString::number(leidos) + QStringLiteral(", Nuevos: ") + QString::number(nuevos));
                env.view->processEvents();
            }
        }
        if (marca_ == Make::Zk)
            informaFalloZk();
    }

private:
    bool siguiente(Marcacion& m)
    {
        Environment& env = environment();
        if (marca_ == Make::Zk)
            return env.zk->nextRecord(kMaquinaZk, m);

        int empleado = 0;
        int verificacion = 0;
        int entradaSalida = 0;
        QDateTime cuando;
        if (env.fk->getGeneralLogData(kConexionFk, empleado, verificacion, entradaSalida, cuando) <= 0)
            return false;
        m = Marcacion{};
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

    // A ZK log that could not be loaded or walked to its end says why.
    void informaFalloZk()
    {
        const QString error = environment().zk->lastError();
        if (!error.isEmpty())
            registra(QStringLiteral("Error leyendo reloj ") + reloj_.nombre + QStringLiteral(": ") + error);
    }

    const RelojInfo& reloj_;
    Make marca_;
};

} // namespace

QString LeeReloj(RelojInfo& reloj)
{
    QString ip = reloj.ip;
    const bool conectado = ConectaReloj(ip, reloj.marca);
    reloj.estado = conectado ? 1 : 0;
    if (!conectado)
        return QStringLiteral("Reloj ") + reloj.nombre + QStringLiteral(" desconectado!");

    Descarga descarga(reloj, makeOf(reloj.marca));
    {
        const QVariant marca = reloj.marca;
        AlSalir cierra(QStringLiteral("Error desconectando reloj ") + reloj.nombre,
                       [marca] { DesconectaReloj(kNumeroConexion, marca); });
        try {
            descarga.ejecuta();
        } catch (const std::exception& error) {
            registra(QStringLiteral("Error leyendo reloj ") + reloj.nombre + QStringLiteral(": ") + describe(error));
        }
    }
    return QStringLiteral("Reloj ") + reloj.nombre + QStringLiteral(" leido: ") + QString::number(descarga.leidos)
        + QStringLiteral(", nuevos: ") + QString::number(descarga.nuevos);
}

} // namespace Reloj

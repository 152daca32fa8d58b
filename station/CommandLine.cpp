#include "station/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>
#include <stdexcept>

#include "database/BD.h"
#include "station/ClockSources.h"
#include "station/HealthFile.h"
#include "station/Startup.h"
#include "support/DirWin.h"

namespace station {

namespace {

void out(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString ayuda()
{
    return QStringLiteral(
               "Uso: lector-relojes [--help | --version | --check | --status]\n"
               "\n"
               "Estación de lectura de relojes de KRONVIA: lee los relojes de asistencia, guarda sus\n"
               "marcaciones en Marcaciones/, las sube a la base de datos local y las sincroniza con la nube.\n"
               "Sin opciones arranca la estación: ventana e icono de bandeja, o sin pantalla como servicio.\n"
               "\n"
               "Opciones:\n"
               "  --help      muestra esta ayuda y termina\n"
               "  --version   muestra la versión y termina\n"
               "  --check     revisa la instalación sin leer relojes, una línea por punto\n"
               "  --status    muestra el estado de cada reloj tras la última lectura\n"
               "\n"
               "Archivos y carpetas:\n"
               "  %1/krvreg.dat\n"
               "      ubicación de la base de datos (sección REGISTRO, clave DIRDB)\n"
               "  %2/Lector.ini\n"
               "      horario de lectura (sección LECTOR, claves CADA y DESDE)\n"
               "  %2/krvwin.ini\n"
               "      ajustes (sección CONFIGURACION: ARCHIVOEXP, LIBFK, SYNCNUBELECTOR, AJUSTAHORA, CLAVEZK...)\n"
               "  %2/relojes.txt\n"
               "      lista de relojes, si existe, en lugar de la tabla RELOJES\n"
               "  %2/Marcaciones/\n"
               "      marcaciones del mes, registros de cada reloj, de la subida local y de la nube\n"
               "  %2/estado-relojes.json, estado-relojes.prom\n"
               "      estado de cada reloj tras cada lectura (JSON y formato de texto de Prometheus)\n"
               "\n"
               "Variables de entorno:\n"
               "  KRONVIA_SYSTEM_DIR    directorio del sistema (por omisión /etc/kronvia)\n"
               "  KRONVIA_PROGRAM_DIR   directorio del programa (por omisión el del ejecutable)\n"
               "  QT_QPA_PLATFORM       plataforma de ventanas; sin pantalla se usa offscreen\n"
               "  XDG_RUNTIME_DIR       archivos de ejecución de Qt; sin ella la estación usa uno propio\n"
               "  NOTIFY_SOCKET, WATCHDOG_USEC\n"
               "                        los pone systemd: aviso de arranque, estado y vigilancia\n"
               "\n"
               "Códigos de salida:\n"
               "  0   fin normal (salida confirmada, SIGTERM, SIGINT); --check sin fallos\n"
               "  1   otra copia abierta, fallo de arranque o de la base de datos; --check con fallos;\n"
               "      --status sin archivo de estado\n"
               "  2   opción desconocida\n")
        .arg(DirWin::DirSistema(), DirWin::DirPrograma());
}

// One line of --check: "OK    <punto>" or "FALLO <punto>".
class Revision {
public:
    bool punto(bool bien, const QString& texto)
    {
        out((bien ? QStringLiteral("OK    ") : QStringLiteral("FALLO ")) + texto + QLatin1Char('\n'));
        todo_ = todo_ && bien;
        return bien;
    }
    bool todo() const { return todo_; }
private:
    bool todo_ = true;
};

bool escribible(const QString& carpeta)
{
    QTemporaryFile prueba(carpeta + QStringLiteral("/.prueba-XXXXXX"));
    return prueba.open();
}

// The station's statements, which would end the program, end the check's
// database point instead.
struct FalloBD : std::runtime_error {
    using std::runtime_error::runtime_error;
};

QList<Reloj::RelojInfo> relojesDeLaBase()
{
    QList<Reloj::RelojInfo> relojes;
    BD::RowSet filas = BD::AbreConsulta(
        QStringLiteral("select id,esacdg as idempresa,nombre,ip,1 as estado,marca from relojes"));
    for (; !filas.eof(); filas.moveNext())
        if (std::optional<Reloj::RelojInfo> r = RelojDeFila(filas))
            relojes << *r;
    return relojes;
}

QList<Reloj::RelojInfo> relojesDelArchivo(const QString& ruta)
{
    QList<Reloj::RelojInfo> relojes;
    for (const QString& linea : LineasDeTexto(ruta))
        if (std::optional<Reloj::RelojInfo> r = RelojDeLinea(linea))
            relojes << *r;
    return relojes;
}

int revisa(const CheckProbes& probes)
{
    Revision r;
    const QString sistema = DirWin::DirSistema();
    const QString registro = sistema + QStringLiteral("/krvreg.dat");
    r.punto(QFileInfo(sistema).isDir(), QStringLiteral("Directorio del sistema ") + sistema + QStringLiteral(" existe"));
    const bool hayRegistro = r.punto(QFileInfo(registro).isFile() && QFileInfo(registro).isReadable(),
                                     registro + QStringLiteral(" existe y se puede leer"));

    bool baseAbierta = false;
    if (hayRegistro) {
        BD::setPause([](int) {});
        BD::setFatalHandler([](const QString& mensaje) { throw FalloBD(mensaje.toStdString()); });
        baseAbierta = r.punto(BD::ConectaBD(TextoConexionGuardado(registro)),
                              QStringLiteral("Base de datos: se abre la ubicación de krvreg.dat"));
        if (!baseAbierta)
            out(QStringLiteral("      ") + BD::connectFailureReason() + QLatin1Char('\n'));
    } else {
        r.punto(false, QStringLiteral("Base de datos: sin krvreg.dat no hay ubicación"));
    }
    if (baseAbierta) {
        for (const char* tabla : {"RELOJES", "REGTBL"}) {
            bool existe = true;
            try {
                BD::AbreConsulta(QStringLiteral("select count(*) from ") + QString::fromLatin1(tabla));
            } catch (const FalloBD&) {
                existe = false;
            }
            r.punto(existe, QStringLiteral("Tabla ") + QString::fromLatin1(tabla) + QStringLiteral(" en la base de datos"));
        }
    }

    const QString marcaciones = DirWin::DirPrograma() + QStringLiteral("/Marcaciones");
    if (r.punto(QFileInfo(marcaciones).isDir(), QStringLiteral("Carpeta ") + marcaciones + QStringLiteral(" existe")))
        r.punto(escribible(marcaciones), QStringLiteral("Carpeta ") + marcaciones + QStringLiteral(" admite escritura"));

    const QString libfk = DirWin::LeeINI(DirWin::DirPrograma() + QStringLiteral("/krvwin.ini"),
                                         QStringLiteral("CONFIGURACION"), QStringLiteral("LIBFK"), QString());
    if (!libfk.isEmpty()) {
        const QString porque = probes.fkLibrary();
        r.punto(porque.isEmpty(), QStringLiteral("Biblioteca FK ") + libfk
                                      + (porque.isEmpty() ? QStringLiteral(" se carga") : QStringLiteral(": ") + porque));
    }

    const QString lista = DirWin::DirPrograma() + QStringLiteral("/relojes.txt");
    QList<Reloj::RelojInfo> relojes;
    if (QFileInfo::exists(lista)) {
        relojes = relojesDelArchivo(lista);
    } else if (baseAbierta) {
        try {
            relojes = relojesDeLaBase();
        } catch (const FalloBD&) {
            // Named by the table's point above.
        }
    }
    for (Reloj::RelojInfo& reloj : relojes) {
        const QString cual = QStringLiteral("Reloj ") + reloj.nombre + QStringLiteral(" (") + reloj.ip + QStringLiteral(")");
        if (!r.punto(probes.echo(reloj.ip), cual + QStringLiteral(" responde al eco")))
            continue;
        r.punto(probes.port(reloj), cual + QStringLiteral(" acepta la conexión en su puerto"));
    }
    if (BD::conectado())
        BD::CierraBD();
    return r.todo() ? kSalidaBien : kSalidaFallo;
}

} // namespace

std::optional<int> runCommandLine(const QStringList& arguments, const CheckProbes& probes)
{
    if (arguments.isEmpty())
        return std::nullopt;
    const QString opcion = arguments.first();
    if (arguments.size() == 1) {
        if (opcion == QLatin1String("--help") || opcion == QLatin1String("-h")) {
            out(ayuda());
            return kSalidaBien;
        }
        if (opcion == QLatin1String("--version")) {
            out(QStringLiteral("lector-relojes " KRV_VERSION "\n"));
            return kSalidaBien;
        }
        if (opcion == QLatin1String("--check"))
            return revisa(probes);
        if (opcion == QLatin1String("--status")) {
            const std::optional<QString> tabla = TablaEstado();
            if (!tabla) {
                std::fprintf(stderr, "No hay estado de los relojes en %s\n",
                             qPrintable(DirWin::DirPrograma() + QLatin1Char('/') + QLatin1String(kArchivoEstado)));
                return kSalidaFallo;
            }
            out(*tabla);
            return kSalidaBien;
        }
    }
    std::fprintf(stderr, "lector-relojes: opción desconocida: %s\n", qPrintable(arguments.join(QLatin1Char(' '))));
    std::fputs("Uso: lector-relojes [--help | --version | --check | --status]\n", stderr);
    return kSalidaUso;
}

} // namespace station

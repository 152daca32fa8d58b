/*
 * Handles the command-line options that do their work and end, giving the exit code, or nothing
 * when there are no arguments and the station should start. Most of the code serves the
 * installation check, which goes from folders to database, tables, library and clocks, and skips
 * points whose prerequisite failed. Its helpers share one convention: they return the reason for a
 * failure as text, and an empty text means success. One object prints each result and remembers
 * whether any point failed, which decides the exit code.
 */
#include "station/CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "database/BD.h"
#include "database/Failure.h"
#include "database/ServerLocks.h"
#include "station/ClockSources.h"
#include "station/HealthFile.h"
#include "station/SharedReading.h"
#include "station/Startup.h"
#include "support/DirWin.h"
#include "support/SystemError.h"

namespace station {

namespace {

// Flushing after each text shows a check's lines as they are reached, also when standard output is
// a pipe, which would otherwise hold them back until its buffer fills or the program ends.
void out(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Both folders are filled in by a single arg call, which replaces the markers in one pass: a path
// that itself contains "%2" is not substituted again. Any new percent sign followed by a digit in
// this text would be taken as a marker.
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
               "      ajustes (sección CONFIGURACION: URLNUBE, SYNCNUBELECTOR, ARCHIVOEXP, LIBFK, AJUSTAHORA, CLAVEZK...)\n"
               "  %2/relojes.txt\n"
               "      lista de relojes, si existe, en lugar de la tabla RELOJES\n"
               "  %2/Marcaciones/\n"
               "      marcaciones del mes, registros de cada reloj, de la subida local y de la nube\n"
               "  %2/estado-relojes.json, estado-relojes.prom\n"
               "      estado de cada reloj tras cada lectura (JSON y formato de texto de Prometheus)\n"
               "\n"
               "Variables de entorno:\n"
               "  KRONVIA_SYSTEM_DIR    directorio del sistema (por omisión /etc/kronvia)\n"
               "  KRONVIA_PROGRAM_DIR   directorio del programa (por omisión el del ejecutable;\n"
               "                        /var/lib/kronvia para /usr/bin/lector-relojes)\n"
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

// One line of --check: "OK    <punto>", or "FALLO <punto>: <por qué>".
class Revision {
public:
    // `porque` is empty when the point holds.
    bool punto(const QString& texto, const QString& porque)
    {
        // Success is judged by the empty reason alone, so a helper that reports a failure must
        // never return an empty text.
        const bool bien = porque.isEmpty();
        out(bien ? QStringLiteral("OK    ") + texto + QLatin1Char('\n')
                 : QStringLiteral("FALLO ") + texto + QStringLiteral(": ") + porque + QLatin1Char('\n'));
        // One failure keeps the total false for good, whatever passes later. The result of this
        // point alone is returned, so the caller can decide whether dependent points make sense.
        todo_ = todo_ && bien;
        return bien;
    }
    bool todo() const { return todo_; }
private:
    bool todo_ = true;
};

// Whose permissions a refusal is about: the check runs as some user, often
// not the service's.
QString forUser(int code)
{
    // Only permission errors name the user; for others, such as a missing file, the account makes
    // no difference.
    if (code != EACCES && code != EPERM)
        return {};
    // The effective user is the one named, since access is judged by it and not by who started the
    // program. An account without an entry in the user database is shown by its number.
    const passwd* cuenta = ::getpwuid(::geteuid());
    return QStringLiteral(" para el usuario ")
           + (cuenta ? QString::fromLocal8Bit(cuenta->pw_name) : QString::number(::geteuid()));
}

QString whyNoFolder(const QString& carpeta)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a folder passes as a folder.
    if (::stat(QFile::encodeName(carpeta).constData(), &st) != 0) {
        // errno is copied at once because the calls that build the message may change it, and both
        // parts of the text must speak of the same error.
        const int code = errno;
        return support::systemErrorText(code) + forUser(code);
    }
    return S_ISDIR(st.st_mode) ? QString() : QStringLiteral("no es una carpeta");
}

QString whyNotReadable(const QString& archivo)
{
    // Really opening the file lets the system give the verdict, including access lists and the
    // permissions of the parent folders, which the file's mode bits alone would not show.
    const int fd = ::open(QFile::encodeName(archivo).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        return support::systemErrorText(code) + forUser(code);
    }
    struct stat st {};
    // A folder can also be opened for reading, so the type is checked too. Asking through the
    // descriptor describes the very file that was opened, even if the path changes meanwhile.
    const bool archivoComun = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return archivoComun ? QString() : QStringLiteral("no es un archivo");
}

// Creates a temporary file and removes it, which also uncovers a read-only mount that the folder's
// permissions would not reveal.
QString whyNotWritable(const QString& carpeta)
{
    // mkstemp writes the chosen name over the X's in this buffer, so it must be modifiable, and
    // the same buffer then names the file to unlink.
    QByteArray prueba = QFile::encodeName(carpeta) + "/.prueba-XXXXXX";
    const int fd = ::mkstemp(prueba.data());
    if (fd < 0) {
        const int code = errno;
        return support::systemErrorText(code) + forUser(code);
    }
    ::close(fd);
    ::unlink(prueba.constData());
    return {};
}

// The station's statements, which would end the program, end the check's
// database point instead.
struct FalloBD : std::runtime_error {
    using std::runtime_error::runtime_error;
};

QList<Reloj::RelojInfo> relojesDeLaBase()
{
    QList<Reloj::RelojInfo> relojes;
    // A failing query leaves here as FalloBD only while the throwing handler set by revisa is in
    // place, so this must run after that handler is installed.
    BD::RowSet filas = BD::AbreConsulta(
        QStringLiteral("select id,esacdg as idempresa,nombre,ip,1 as estado,marca from relojes"));
    for (; !filas.eof(); filas.moveNext())
        if (std::optional<Reloj::RelojInfo> r = RelojDeFila(filas))
            relojes << *r;
    return relojes;
}

// Gives the same kind of list as relojesDeLaBase, leaving out lines that do not convert, so the
// clock points need not know the source.
QList<Reloj::RelojInfo> relojesDelArchivo(const QString& ruta)
{
    QList<Reloj::RelojInfo> relojes;
    for (const QString& linea : LineasDeTexto(ruta))
        if (std::optional<Reloj::RelojInfo> r = RelojDeLinea(linea))
            relojes << *r;
    return relojes;
}

// A reason of the database layer without its "Base de datos: " lead, which
// the point's own text already gives.
QString withoutDatabaseLead(QString porque)
{
    const QString prefijo = QStringLiteral("Base de datos: ");
    if (porque.startsWith(prefijo))
        porque.remove(0, prefijo.size());
    // The result is never empty: the callers use it as a failure's reason, and an empty one would
    // print the point as OK.
    return porque.isEmpty() ? QStringLiteral("sin detalle del driver") : porque;
}

// On a database server: whether other stations use the same database now
// (a station running on this machine counts among them).
void otherStations(Revision& r)
{
    BD::ServerLocks locks(stationIdentity(), false);
    if (locks.kind() == BD::ServerLocks::Kind::None)
        return;
    const QStringList otras = locks.otherStations();
    if (otras.isEmpty())
        r.punto(QStringLiteral("Base de datos: ninguna estación la usa ahora"), QString());
    else if (otras.size() == 1)
        r.punto(QStringLiteral("Base de datos: la usa ahora 1 estación: ") + otras.first(), QString());
    else
        r.punto(QStringLiteral("Base de datos compartida: la usan ahora %1 estaciones: ").arg(otras.size())
                    + otras.join(QStringLiteral("; ")),
                QString());
}

// Runs the points in order of dependence and returns the exit code. A failed point does not stop
// the check; it only leaves out those that would fail for the same cause.
int revisa(const CheckProbes& probes)
{
    Revision r;
    const QString sistema = DirWin::DirSistema();
    const QString registro = sistema + QStringLiteral("/krvreg.dat");
    r.punto(QStringLiteral("Directorio del sistema ") + sistema + QStringLiteral(" existe"), whyNoFolder(sistema));
    const bool hayRegistro = r.punto(registro + QStringLiteral(" existe y se puede leer"), whyNotReadable(registro));

    bool baseAbierta = false;
    if (hayRegistro) {
        // The pause and the fatal handler must be replaced before the first connection attempt.
        // The empty pause returns at once, and the throwing handler lets the remaining points run
        // after a failed statement.
        BD::setPause([](int) {});
        BD::setFatalHandler([](const QString& mensaje) { throw FalloBD(mensaje.toStdString()); });
        const bool abre = BD::ConectaBD(TextoConexionGuardado(registro));
        baseAbierta = r.punto(QStringLiteral("Base de datos: se abre la ubicación de krvreg.dat"),
                              abre ? QString() : withoutDatabaseLead(BD::connectFailureReason()));
    } else {
        // The point is printed as failed without trying to connect, so the report still shows that
        // the database was not reached.
        r.punto(QStringLiteral("Base de datos: se abre la ubicación de krvreg.dat"),
                QStringLiteral("sin krvreg.dat no hay ubicación"));
    }
    if (baseAbierta) {
        for (const char* tabla : {"RELOJES", "REGTBL"}) {
            QString porque;
            // The hook stores the driver's reason in porque, which the exception handler below
            // reads. It holds a reference, so it is declared after porque and destroyed before it,
            // once per table.
            const BD::BeforeFatal motivo([&porque](const BD::Failure& fallo) {
                porque = QStringLiteral("la consulta falla (") + withoutDatabaseLead(fallo.reason()) + QLatin1Char(')');
            });
            try {
                BD::AbreConsulta(QStringLiteral("select count(*) from ") + QString::fromLatin1(tabla));
            } catch (const FalloBD&) {
                // Without this fallback a failure that brought no reason would leave the text
                // empty and be reported as OK.
                if (porque.isEmpty())
                    porque = QStringLiteral("la consulta falla");
            }
            r.punto(QStringLiteral("Tabla ") + QString::fromLatin1(tabla) + QStringLiteral(" en la base de datos"),
                    porque);
        }
        otherStations(r);
    }

    const QString marcaciones = DirWin::DirPrograma() + QStringLiteral("/Marcaciones");
    // Writing is tried only in a folder that exists; otherwise one missing folder would count as
    // two failures.
    if (r.punto(QStringLiteral("Carpeta ") + marcaciones + QStringLiteral(" existe"), whyNoFolder(marcaciones)))
        r.punto(QStringLiteral("Carpeta ") + marcaciones + QStringLiteral(" admite escritura"),
                whyNotWritable(marcaciones));

    const QString libfk = DirWin::LeeINI(DirWin::DirPrograma() + QStringLiteral("/krvwin.ini"),
                                         QStringLiteral("CONFIGURACION"), QStringLiteral("LIBFK"), QString());
    // The library is optional: with no LIBFK setting there is no point to print and nothing to
    // fail.
    if (!libfk.isEmpty())
        r.punto(QStringLiteral("Biblioteca FK ") + libfk + QStringLiteral(" se carga"), probes.fkLibrary());

    const QString lista = DirWin::DirPrograma() + QStringLiteral("/relojes.txt");
    QList<Reloj::RelojInfo> relojes;
    // The file wins by merely existing. If it holds no usable line no clock is tested, and the
    // table is not consulted instead.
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
        const QString cual = QStringLiteral("Reloj ") + reloj.nombre + QStringLiteral(" (") + reloj.ip
                             + QStringLiteral(")");
        // The port is tried only after the echo is answered, so a clock that is switched off gives
        // one failed line and no second wait.
        if (r.punto(cual + QStringLiteral(" responde al eco"), probes.echo(reloj.ip)))
            r.punto(cual + QStringLiteral(" acepta la conexión en su puerto"), probes.port(reloj));
    }
    // The connection may have failed or never been attempted, so it is closed only when there is
    // one.
    if (BD::conectado())
        BD::CierraBD();
    return r.todo() ? kSalidaBien : kSalidaFallo;
}

} // namespace

// No value means that no option was given and the caller goes on to start the station; a number is
// the exit code to end with.
std::optional<int> runCommandLine(const QStringList& arguments, const CheckProbes& probes)
{
    if (arguments.isEmpty())
        return std::nullopt;
    const QString opcion = arguments.first();
    // Options are taken one at a time: "--check --status" matches nothing here and ends in the
    // usage error, which repeats all the arguments.
    if (arguments.size() == 1) {
        if (opcion == QLatin1String("--help") || opcion == QLatin1String("-h")) {
            out(ayuda());
            return kSalidaBien;
        }
        if (opcion == QLatin1String("--version")) {
            // KRV_VERSION is joined to its neighbours by the compiler, so it must be defined as a
            // quoted string literal.
            out(QStringLiteral("lector-relojes " KRV_VERSION "\n"));
            return kSalidaBien;
        }
        if (opcion == QLatin1String("--check"))
            return revisa(probes);
        if (opcion == QLatin1String("--status")) {
            const std::optional<QString> tabla = TablaEstado();
            // The message goes to standard error, so a program reading the table from standard
            // output gets nothing instead of a sentence to parse.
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

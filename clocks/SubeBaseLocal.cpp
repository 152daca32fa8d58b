#include "clocks/SubeBaseLocal.h"

#include <memory>
#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <QList>
#include <QSet>
#include <QStringTokenizer>

#include <QFile>

#include "clocks/AppendFile.h"
#include "clocks/CurrentMonth.h"
#include "clocks/Environment.h"
#include "clocks/JournalIndex.h"
#include "clocks/LineReader.h"
#include "clocks/PunchFiles.h"
#include "clocks/RefusedPunches.h"
#include "clocks/StationView.h"
#include "clocks/TimeTexts.h"
#include "database/BD.h"
#include "support/Ansi.h"
#include "support/Clock.h"
#include "support/DirWin.h"
#include "support/StopRequest.h"

namespace Reloj {
namespace {

constexpr int kCamposLinea = 12;
constexpr int kAvisoCada = 100;
// Lines per transaction: enough that the commit's disk sync is a small part
// of the batch's time, few enough that an import cut short redoes little.
constexpr int kLineasLote = 2000;
constexpr int kLargoMntcdg = 10;

// The fields of a punch line that the import uses.
struct Punch {
    QString reloj;
    int anio = 0, mes = 0, dia = 0, hora = 0, minuto = 0;
    int empleado = 0;
    int entradaSalida = 0;
    int empresa = 0;
};

std::optional<Punch> interpreta(const QString& linea)
{
    if (linea.isEmpty())
        return std::nullopt;
    // Field n (from 1) is campos[n - 1]; the line is walked once.
    std::array<QStringView, kCamposLinea> campos;
    int cuenta = 0;
    for (const QStringView campo : qTokenize(linea, u',')) {
        if (cuenta == kCamposLinea)
            return std::nullopt;
        campos[cuenta++] = campo;
    }
    if (cuenta != kCamposLinea)
        return std::nullopt;
    bool todos = true;
    const auto numero = [&](int n) {
        bool ok = false;
        const int valor = campos[n - 1].toInt(&ok);
        todos = todos && ok;
        return valor;
    };
    Punch p;
    p.reloj = campos[0].toString();
    p.anio = numero(3);
    p.mes = numero(4);
    p.dia = numero(5);
    p.hora = numero(6);
    p.minuto = numero(7);
    p.empleado = numero(8);
    p.entradaSalida = numero(10);
    p.empresa = numero(12);
    if (!todos)
        return std::nullopt;
    return p;
}

// The import's two statements, prepared once per import and bound per line.
class Insercion {
public:
    // The punch's row unless the employee already has one at that date and
    // minute or the date parts form no moment; true when a row was inserted.
    bool inserta(const Punch& p)
    {
        const QString fecha = FechaPartes(p.anio, p.mes, p.dia, p.hora, p.minuto);
        const QString hora = HoraPartes(p.anio, p.mes, p.dia, p.hora, p.minuto);
        if (SelloPartes(p.anio, p.mes, p.dia, p.hora, p.minuto).toLongLong() <= 0)
            return false;
        if (duplicado_.existe({p.empleado, fecha, hora}))
            return false;
        fila_.abre({-1, fecha, hora, p.empresa, p.empleado, 0, p.reloj.left(kLargoMntcdg), QStringLiteral("N"),
                    QStringLiteral("S"), SelloFecha(support::clock().now()), QStringLiteral("App"), p.entradaSalida});
        return true;
    }

private:
    BD::Sentencia duplicado_{QStringLiteral("SELECT EMPCDG FROM REGTBL WHERE EMPCDG = ? AND FCHREG = ? AND HRAREG = ?")};
    BD::Sentencia fila_{QStringLiteral("INSERT INTO REGTBL (KRVCDG, FCHREG, HRAREG, CIACDG, EMPCDG, JRNCDG, MNTCDG, "
                                       "REGEDO, REGAUTO, HRAAUD, USRAUD, ORIREG) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")};
};

// Lines handled since the last commit. Their rows are inserted at once but
// the lines are journalled only after the rows are committed, so that a run
// cut short journals nothing whose row was lost; the duplicate test stops a
// row that did reach the table. The rows of a batch share one transaction,
// which spares a disk sync per row.
class Lote {
public:
    bool tiene(const QString& journal, QByteArrayView linea) const
    {
        return !claves_.isEmpty() && claves_.contains(clave(journal, linea));
    }
    // Before the first statement of the batch.
    void usaBase()
    {
        if (!abierta_) {
            BD::beginBatch();
            abierta_ = true;
        }
    }
    bool lleno() const { return pendientes_.size() >= kLineasLote; }
    // `aviso`, when not empty, is an activity-log line about the line, shown
    // once the line is journalled, so that it is shown once.
    void anota(const QString& journal, QByteArrayView linea, const QString& aviso = QString())
    {
        pendientes_.append({journal, linea.toByteArray()});
        claves_.insert(clave(journal, linea));
        if (!aviso.isEmpty())
            avisos_ << aviso;
    }
    // Commits the batch's rows, then journals its lines. False when the
    // journal did not take them (error() says why); the lines are then
    // looked at again by the next import, and the duplicate test stops the
    // rows that were committed.
    bool cierra()
    {
        const bool durable = !std::exchange(abierta_, false) || BD::commitBatch();
        const QList<std::pair<QString, QByteArray>> pendientes = std::exchange(pendientes_, {});
        const QStringList avisos = std::exchange(avisos_, {});
        claves_.clear();
        // Rows rolled back leave their lines unjournalled for the next import.
        if (!durable)
            return true;
        for (const auto& [journal, linea] : pendientes) {
            if (archivo_ && archivo_->ruta() != journal && !escribe())
                return false;
            if (!archivo_ || archivo_->ruta() != journal)
                archivo_ = std::make_unique<AppendFile>(journal);
            archivo_->agrega(linea);
        }
        if (!escribe())
            return false;
        for (const QString& aviso : avisos)
            environment().view->addLogLine(aviso);
        return true;
    }
    QString error() const { return archivo_ ? archivo_->error() : QString(); }

private:
    QByteArray clave(const QString& journal, QByteArrayView linea) const
    {
        // The journal's name changes at most with the month: encoded once.
        if (journal != journalClave_) {
            journalClave_ = journal;
            prefijoClave_ = QFile::encodeName(journal).append('\n');
        }
        return QByteArray(prefijoClave_).append(linea);
    }

    bool escribe() { return !archivo_ || archivo_->escribe(); }

    bool abierta_ = false;
    QList<std::pair<QString, QByteArray>> pendientes_;
    QSet<QByteArray> claves_;
    mutable QString journalClave_;
    mutable QByteArray prefijoClave_;
    QStringList avisos_;
    // The journal, open for the whole import.
    std::unique_ptr<AppendFile> archivo_;
};

} // namespace

void SubeBaseLocal()
{
    StationView& vista = *environment().view;
    const QString ruta = DirWin::DirPrograma() + archivoMarcaciones(claveMes());
    QFile archivo(ruta);
    if (!archivo.exists())
        return;
    if (!archivo.open(QIODevice::ReadOnly)) {
        vista.addLogLine(QStringLiteral("Error abriendo ") + ruta);
        return;
    }

    int leidos = 0;
    int nuevos = 0;
    Lote lote;
    bool escrito = true;
    CurrentMonth mesEnCurso;
    Insercion insercion;
    QString mes;
    QString journal;
    std::optional<RefusedPunches> rechazos;
    LineReader lineas(archivo);
    const journal::Ronda ronda;
    QByteArrayView linea;
    // Counts `n` lines read; false when a journal did not take a batch.
    const auto leidas = [&](qsizetype n) {
        while (n > 0) {
            // Lines up to the next hundred, where the batch closes and the title tells.
            const int hasta = int(std::min<qsizetype>(n, kAvisoCada - leidos % kAvisoCada));
            leidos += hasta;
            n -= hasta;
            if (leidos % kAvisoCada != 0)
                continue;
            if (lote.lleno() && !(escrito = lote.cierra()))
                return false;
            vista.setCaption(QStringLiteral("Subiendo a Base Local - Leido: ") + QString::number(leidos)
                             + QStringLiteral(", Nuevos: ") + QString::number(nuevos));
            vista.processEvents();
        }
        return true;
    };
    // A stop request ends the import between lines; the open batch is
    // committed below like at the end of the file.
    while (!support::stopRequested()) {
        // The journal's name follows the month key of this moment.
        if (const QString& ahora = mesEnCurso.key(); ahora != mes) {
            mes = ahora;
            journal = DirWin::DirPrograma() + archivoLogLocal(mes);
            rechazos.emplace(mes);
        }
        // Lines the journal holds in the order of the file are passed over
        // together: the file's bytes are the journal's bytes.
        if (const qsizetype conocidas = journal::seguidas(journal, lineas.pendientes())) {
            const QByteArrayView bloque = lineas.pendientes().first(conocidas);
            lineas.salta(conocidas);
            if (!leidas(std::count(bloque.begin(), bloque.end(), '\n')))
                break;
            continue;
        }
        if (!lineas.next(linea))
            break;
        // The file's bytes are the journal's bytes: a line found there needs
        // no decoding.
        if (!lote.tiene(journal, linea) && !journal::contiene(journal, linea)) {
            const QString texto = Ansi::decode(linea.toByteArray());
            const std::optional<Punch> punch = interpreta(texto);
            QString aviso;
            if (!punch) {
                aviso = QStringLiteral("Linea de marcacion no valida: ") + texto;
            } else if (rechazos->apartar(linea)) {
                aviso = QStringLiteral("Marcacion apartada, la base de datos la rechazo %1 veces: ")
                            .arg(RefusedPunches::kInicios)
                        + texto;
            } else {
                lote.usaBase();
                // Should its statements end the program, the batch is rolled
                // back and the line stays unjournalled, to be tried again by
                // the next start. A refusal is recorded, so that a punch the
                // database refuses for good is set aside after a few starts.
                const BD::BeforeFatal alTerminar([&](const BD::Failure& falla) {
                    if (!falla.connectionLost)
                        rechazos->anota(linea);
                });
                if (insercion.inserta(*punch))
                    ++nuevos;
            }
            lote.anota(journal, linea, aviso);
        }
        if (!leidas(1))
            break;
    }
    // A journal that did not take its lines ends the import.
    if (!escrito || !lote.cierra())
        vista.addLogLine(lote.error());
    archivo.close();
    vista.processEvents();
    vista.setCaption(QStringLiteral("KRONVIA Lectura de Relojes - Servidor"));
}

} // namespace Reloj

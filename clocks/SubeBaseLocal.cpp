#include "clocks/SubeBaseLocal.h"

#include <sys/stat.h>

#include <memory>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <QList>

#include <QFile>

#include "clocks/AppendFile.h"
#include "clocks/CurrentMonth.h"
#include "clocks/Environment.h"
#include "clocks/JournalIndex.h"
#include "clocks/LineReader.h"
#include "clocks/PunchFiles.h"
#include "clocks/PunchLines.h"
#include "clocks/RefusedPunches.h"
#include "clocks/StationView.h"
#include "clocks/TimeTexts.h"
#include "database/BD.h"
#include "support/Ansi.h"
#include "support/DirWin.h"
#include "support/StopRequest.h"

namespace Reloj {
namespace {

constexpr int kAvisoCada = 100;
constexpr int kLargoMntcdg = 10;

// The clock name as MNTCDG takes it, decoded when it differs from the last
// line's: the lines of a file mostly come from a few clocks.
class NombreReloj {
public:
    const QString& de(QByteArrayView campo)
    {
        const QByteArrayView bytes = campo.first(std::min<qsizetype>(campo.size(), kLargoMntcdg));
        if (bytes != QByteArrayView(bytes_) || texto_.isNull()) {
            bytes_ = bytes.toByteArray();
            texto_ = Ansi::decode(bytes);
        }
        return texto_;
    }

private:
    QByteArray bytes_;
    QString texto_;
};

// The import's two statements, prepared once per import and bound per line.
class Insercion {
public:
    // The punch's row unless the employee already has one at that date and
    // minute or the date parts form no moment; true when a row was inserted.
    bool inserta(const CamposMarcacion& p)
    {
        if (!SelloPositivo(p.anio, p.mes, p.dia, p.hora, p.minuto))
            return false;
        // Punches come in the order of time: the date is mostly the last one's.
        if (p.anio != anio_ || p.mes != mes_ || p.dia != dia_) {
            anio_ = p.anio, mes_ = p.mes, dia_ = p.dia;
            fecha_ = FechaPartes(p.anio, p.mes, p.dia, p.hora, p.minuto);
        }
        // A valid moment's hour and minute are in range; each text is formed once.
        QString& hora = horas_[size_t(p.hora * 60 + p.minuto)];
        if (hora.isNull())
            hora = HoraPartes(p.anio, p.mes, p.dia, p.hora, p.minuto);
        if (duplicado_.existe({p.empleado, fecha_, hora}))
            return false;
        fila_.abre({-1, fecha_, hora, p.empresa, p.empleado, 0, reloj_.de(p.reloj), QStringLiteral("N"),
                    QStringLiteral("S"), ahora_.sello(), QStringLiteral("App"), p.entradaSalida});
        return true;
    }

private:
    BD::Sentencia duplicado_{QStringLiteral("SELECT EMPCDG FROM REGTBL WHERE EMPCDG = ? AND FCHREG = ? AND HRAREG = ?")};
    BD::Sentencia fila_{QStringLiteral("INSERT INTO REGTBL (KRVCDG, FCHREG, HRAREG, CIACDG, EMPCDG, JRNCDG, MNTCDG, "
                                       "REGEDO, REGAUTO, HRAAUD, USRAUD, ORIREG) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")};
    int anio_ = 0, mes_ = 0, dia_ = 0;
    QString fecha_;
    std::vector<QString> horas_ = std::vector<QString>(24 * 60);
    NombreReloj reloj_;
    SelloDeAhora ahora_;
};

// Lines handled since the last commit, all of one journal. Their rows are
// inserted at once but the lines are journalled only after the rows are
// committed, so that a run cut short journals nothing whose row was lost; the
// duplicate test stops a row that did reach the table. The rows of a batch
// share one transaction, which spares a disk sync per row.
class Lote {
public:
    // The journal of the lines that follow. A batch of another journal is
    // closed first: false when that journal did not take its lines.
    bool usaJournal(const QString& journal)
    {
        if (archivo_ && archivo_->ruta() == journal)
            return true;
        if (!cierra())
            return false;
        // Open for the rest of the import.
        archivo_ = std::make_unique<AppendFile>(journal, AppendFile::Busqueda::Si);
        return true;
    }
    bool tiene(QByteArrayView linea) const { return archivo_->juntada(linea); }
    // Before the first statement of the batch.
    void usaBase()
    {
        if (!abierta_) {
            BD::beginBatch();
            abierta_ = true;
        }
    }
    bool lleno() const { return lineas_ >= limite_; }
    // `aviso`, when not empty, is an activity-log line about the line, shown
    // once the line is journalled, so that it is shown once.
    void anota(QByteArrayView linea, const QString& aviso = QString())
    {
        archivo_->agrega(linea);
        ++lineas_;
        if (!aviso.isEmpty())
            avisos_ << aviso;
    }
    // Commits the batch's rows, then journals its lines. False when the
    // database did not keep the rows or the journal did not take the lines
    // (error() says why); the lines are then looked at again by the next
    // import, and the duplicate test stops the rows that were committed.
    bool cierra()
    {
        BD::Failure falla;
        const bool durable = !std::exchange(abierta_, false) || BD::commitBatch(&falla);
        const QStringList avisos = std::exchange(avisos_, {});
        lineas_ = 0;
        // Rows rolled back leave their lines unjournalled for the next import.
        if (!durable) {
            if (archivo_)
                archivo_->descarta();
            completo_ = false;
            errorBase_ = QStringLiteral("Error escribiendo en la base de datos: ") + falla.details();
            return false;
        }
        if (!archivo_)
            return true;
        if (!archivo_->escribe()) {
            completo_ = false;
            return false;
        }
        for (const QString& aviso : avisos)
            environment().view->addLogLine(aviso);
        return true;
    }
    QString error() const { return !errorBase_.isEmpty() ? errorBase_ : archivo_ ? archivo_->error() : QString(); }
    bool fallaBase() const { return !errorBase_.isEmpty(); }
    // False once lines the batches took were left unjournalled (rolled
    // back or not written).
    bool completo() const { return completo_; }

private:
    bool completo_ = true;
    bool abierta_ = false;
    QString errorBase_;
    int lineas_ = 0;
    const int limite_ = linesPerBatch();
    QStringList avisos_;
    std::unique_ptr<AppendFile> archivo_;
};

} // namespace

int linesPerBatch()
{
    // Enough that the commit's disk syncs are a small part of the batch's
    // time, few enough that an import cut short redoes little. A commit on
    // the embedded file syncs its log and, every thousand pages of log, a
    // checkpoint syncs log and file again; a sync waits longest when other
    // programs keep the disk busy, and a batch's pages are written to the log
    // again at each commit. Beyond about 20,000 lines a batch's changes
    // outgrow SQLite's page cache and are written out twice.
    return BD::esServidor() ? 2000 : 10000;
}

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
    // The file as this import finds it: what the record of how far it gets
    // holds for. Without it the import reads from the first line and leaves
    // no record.
    struct stat estado {};
    const bool conEstado = ::fstat(archivo.handle(), &estado) == 0;

    int leidos = 0;
    int nuevos = 0;
    Lote lote;
    bool escrito = true;
    CurrentMonth mesEnCurso;
    Insercion insercion;
    QString mes;
    QString journal;
    int journales = 0;  // a record of how far the import got holds for one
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
            if (!(escrito = lote.usaJournal(journal)))
                break;
            // A read from the first line would pass over the lines the last
            // import passed over or journalled, while both files are as it
            // left them: they count as read at once.
            if (++journales == 1 && conEstado) {
                const Avance hecho = journal::avance(ruta, estado, journal);
                if (hecho.bytes > 0 && lineas.empiezaEn(hecho) && !leidas(hecho.lineas))
                    break;
            }
        }
        // Lines the journal holds in the order of the file are passed over
        // together: the file's bytes are the journal's bytes.
        if (const qsizetype conocidas = journal::seguidas(journal, lineas.pendientes())) {
            if (!leidas(lineas.salta(conocidas)))
                break;
            continue;
        }
        if (!lineas.next(linea))
            break;
        // The file's bytes are the journal's bytes: a line found there needs
        // no decoding, nor does a punch (PunchLines.h).
        if (!lote.tiene(linea) && !journal::contiene(journal, linea)) {
            const std::optional<CamposMarcacion> punch = leeMarcacion(linea);
            QString aviso;
            if (!punch) {
                aviso = QStringLiteral("Linea de marcacion no valida: ") + Ansi::decode(linea);
            } else if (rechazos->apartar(linea)) {
                aviso = QStringLiteral("Marcacion apartada, la base de datos la rechazo %1 veces: ")
                            .arg(RefusedPunches::kInicios)
                        + Ansi::decode(linea);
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
            lote.anota(linea, aviso);
        }
        if (!leidas(1))
            break;
    }
    // A database or a journal that did not take a batch ends the import.
    if (!escrito || !lote.cierra()) {
        if (lote.fallaBase())
            vista.addDatabaseFailure(lote.error());
        else
            vista.addLogLine(lote.error());
    }
    if (conEstado)
        journal::recuerdaAvance(ruta, estado, journal, lote.completo() && journales == 1 ? lineas.avance() : Avance{});
    archivo.close();
    vista.processEvents();
    vista.setCaption(QStringLiteral("KRONVIA Lectura de Relojes - Servidor"));
}

} // namespace Reloj

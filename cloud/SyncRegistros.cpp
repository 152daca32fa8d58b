#include <QHash>
#include <QSet>
#include "cloud/Ajustes.h"
#include "cloud/FechaHora.h"
#include "cloud/Respuesta.h"
#include "cloud/Sync.h"
#include "cloud/TextoValor.h"
#include "support/Clock.h"

namespace cloud {

namespace {
// A reply's number as the SYNC column keeps it.
QVariant valorSync(double numero)
{
    if (numero == double(qlonglong(numero)))
        return qlonglong(numero);
    return numero;
}

// A row's date and minute as a value; a stored text that reads as no date or
// time stands for itself.
QString minutoDe(const QVariant& fch, const QVariant& hra)
{
    const QDate fecha = fechaDe(fch);
    const QTime hora = horaDe(hra);
    if (!fecha.isValid() || !hora.isValid())
        return u'?' + fch.toString() + u'|' + hra.toString();
    return fecha.toString(QStringLiteral("yyyyMMdd")) + u' ' + QString::number(hora.hour() * 100 + hora.minute());
}

// The stored forms of every date and minute among one employee's rows, in
// whatever state: the database may hold "2024-05-02" in one row and
// "2024/05/02" in another, or "16:30:00" beside "16:30", and all rows of one
// date and minute take the same state.
class FormasPorMinuto {
public:
    explicit FormasPorMinuto(const QVariant& empleado) : empleado_(empleado)
    {
        BD::RowSet filas = BD::AbreConsulta(QStringLiteral("select DISTINCT FCHREG, HRAREG from REGTBL WHERE EMPCDG=?"),
                                            {empleado});
        for (; !filas.eof(); filas.moveNext()) {
            const QVariant fch = filas.value(0), hra = filas.value(1);
            if (!fch.isNull() && !hra.isNull())
                formas_[minutoDe(fch, hra)].append({fch, hra});
        }
        filas.close();
    }

    // SYNC = `valor` on the employee's rows of the date and minute of `fch`
    // and `hra`, in every stored form.
    void marca(const QVariant& fch, const QVariant& hra, const QVariant& valor) const
    {
        for (const auto& [forma, horaForma] : formas_.value(minutoDe(fch, hra)))
            BD::AbreConsulta(QStringLiteral("UPDATE REGTBL SET SYNC=? WHERE EMPCDG=? AND FCHREG=? AND HRAREG=?"),
                             {valor, empleado_, forma, horaForma});
    }

private:
    QVariant empleado_;
    QHash<QString, QList<QPair<QVariant, QVariant>>> formas_;
};
} // namespace

QString Sync::sendreg(const QString& empcodigo, const QString& Serial, const QString& fecha, const QString& hora,
                      const QString& funcion, const QString& orireg)
{
    return cloudrequest(QStringLiteral("registro.up"), {{"empleadocodigo", empcodigo},
                                                        {"relojserial", Serial},
                                                        {"fecha", fecha},
                                                        {"hora", hora},
                                                        {"funcion", funcion},
                                                        {"orireg", orireg}});
}

QString Sync::syncregistros()
{
    paso = QStringLiteral("Registros");
    QString resultado = QStringLiteral("0");

    // The first run of every month offers the whole table again; the service's
    // lists then mark what it holds without sending it twice.
    const QString mes = support::clock().now().toString(QStringLiteral("yyMM"));
    if (leeAjuste(QStringLiteral("SYNCNUBEHOY"), QStringLiteral("0")) != mes) {
        BD::AbreConsulta(QStringLiteral("UPDATE REGTBL SET SYNC=NULL"));
        escribeAjuste(QStringLiteral("SYNCNUBEHOY"), mes);
    }

    BD::RowSet empleados = BD::AbreConsulta(
        QStringLiteral("select DISTINCT REGTBL.EMPCDG from REGTBL INNER JOIN EMPTBL ON REGTBL.EMPCDG=EMPTBL.EMPCDG "
                       "WHERE (SYNC IS NULL OR SYNC <0) and REGTBL.EMPCDG IS NOT NULL"));
    for (; !empleados.eof(); empleados.moveNext()) {
        const QVariant empleado = empleados.value(0);
        lista = downlist(paso.toLower(), {{"empleadoid", textoValor(empleado)}});
        rsactual = BD::AbreConsulta(
            QStringLiteral("select REGTBL.EMPCDG, REGTBL.FCHREG, REGTBL.HRAREG, REGTBL.MNTCDG, REGTBL.KRVCDG, "
                           "REGTBL.ORIREG, REGTBL.CIACDG, REGTBL.JRNCDG, REGTBL.REGEDO, REGTBL.REGAUTO, "
                           "REGTBL.HRAAUD, REGTBL.USRAUD, RELOJES.SERIALR from REGTBL LEFT JOIN RELOJES "
                           "ON REGTBL.MNTCDG=RELOJES.NOMBRE WHERE REGTBL.EMPCDG=? AND (REGTBL.SYNC IS NULL "
                           "OR REGTBL.SYNC<0)"),
            {empleado});
        const FormasPorMinuto formas(empleado);
        nuevos = 0;
        // Rows of one minute share their state; once one of them is settled in
        // this walk, the others must not reach the service a second time.
        QSet<QString> resueltas;
        const int total = rsactual.count();
        for (bool sigue = true; sigue && !rsactual.eof(); rsactual.moveNext()) {
            const QVariant fch = rsactual.value(QStringLiteral("FCHREG"));
            const QVariant hra = rsactual.value(QStringLiteral("HRAREG"));
            const QDate fecha = fechaDe(fch);
            const QTime hora = horaDe(hra);
            const QString clave = textoValor(empleado) + '|' + fecha.toString(QStringLiteral("yyMMdd")) + '|'
                                  + QString::number(hora.hour() * 100 + hora.minute());
            if (resueltas.contains(clave)) {
                // settled by an earlier row of the same minute
            } else if (inlist(clave)) {
                resueltas.insert(clave);
                formas.marca(fch, hra, 1);
            } else {
                const QString serialFila = textoValor(rsactual.value(QStringLiteral("SERIALR")));
                const QString respuesta = sendreg(
                    textoValor(rsactual.value(QStringLiteral("EMPCDG"))), serialFila.isEmpty() ? serial : serialFila,
                    fecha.toString(QStringLiteral("yyMMdd")), hora.toString(QStringLiteral("HHmm")),
                    textoValor(rsactual.value(QStringLiteral("KRVCDG"))),
                    textoValor(rsactual.value(QStringLiteral("ORIREG"))));
                const std::optional<double> numero = numeroRespuesta(respuesta);
                if (numero && *numero <= 0) {
                    sigue = false;
                    BD::AbreConsulta(QStringLiteral("UPDATE REGTBL SET SYNC=? WHERE EMPCDG=?"),
                                     {valorSync(*numero), empleado});
                    synclog(QStringLiteral("Error en ") + paso + ": " + textoValor(empleado) + "-"
                            + fecha.toString(QStringLiteral("dd/MM/yyyy")) + "|Respuesta Servidor: " + respuesta);
                } else if (numero) {
                    resueltas.insert(clave);
                    nuevos += 1;
                    formas.marca(fch, hra, valorSync(*numero));
                    resultado = QStringLiteral("1");
                }
            }
            showprogress(total, rsactual.position(), nuevos);
        }
    }
    rsactual.close();
    empleados.close();
    return resultado;
}

} // namespace cloud

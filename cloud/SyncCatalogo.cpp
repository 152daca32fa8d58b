/*
 * Uploads those database rows of a catalogue whose keys the service does not list yet.
 * synccatalogo fetches that list through downlist, walks the member's query and sends a row when
 * inlist does not find its key. The fields paso, lista, rsactual and nuevos are shared state of
 * Sync, overwritten by each catalogue.
 */
#include "cloud/Catalogo.h"
#include "cloud/Respuesta.h"
#include "cloud/Sync.h"
#include "cloud/TextoValor.h"

namespace cloud {

Valor columna(const QString& nombre)
{
    return [nombre](const BD::RowSet& fila) { return textoValor(fila.value(nombre)); };
}

QString Sync::downlist(const QString& nombre, const Formulario& cuerpo)
{
    QString respuesta = cloudrequest(nombre + ".down", cuerpo).toLower();
    // Line ends become "||" and the whole text gets outer bars, so "A1\r\nB2" turns into
    // "|a1||b2|". inlist can then look for "|a1|" and never take "a" or "a11" for it.
    respuesta.replace(QLatin1String("\r\n"), QLatin1String("||"));
    return '|' + respuesta + '|';
}

bool Sync::inlist(const QString& clave) const
{
    return lista.contains('|' + clave.toLower() + '|');
}

void Sync::synccatalogo(const Catalogo& m)
{
    paso = m.paso;
    lista = m.sinLista ? QString() : downlist(m.listName.isEmpty() ? m.paso.toLower() : m.listName);
    rsactual = BD::AbreConsulta(m.consulta);
    nuevos = 0;
    const int total = rsactual.count();
    for (; !rsactual.eof(); rsactual.moveNext()) {
        if (m.termina && m.termina(rsactual))
            break;
        if (!(m.omite && m.omite(rsactual))) {
            QStringList partes;
            for (const Valor& parte : m.clave)
                partes << parte(rsactual);
            if (m.sinLista || !inlist(partes.join('|'))) {
                Formulario cuerpo;
                for (const CampoEnvio& campo : m.campos)
                    cuerpo.append({campo.nombre, campo.valor(rsactual)});
                if (m.completa && !m.completa(*this, rsactual, cuerpo)) {
                    showprogress(total, rsactual.position(), nuevos);
                    // The row is skipped without being sent, but it still counts in the progress.
                    continue;
                }
                const QString respuesta = m.envia ? m.envia(*this, rsactual, cuerpo) : cloudrequest(m.funcion, cuerpo);
                const std::optional<double> numero = numeroRespuesta(respuesta);
                // A reply without a number, such as "error" once the session is closed, ends the
                // walk and leaves the remaining rows unsent.
                if (!numero)
                    break;
                if (*numero > 0)
                    nuevos += 1;
                else if (m.lineaRechazo)
                    synclog(m.lineaRechazo(*this, rsactual, respuesta));
                else
                    synclog(QStringLiteral("Error en ") + paso + ": " + m.codigo(rsactual) + "-" + m.nombre(rsactual)
                            + "|Respuesta Servidor: " + respuesta);
            }
        }
        showprogress(total, rsactual.position(), nuevos);
    }
    rsactual.close();
}

} // namespace cloud

#include "clocks/JournalIndex.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <unordered_map>

#include <QFile>
#include <QHash>
#include <QSet>

#include "clocks/FileIdentity.h"
#include "clocks/LineIndex.h"
#include "support/Ansi.h"

namespace Reloj::journal {
namespace {

std::unordered_map<std::string, LineIndex>& indices()
{
    static std::unordered_map<std::string, LineIndex> mapa;
    return mapa;
}

// The indices the Ronda under way has brought up to date, by the path it asked.
class RondaEnCurso {
public:
    int abiertas = 0;

    LineIndex* busca(const QString& ruta)
    {
        // A download asks one journal with the same path string for every
        // record: sharing its characters, the string is that path.
        if (ultimoIndice_ && ruta.constData() == ultima_.constData() && ruta.size() == ultima_.size())
            return ultimoIndice_;
        LineIndex* indice = vistos_.value(ruta);
        if (indice) {
            ultima_ = ruta;
            ultimoIndice_ = indice;
        }
        return indice;
    }
    void anota(const QString& ruta, LineIndex* indice) { vistos_.insert(ruta, indice); }
    // A file that was not there: an import asks its month's journal for
    // every line until its first batch creates it.
    bool absent(const QString& path) const { return absent_.contains(path); }
    void noteAbsent(const QString& path) { absent_.insert(path); }
    // Any append may have created a file that was not there, by any spelling
    // of its path.
    template<typename Cual>
    void olvida(Cual cual)
    {
        vistos_.removeIf([&cual](const auto& visto) { return cual(visto.key(), visto.value()); });
        absent_.clear();
        olvidaUltimo();
    }
    void olvidaTodo()
    {
        vistos_.clear();
        absent_.clear();
        olvidaUltimo();
    }

private:
    void olvidaUltimo()
    {
        ultima_.clear();
        ultimoIndice_ = nullptr;
    }

    QHash<QString, LineIndex*> vistos_;
    QSet<QString> absent_;
    QString ultima_;
    LineIndex* ultimoIndice_ = nullptr;
};

RondaEnCurso& ronda()
{
    static RondaEnCurso enCurso;
    return enCurso;
}

// How far an import got in a punch file (avance() in the header).
struct Marca {
    Identidad archivo; // the punch file as the import found it, moved on by this process's appends
    QString journal;
    Identidad enJournal; // the journal once the import was over
    Avance hasta;
};

QHash<QString, Marca>& marcas()
{
    static QHash<QString, Marca> porRuta;
    return porRuta;
}

// Journals of past months are never asked again: an index nobody consulted
// for a while is dropped (and built anew should its file be asked after all).
void olvidaLosViejos(std::chrono::steady_clock::time_point ahora)
{
    using namespace std::chrono_literals;
    static std::chrono::steady_clock::time_point ultimaRevision = ahora;
    if (ahora - ultimaRevision < 1min)
        return;
    ultimaRevision = ahora;
    if (std::erase_if(indices(), [ahora](const auto& par) { return ahora - par.second.usado > 15min; }) > 0)
        ronda().olvidaTodo();
}

void olvidaIndice(const std::string& ruta)
{
    if (indices().erase(ruta) > 0)
        ronda().olvidaTodo();
}

// A text with a character the code page lacks cannot be a line of a file.
bool cabeEnCodigo(const QString& texto)
{
    for (QChar c : texto)
        if (Ansi::code(c) < 0)
            return false;
    return true;
}

// The index of the file, brought up to date with what is on disk; nullptr when
// the file cannot be read.
LineIndex* refresca(const std::string& ruta)
{
    auto& mapa = indices();
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0) {
        olvidaIndice(ruta);
        return nullptr;
    }
    const Identidad ahora = Identidad::de(st);
    auto it = mapa.find(ruta);
    if (it != mapa.end() && it->second.identidad.igual(ahora))
        return &it->second;

    const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        olvidaIndice(ruta);
        return nullptr;
    }
    const bool existia = it != mapa.end();
    LineIndex& indice = mapa[ruta];
    const Identidad& antes = indice.identidad;
    const bool soloCrecio = existia && antes.mismoArchivo(ahora) && ahora.tamano > antes.tamano;
    if (!soloCrecio)
        indice.reinicia();
    indice.lee(fd, ahora.tamano);
    struct stat despues {};
    const bool releido = ::fstat(fd, &despues) == 0;
    ::close(fd);
    // The size the index has seen is what was read; a write that came between
    // the read and the fstat is noticed next time as a change of size or time.
    indice.identidad = releido ? Identidad::de(despues) : ahora;
    indice.identidad.tamano = off_t(indice.leidos());
    return &indice;
}

LineIndex* actual(const std::string& ruta)
{
    const auto momento = std::chrono::steady_clock::now();
    olvidaLosViejos(momento);
    LineIndex* indice = refresca(ruta);
    if (indice)
        indice->usado = momento;
    return indice;
}

// The index that answers for `ruta` now; nullptr when the file cannot be read.
LineIndex* paraResponder(const QString& ruta)
{
    RondaEnCurso& enCurso = ronda();
    if (enCurso.abiertas > 0) {
        if (LineIndex* visto = enCurso.busca(ruta))
            return visto;
        if (enCurso.absent(ruta))
            return nullptr;
    }
    LineIndex* alDia = actual(QFile::encodeName(ruta).toStdString());
    if (enCurso.abiertas > 0) {
        if (alDia)
            enCurso.anota(ruta, alDia);
        else
            enCurso.noteAbsent(ruta);
    }
    return alDia;
}

} // namespace

bool contiene(const QString& ruta, QByteArrayView linea)
{
    LineIndex* indice = paraResponder(ruta);
    return indice && indice->contiene(linea);
}

qsizetype seguidas(const QString& ruta, QByteArrayView bytes)
{
    LineIndex* indice = paraResponder(ruta);
    return indice ? indice->seguidas(bytes) : 0;
}

bool contieneTexto(const QString& ruta, const QString& texto)
{
    const QByteArray bytes = Ansi::encode(texto);
    // "?" stands for itself or for a character the code page lacks.
    if (bytes.contains('?') && !cabeEnCodigo(texto))
        return false;
    return contiene(ruta, bytes);
}

void anexados(const QString& ruta, const struct stat& antes, const QByteArray& escritos, const struct stat& despues)
{
    // An index that was up to date before this append takes the lines at once
    // instead of reading them back, unless someone else wrote in between.
    const std::string nombre = QFile::encodeName(ruta).toStdString();
    auto it = indices().find(nombre);
    LineIndex* alDia = nullptr;
    if (it != indices().end() && it->second.identidad.igual(Identidad::de(antes))
        && despues.st_size == antes.st_size + off_t(escritos.size())) {
        it->second.anexados(escritos);
        it->second.identidad = Identidad::de(despues);
        alDia = &it->second;
    }
    // Any other index of this file (reached by another spelling of its path),
    // or this one when it could not take the lines, is looked at again.
    const Identidad escritoEn = Identidad::de(antes);
    ronda().olvida([&](const QString& visto, const LineIndex* indice) {
        return indice != alDia && (visto == ruta || indice->identidad.mismoArchivo(escritoEn));
    });
    // A record follows its punch file (by any spelling of its path) only
    // through appends that found the file as the record knows it.
    const bool anexo = !escritos.isEmpty() && despues.st_size == antes.st_size + off_t(escritos.size());
    for (auto marca = marcas().begin(); marca != marcas().end();) {
        if (!marca->archivo.mismoArchivo(escritoEn)) {
            ++marca;
        } else if (anexo && marca->archivo.igual(escritoEn)) {
            marca->archivo = Identidad::de(despues);
            ++marca;
        } else {
            marca = marcas().erase(marca);
        }
    }
}

Avance avance(const QString& ruta, const struct stat& estado, const QString& journal)
{
    const auto marca = marcas().constFind(ruta);
    Identidad ahora;
    if (marca == marcas().cend() || !marca->archivo.igual(Identidad::de(estado)) || marca->journal != journal
        || !identidadDe(journal, ahora) || !marca->enJournal.igual(ahora))
        return {};
    return marca->hasta;
}

void recuerdaAvance(const QString& ruta, const struct stat& estado, const QString& journal, const Avance& hasta)
{
    Identidad enJournal;
    if (hasta.bytes > 0 && identidadDe(journal, enJournal))
        marcas().insert(ruta, Marca{Identidad::de(estado), journal, enJournal, hasta});
    else
        marcas().remove(ruta);
}

Ronda::Ronda()
{
    ++ronda().abiertas;
}

Ronda::~Ronda()
{
    if (--ronda().abiertas == 0)
        ronda().olvidaTodo();
}

void olvida()
{
    ronda().olvidaTodo();
    indices().clear();
    marcas().clear();
}

} // namespace Reloj::journal

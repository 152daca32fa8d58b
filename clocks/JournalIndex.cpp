#include "clocks/JournalIndex.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <QFile>
#include <QHash>
#include <QSet>

#include "clocks/FileIdentity.h"
#include "support/Ansi.h"

namespace Reloj::journal {
namespace {

quint32 hashDe(const char* p, qsizetype n) { return quint32(qHash(QByteArrayView(p, n))); }

// The lines of one file: its bytes, held once, and an open-addressing table
// of the start offsets of its complete lines. Bytes after the last LF are the
// unterminated last line.
class Indice {
public:
    Identidad identidad;
    std::chrono::steady_clock::time_point usado;

    void reinicia()
    {
        datos_ = QByteArray();
        completos_ = 0;
        ranuras_.assign(1024, Ranura{});
        usadas_ = 0;
        siguiente_ = 0;
    }

    qint64 completos() const { return completos_; }
    qint64 leidos() const { return datos_.size(); }

    // Reads the file from the end of its complete lines on (the unterminated
    // line is read again), straight into the held bytes.
    void lee(int fd, off_t tamano)
    {
        datos_.truncate(completos_);
        haceSitio(qsizetype(std::max<off_t>(tamano - completos_, 0)));
        for (;;) {
            const qsizetype desde = datos_.size();
            const qsizetype libre = datos_.capacity() - desde;
            ssize_t n = 0;
            if (libre > 0) {
                datos_.resize(desde + libre);  // within the room made: no new block
                n = ::pread(fd, datos_.data() + desde, size_t(libre), off_t(desde));
                datos_.resize(desde + std::max<ssize_t>(n, 0));
            } else {
                // The file grew since it was looked at.
                char bloque[1 << 16];
                n = ::pread(fd, bloque, sizeof bloque, off_t(desde));
                if (n > 0) {
                    haceSitio(n);
                    datos_.append(bloque, n);
                }
            }
            if (n <= 0)
                break;
        }
        indexaLineas();
    }

    // Takes bytes written at the end of the file, right after those read.
    void anexados(QByteArrayView escritos)
    {
        haceSitio(escritos.size());
        datos_.append(escritos);
        indexaLineas();
    }

    // The bytes of the whole lines at the start of `bytes` that are the
    // file's bytes right after the last line found (those lines are then
    // found); 0 when the first line is not.
    qsizetype seguidas(QByteArrayView bytes)
    {
        const qsizetype n = std::min<qsizetype>(bytes.size(), completos_ - siguiente_);
        const char* nuestro = datos_.constData() + siguiente_;
        qsizetype iguales = 0;
        for (constexpr qsizetype kTramo = 4096; iguales < n;) {
            const qsizetype tramo = std::min(kTramo, n - iguales);
            if (std::memcmp(nuestro + iguales, bytes.data() + iguales, size_t(tramo)) == 0) {
                iguales += tramo;
                continue;
            }
            while (nuestro[iguales] == bytes[iguales])
                ++iguales;
            break;
        }
        const qsizetype hasta = QByteArrayView(bytes.data(), iguales).lastIndexOf('\n') + 1;
        siguiente_ += hasta;
        return hasta;
    }

    bool contiene(QByteArrayView linea)
    {
        if (datos_.size() > completos_ && datos_.size() - completos_ == linea.size()
            && std::memcmp(datos_.constData() + completos_, linea.data(), size_t(linea.size())) == 0)
            return true;
        if (!linea.isEmpty() && std::memchr(linea.data(), '\n', size_t(linea.size())))
            return false;
        // A run mostly asks the lines in the order they were written: the
        // line after the last one found is tried before a jump into the table.
        if (siguiente_ < completos_ && encuentra(siguiente_, linea))
            return true;
        const quint32 h = hashDe(linea.constData(), linea.size());
        for (size_t i = h & mascara();; i = (i + 1) & mascara()) {
            const Ranura& r = ranuras_[i];
            if (r.inicio == 0)
                return false;
            if (r.hash == h && encuentra(r.inicio - 1, linea))
                return true;
        }
    }

private:
    struct Ranura {
        quint32 inicio = 0;  // offset + 1; 0 marks a free slot
        quint32 hash = 0;
    };

    size_t mascara() const { return ranuras_.size() - 1; }

    qsizetype largo(qsizetype inicio, qsizetype lf) const
    {
        qsizetype n = lf - inicio;
        if (n > 0 && datos_[lf - 1] == '\r')
            --n;
        return n;
    }

    // True when the complete line at `inicio` is `linea` (which holds no LF);
    // the next line is then tried first.
    bool encuentra(qsizetype inicio, QByteArrayView linea)
    {
        const qsizetype n = linea.size();
        if (inicio + n >= completos_)
            return false;
        const char* p = datos_.constData() + inicio;
        if (std::memcmp(p, linea.data(), size_t(n)) != 0)
            return false;
        qsizetype lf = inicio + n;
        if (p[n] == '\r' && lf + 1 < completos_ && p[n + 1] == '\n')
            ++lf;
        else if (p[n] != '\n')
            return false;
        siguiente_ = lf + 1;
        return true;
    }

    void inserta(qsizetype inicio, qsizetype n)
    {
        const quint32 h = hashDe(datos_.constData() + inicio, n);
        if (contieneEn(h, inicio, n))
            return;
        if ((usadas_ + 1) * 2 > ranuras_.size())
            crece();
        colocar(Ranura{quint32(inicio + 1), h});
        ++usadas_;
    }

    bool contieneEn(quint32 h, qsizetype inicio, qsizetype n) const
    {
        for (size_t i = h & mascara();; i = (i + 1) & mascara()) {
            const Ranura& r = ranuras_[i];
            if (r.inicio == 0)
                return false;
            if (r.hash != h)
                continue;
            const qsizetype otro = r.inicio - 1;
            const qsizetype otroLargo = largo(otro, datos_.indexOf('\n', otro));
            if (otroLargo == n && std::memcmp(datos_.constData() + otro, datos_.constData() + inicio, size_t(n)) == 0)
                return true;
        }
    }

    void colocar(const Ranura& nueva)
    {
        size_t i = nueva.hash & mascara();
        while (ranuras_[i].inicio != 0)
            i = (i + 1) & mascara();
        ranuras_[i] = nueva;
    }

    void crece()
    {
        std::vector<Ranura> viejas(ranuras_.size() * 2);
        viejas.swap(ranuras_);
        for (const Ranura& r : viejas)
            if (r.inicio != 0)
                colocar(r);
    }

    // Room for `mas` bytes beyond those held, growing by an eighth: a
    // journal's bytes are held once, not up to twice over for a doubling.
    void haceSitio(qsizetype mas)
    {
        const qsizetype hace = datos_.size() + mas;
        if (hace > datos_.capacity())
            datos_.reserve(std::max(hace, datos_.size() + datos_.size() / 8 + (1 << 16)));
    }

    void indexaLineas()
    {
        const qsizetype ultimoLf = datos_.lastIndexOf('\n');
        while (completos_ <= ultimoLf) {
            const qsizetype lf = datos_.indexOf('\n', completos_);
            inserta(completos_, largo(completos_, lf));
            completos_ = lf + 1;
        }
    }

    QByteArray datos_;
    qsizetype completos_ = 0;  // bytes of the complete lines
    std::vector<Ranura> ranuras_;
    size_t usadas_ = 0;
    qsizetype siguiente_ = 0;  // offset of the line after the last one found
};

std::unordered_map<std::string, Indice>& indices()
{
    static std::unordered_map<std::string, Indice> mapa;
    return mapa;
}

// The indices the Ronda under way has brought up to date, by the path it asked.
class RondaEnCurso {
public:
    int abiertas = 0;

    Indice* busca(const QString& ruta)
    {
        // A download asks one journal with the same path string for every
        // record: sharing its characters, the string is that path.
        if (ultimoIndice_ && ruta.constData() == ultima_.constData() && ruta.size() == ultima_.size())
            return ultimoIndice_;
        Indice* indice = vistos_.value(ruta);
        if (indice) {
            ultima_ = ruta;
            ultimoIndice_ = indice;
        }
        return indice;
    }
    void anota(const QString& ruta, Indice* indice) { vistos_.insert(ruta, indice); }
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

    QHash<QString, Indice*> vistos_;
    QSet<QString> absent_;
    QString ultima_;
    Indice* ultimoIndice_ = nullptr;
};

RondaEnCurso& ronda()
{
    static RondaEnCurso enCurso;
    return enCurso;
}

// How far an import got in a punch file (avance() in the header).
struct Marca {
    Identidad archivo;  // the punch file as the import found it, moved on by this process's appends
    QString journal;
    Identidad enJournal;  // the journal once the import was over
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
Indice* refresca(const std::string& ruta)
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
    Indice& indice = mapa[ruta];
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

Indice* actual(const std::string& ruta)
{
    const auto momento = std::chrono::steady_clock::now();
    olvidaLosViejos(momento);
    Indice* indice = refresca(ruta);
    if (indice)
        indice->usado = momento;
    return indice;
}


// The index that answers for `ruta` now; nullptr when the file cannot be read.
Indice* paraResponder(const QString& ruta)
{
    RondaEnCurso& enCurso = ronda();
    if (enCurso.abiertas > 0) {
        if (Indice* visto = enCurso.busca(ruta))
            return visto;
        if (enCurso.absent(ruta))
            return nullptr;
    }
    Indice* alDia = actual(QFile::encodeName(ruta).toStdString());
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
    Indice* indice = paraResponder(ruta);
    return indice && indice->contiene(linea);
}

qsizetype seguidas(const QString& ruta, QByteArrayView bytes)
{
    Indice* indice = paraResponder(ruta);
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
    Indice* alDia = nullptr;
    if (it != indices().end() && it->second.identidad.igual(Identidad::de(antes))
        && despues.st_size == antes.st_size + off_t(escritos.size())) {
        it->second.anexados(escritos);
        it->second.identidad = Identidad::de(despues);
        alDia = &it->second;
    }
    // Any other index of this file (reached by another spelling of its path),
    // or this one when it could not take the lines, is looked at again.
    const Identidad escritoEn = Identidad::de(antes);
    ronda().olvida([&](const QString& visto, const Indice* indice) {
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

Ronda::Ronda() { ++ronda().abiertas; }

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

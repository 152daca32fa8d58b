#pragma once
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include "clocks/FileIdentity.h"

namespace Reloj::journal {

// The lines of one file: its bytes, held once, and an open-addressing table
// of the start offsets of its complete lines. Bytes after the last LF are the
// unterminated last line.
class LineIndex {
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
                datos_.resize(desde + libre); // within the room made: no new block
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
        quint32 inicio = 0; // offset + 1; 0 marks a free slot
        quint32 hash = 0;
    };

    static quint32 hashDe(const char* p, qsizetype n) { return quint32(qHash(QByteArrayView(p, n))); }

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
    qsizetype completos_ = 0; // bytes of the complete lines
    std::vector<Ranura> ranuras_;
    size_t usadas_ = 0;
    qsizetype siguiente_ = 0; // offset of the line after the last one found
};

} // namespace Reloj::journal

#pragma once
#include <algorithm>
#include <cstring>
#include <QByteArray>
#include <QByteArrayView>
#include <QFile>

namespace Reloj {

// How far a reader got in a file: the bytes up to the end of the last line
// it gave or passed over that ended with a LF, and the lines they hold.
struct Avance {
    qint64 bytes = 0;
    qint64 lineas = 0;
};

// The lines of an open punch file, read in blocks of a few hundred lines
// instead of one read per line.
class LineReader {
public:
    explicit LineReader(QFile& archivo) : archivo_(archivo) {}

    // Before the first line is asked: goes on from `desde`, a place an
    // earlier reader of the same bytes got to, instead of the first byte.
    // False (the reader still at the first byte) when the file cannot be
    // placed there.
    bool empiezaEn(const Avance& desde)
    {
        if (!archivo_.seek(desde.bytes))
            return false;
        inicio_ = desde.bytes;
        avance_ = desde;
        return true;
    }

    // The next line without its line end (up to LF, one CR before it
    // dropped); text after the last LF is a line as well. Valid until the
    // next call.
    bool next(QByteArrayView& linea)
    {
        for (;;) {
            const char* const inicio = bloque_.constData();
            const qsizetype resto = bloque_.size() - desde_;
            const void* lf = resto > 0 ? std::memchr(inicio + desde_, '\n', size_t(resto)) : nullptr;
            if (lf || (fin_ && desde_ < bloque_.size())) {
                const qsizetype hasta = lf ? static_cast<const char*>(lf) - inicio : bloque_.size();
                qsizetype largo = hasta - desde_;
                if (largo > 0 && bloque_[hasta - 1] == '\r')
                    --largo;
                linea = QByteArrayView(bloque_.constData() + desde_, largo);
                // A last line without LF ends at the end of the bytes: no
                // line end to step over.
                desde_ = lf ? hasta + 1 : hasta;
                if (lf)
                    avance_ = {inicio_ + desde_, avance_.lineas + 1};
                return true;
            }
            if (fin_)
                return false;
            bloque_.remove(0, desde_);
            inicio_ += desde_;
            desde_ = 0;
            // Read straight behind the bytes held: an import from the first
            // line reads every byte of its file, and each copy more is one
            // more pass.
            const qsizetype tenia = bloque_.size();
            bloque_.resize(tenia + kBloque);
            const qint64 leidos = archivo_.read(bloque_.data() + tenia, kBloque);
            bloque_.resize(tenia + qsizetype(std::max<qint64>(leidos, 0)));
            if (leidos <= 0)
                fin_ = true;
        }
    }

    // The bytes read ahead of the next line; `salta` passes over `n` of
    // them, which must end at a LF, and gives the number of lines they hold.
    QByteArrayView pendientes() const { return QByteArrayView(bloque_).sliced(desde_); }
    qsizetype salta(qsizetype n)
    {
        qsizetype lineas = 0;
        const char* const fin = bloque_.constData() + desde_ + n;
        for (const char* p = bloque_.constData() + desde_;
             (p = static_cast<const char*>(std::memchr(p, '\n', size_t(fin - p)))); ++p)
            ++lineas;
        desde_ += n;
        avance_ = {inicio_ + desde_, avance_.lineas + lineas};
        return lineas;
    }

    const Avance& avance() const { return avance_; }

private:
    static constexpr qint64 kBloque = 1 << 16;
    QFile& archivo_;
    QByteArray bloque_;
    qsizetype desde_ = 0;
    qint64 inicio_ = 0; // the offset in the file of the block's first byte
    Avance avance_;
    bool fin_ = false;
};

} // namespace Reloj

#pragma once
#include <algorithm>
#include <cstring>
#include <QByteArray>
#include <QByteArrayView>
#include <QFile>

namespace Reloj {

// The lines of an open punch file, read in blocks of a few hundred lines
// instead of one read per line.
class LineReader {
public:
    explicit LineReader(QFile& archivo) : archivo_(archivo) {}

    // The next line without its line end (up to LF, one CR before it
    // dropped); text after the last LF is a line as well. Valid until the
    // next call.
    bool next(QByteArrayView& linea)
    {
        for (;;) {
            const char* const inicio = bloque_.constData();
            // After a last line without LF, desde_ is past the end.
            const qsizetype resto = std::max<qsizetype>(bloque_.size() - desde_, 0);
            const void* lf = resto > 0 ? std::memchr(inicio + desde_, '\n', size_t(resto)) : nullptr;
            if (lf || (fin_ && desde_ < bloque_.size())) {
                const qsizetype hasta = lf ? static_cast<const char*>(lf) - inicio : bloque_.size();
                qsizetype largo = hasta - desde_;
                if (largo > 0 && bloque_[hasta - 1] == '\r')
                    --largo;
                linea = QByteArrayView(bloque_.constData() + desde_, largo);
                desde_ = hasta + 1;
                return true;
            }
            if (fin_)
                return false;
            bloque_.remove(0, desde_);
            desde_ = 0;
            // Read straight behind the bytes held: a steady import reads
            // every byte of its file, and each copy more is one more pass.
            const qsizetype tenia = bloque_.size();
            bloque_.resize(tenia + kBloque);
            const qint64 leidos = archivo_.read(bloque_.data() + tenia, kBloque);
            bloque_.resize(tenia + qsizetype(std::max<qint64>(leidos, 0)));
            if (leidos <= 0)
                fin_ = true;
        }
    }

    // The bytes read ahead of the next line; `salta` passes over `n` of
    // them, which must end at a LF.
    QByteArrayView pendientes() const { return QByteArrayView(bloque_).sliced(desde_); }
    void salta(qsizetype n) { desde_ += n; }

private:
    static constexpr qint64 kBloque = 1 << 16;
    QFile& archivo_;
    QByteArray bloque_;
    qsizetype desde_ = 0;
    bool fin_ = false;
};

} // namespace Reloj

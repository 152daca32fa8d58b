#include "clocks/KnownRecords.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include <QtEndian>

#include "clocks/FileIdentity.h"

namespace Reloj {
namespace {

// The fields a record's journal line is formed from (PunchLines.h), packed
// whole into two words: the minute of its stamp, counted on a calendar of
// 31-day months (one number per real minute of 2000-2099), its two modes,
// the length of its code and the code's bytes. Two records with the same
// Clave have the same journal line. The words are formed in registers and
// compared as words: a download compares one for every record.
struct Clave {
    quint64 campos = 0; // minute | verification << 32 | mode << 40 | length << 48 | ninth code byte << 56
    quint64 codigo = 0; // the code's first eight bytes
};

// The campos of a record whose fields do not fit a Clave (the length of
// a code that fits is at most 9): it equals no record that fits.
constexpr quint64 kNoCabe = ~quint64(0);
constexpr qsizetype kLargoMaximo = 9;
// How many records ahead the keys are fetched: eight cache lines.
constexpr qsizetype kAdelanto = 32;

// The `n` bytes at `p` (at most 8) as one number, byte k at bits 8k to 8k+7:
// a few loads, however long the code.
quint64 enNumero(const char* p, qsizetype n)
{
    if (n >= 4)
        return qFromLittleEndian<quint32>(p) | quint64(qFromLittleEndian<quint32>(p + n - 4)) << (8 * (n - 4));
    if (n == 0)
        return 0;
    return quint64(uchar(p[0])) | quint64(uchar(p[n / 2])) << (8 * (n / 2)) | quint64(uchar(p[n - 1])) << (8 * (n - 1));
}

Clave claveDe(const Marcacion& m, QByteArrayView empleado)
{
    const qsizetype n = empleado.size();
    const bool cabe = n <= kLargoMaximo && m.verificacion >= 0 && m.verificacion <= 0xff && m.entradaSalida >= 0
                      && m.entradaSalida <= 0xff && m.anio >= 2000 && m.anio <= 2099 && m.mes >= 1 && m.mes <= 12
                      && m.dia >= 1 && m.dia <= 31 && m.hora >= 0 && m.hora < 24 && m.minuto >= 0 && m.minuto < 60;
    if (!cabe)
        return {kNoCabe, 0};
    const quint64 minuto = quint64(((((m.anio - 2000) * 12 + m.mes - 1) * 31 + m.dia - 1) * 24 + m.hora) * 60
                                   + m.minuto);
    const char* p = empleado.data();
    const quint64 noveno = n == kLargoMaximo ? quint64(uchar(p[8])) << 56 : 0;
    return {minuto | quint64(m.verificacion) << 32 | quint64(m.entradaSalida) << 40 | quint64(n) << 48 | noveno,
            enNumero(p, std::min<qsizetype>(n, 8))};
}

// The keys of a reading in blocks that never move: a reading of a full
// terminal adds hundreds of thousands, and a growing array would hold them
// twice while it copies them. A std::deque's small blocks, scattered among
// the heap's other blocks, raised the peak by 12 MB at 400,000 records.
class Claves {
public:
    qsizetype size() const { return size_; }
    const Clave& operator[](qsizetype i) const { return bloques_[size_t(i >> kBits)][i & kMascara]; }
    Clave& operator[](qsizetype i) { return bloques_[size_t(i >> kBits)][i & kMascara]; }
    void pon(qsizetype i, const Clave& c)
    {
        if (i == size_) {
            if ((size_ & kMascara) == 0 && size_t(size_ >> kBits) == bloques_.size())
                bloques_.push_back(std::make_unique<Clave[]>(kPorBloque));
            ++size_;
        }
        (*this)[i] = c;
    }
    void corta(qsizetype n)
    {
        size_ = std::min(size_, n);
        bloques_.resize(size_t((size_ + kMascara) >> kBits));
    }

private:
    static constexpr int kBits = 10;
    static constexpr qsizetype kPorBloque = qsizetype(1) << kBits;
    static constexpr qsizetype kMascara = kPorBloque - 1;
    std::vector<std::unique_ptr<Clave[]>> bloques_;
    qsizetype size_ = 0;
};

// What the last reading of each clock left, by the clock's name.
struct Recuerdo {
    QString journal;
    Identidad identidad;
    Claves claves;
};

std::map<QString, Recuerdo>& recuerdos()
{
    static std::map<QString, Recuerdo> porReloj;
    return porReloj;
}

} // namespace

struct KnownRecords::Estado {
    QString nombre;
    QString journal;
    Claves claves;            // the last reading's, replaced by this one's as they are given
    qsizetype anteriores = 0; // how many of `claves` are the last reading's
    qsizetype dados = 0;
    qsizetype confirmados = 0;
};

KnownRecords::KnownRecords(const QString& nombreReloj, const QString& journal) : estado_(std::make_unique<Estado>())
{
    estado_->nombre = nombreReloj;
    estado_->journal = journal;
    const auto it = recuerdos().find(nombreReloj);
    if (it == recuerdos().end())
        return;
    Identidad ahora;
    if (it->second.journal == journal && identidadDe(journal, ahora) && ahora.igual(it->second.identidad)) {
        estado_->claves = std::move(it->second.claves);
        estado_->anteriores = estado_->claves.size();
    }
    recuerdos().erase(it);
}

KnownRecords::~KnownRecords() = default;

bool KnownRecords::conocido(const Marcacion& m, QByteArrayView empleado)
{
    Estado& e = *estado_;
    const Clave clave = claveDe(m, empleado);
    const qsizetype lugar = e.dados++;
    if (lugar < e.anteriores) {
        // The last reading's keys are met once a minute, long gone from the
        // caches by then: those of the records a little ahead are asked for
        // while this one is compared.
        if (lugar + kAdelanto < e.anteriores)
            __builtin_prefetch(&e.claves[lugar + kAdelanto]);
        const Clave& antes = e.claves[lugar];
        if (clave.campos != kNoCabe && antes.campos == clave.campos && antes.codigo == clave.codigo)
            return true;
    }
    e.claves.pon(lugar, clave);
    return false;
}

void KnownRecords::confirma()
{
    estado_->confirmados = estado_->dados;
}

void KnownRecords::guarda()
{
    Estado& e = *estado_;
    Recuerdo recuerdo;
    if (e.confirmados == 0 || !identidadDe(e.journal, recuerdo.identidad))
        return;
    e.claves.corta(e.confirmados);
    recuerdo.journal = e.journal;
    recuerdo.claves = std::move(e.claves);
    recuerdos().insert_or_assign(e.nombre, std::move(recuerdo));
}

void KnownRecords::olvida(const QString& nombreReloj)
{
    recuerdos().erase(nombreReloj);
}

} // namespace Reloj

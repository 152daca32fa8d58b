#include "clocks/KnownRecords.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "clocks/FileIdentity.h"

namespace Reloj {
namespace {

// The fields a record's journal line is formed from (PunchLines.h), packed
// whole: the minute of its stamp, counted on a calendar of 31-day months
// (one number per real minute of 2000-2099), its two modes and its code's
// bytes. Two records with the same Clave have the same journal line.
struct Clave {
    quint32 minuto = 0;
    quint8 verificacion = 0;
    quint8 entradaSalida = 0;
    quint8 largo = 0;
    char codigo[9] = {};
};
static_assert(sizeof(Clave) == 16);

// Marks a record whose fields do not fit a Clave: it equals no record that fits.
constexpr quint8 kNoCabe = 0xff;
// How many records ahead the keys are fetched: eight cache lines.
constexpr qsizetype kAdelanto = 32;

Clave claveDe(const Marcacion& m, QByteArrayView empleado)
{
    Clave c;
    const bool cabe = empleado.size() <= qsizetype(sizeof c.codigo) && m.verificacion >= 0 && m.verificacion <= 0xff
        && m.entradaSalida >= 0 && m.entradaSalida <= 0xff && m.anio >= 2000 && m.anio <= 2099 && m.mes >= 1
        && m.mes <= 12 && m.dia >= 1 && m.dia <= 31 && m.hora >= 0 && m.hora < 24 && m.minuto >= 0 && m.minuto < 60;
    if (!cabe) {
        c.largo = kNoCabe;
        return c;
    }
    c.minuto = quint32(((((m.anio - 2000) * 12 + m.mes - 1) * 31 + m.dia - 1) * 24 + m.hora) * 60 + m.minuto);
    c.verificacion = quint8(m.verificacion);
    c.entradaSalida = quint8(m.entradaSalida);
    c.largo = quint8(empleado.size());
    std::memcpy(c.codigo, empleado.data(), size_t(empleado.size()));
    return c;
}

// The keys of a reading in blocks that never move: a reading of a full
// terminal adds hundreds of thousands, and a growing array would hold them
// twice while it copies them.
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
        if (clave.largo != kNoCabe && std::memcmp(&e.claves[lugar], &clave, sizeof clave) == 0)
            return true;
    }
    e.claves.pon(lugar, clave);
    return false;
}

void KnownRecords::confirma() { estado_->confirmados = estado_->dados; }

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

void KnownRecords::olvida(const QString& nombreReloj) { recuerdos().erase(nombreReloj); }

} // namespace Reloj

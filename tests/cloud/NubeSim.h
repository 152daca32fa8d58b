#pragma once
#include <memory>
#include <vector>
#include <QCoreApplication>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include "cloud/SyncView.h"
#include "support/Clock.h"

// Test support: the service simulator as a child process, a program
// directory for the station, and a window stand-in.
namespace nubetest {

void aseguraApp();

using Pares = QList<QPair<QString, QString>>;

// One request as the simulator received it.
struct Recibida {
    QString scheme, method, path, query, function, reply;
    Pares queryFields, fields, headers;
    QByteArray body; // raw bytes
    int status = 0;
    QString campo(const QString& nombre) const;    // decoded query field
    QString cabecera(const QString& nombre) const; // header, by name regardless of case
};

class NubeSim {
public:
    // `tls`: also serve HTTPS with a certificate made for 127.0.0.1.
    explicit NubeSim(const QJsonObject& escenario = {}, bool tls = false);
    ~NubeSim();
    void escenario(const QJsonObject& nuevo);
    QString url() const;    // "http://127.0.0.1:<port>/"
    QString urlTls() const; // "https://127.0.0.1:<port>/"
    QString certificado() const;
    std::vector<Recibida> recibidas() const;
    // Requests of one function ("sede.up", "login").
    std::vector<Recibida> de(const QString& funcion) const;
    QJsonObject almacen() const;

private:
    QTemporaryDir dir_;
    QProcess proceso_;
    quint16 http_ = 0, https_ = 0;
};

// A program directory (KRONVIA_PROGRAM_DIR) with Marcaciones/ and krvwin.ini.
class Programa {
public:
    Programa();
    ~Programa();
    void ajuste(const QString& clave, const QString& valor);
    QString ruta(const QString& relativa) const;
    QByteArray lee(const QString& relativa) const;
    void escribe(const QString& relativa, const QByteArray& bytes) const;
private:
    QTemporaryDir dir_;
};

// The Sync window stand-in: what the caption showed, and the caption at every
// moment events were let run.
class Ventana : public cloud::SyncView {
public:
    void setLabel(const QString& c) override { captions << c; }
    void setPagina(const QString& t) override { pagina = t; }
    void processEvents() override
    {
        eventos << (captions.isEmpty() ? QString() : captions.last());
        QCoreApplication::processEvents();
    }
    QStringList captions, eventos;
    QString pagina;
};

// A clock that moves on by a fixed step every time it is read.
class RelojQueAvanza : public support::Clock {
public:
    RelojQueAvanza(QDateTime inicio, qint64 pasoMs) : t_(std::move(inicio)), paso_(pasoMs) {}
    QDateTime now() const override
    {
        const QDateTime t = t_;
        t_ = t_.addMSecs(paso_);
        return t;
    }
private:
    mutable QDateTime t_;
    qint64 paso_;
};

// What the process writes to standard error while it lives (the descriptor
// itself is redirected, so the lines are those a journal would hold).
class CapturaStderr {
public:
    CapturaStderr();
    ~CapturaStderr();
    QString texto(); // what was written so far
private:
    QTemporaryDir dir_;
    int guardado_ = -1;
};

// The sync log of a day, as bytes.
QByteArray syncLog(const Programa& p, const QString& yymmdd);

} // namespace nubetest

#pragma once
#include <functional>
#include <vector>
#include <QString>
#include <QVariant>
#include "cloud/Formulario.h"
#include "database/BD.h"

namespace cloud {

class Transport;
struct Pagina;
class SyncView;
struct Catalogo;

// The cloud synchronisation of the station: state, transport, session,
// catalogue steps, punch uploads and the run. One object lives for the whole
// process (the Sync window shows it); its fields survive from run to run.
class Sync {
public:
    explicit Sync(Transport& transport, SyncView* view = nullptr);
    ~Sync();

    // --- state ---
    bool conectado = false;
    QString sesion;
    QString nit;
    QString serial;
    BD::RowSet rsactual;
    double ultimasync = 0; // seconds since midnight at which the last run ended
    float nuevos = 0;
    QString paso;
    QString lista;

    // --- transport ---
    // One call of a function of the sync endpoint: "" without a session,
    // "error" after a final failure (the session is then closed).
    QString cloudrequest(const QString& funcion, const Formulario& cuerpo = {});
    void showprogress(double registros, double enviados, double aceptados);
    void synclog(const QString& texto);

    // --- session ---
    bool synclogin(const QString& nitv, const QString& serialv);
    QString cloudprocess();
    QString cloudlogout();

    // --- catalogue mechanism ---
    QString downlist(const QString& nombre, const Formulario& cuerpo = {});
    bool inlist(const QString& clave) const;
    void synccatalogo(const Catalogo& miembro);

    // --- punches ---
    QString sendreg(const QString& empcodigo, const QString& Serial, const QString& fecha, const QString& hora,
                    const QString& funcion, const QString& orireg);
    QString syncregistros();
    QString syncarchivo();
    // When set and true for a line of the punch file, the file upload
    // journals the line without sending it: its punch goes out with the
    // table's upload (stations that share a database, whose punch files
    // hold each other's punches).
    std::function<bool(const QString& linea)> leftToTable;

    // --- run ---
    // What the window does when it is shown: activation, login, run.
    void Form_Activate();
    QString syncdb();

    // The step at a catalogue position of the run, by its name ("syncsedes").
    // Positions without a registered step are passed over.
    void registraPaso(const QString& nombre, std::function<void(Sync&)> step);
    // The fifteen catalogue positions of the run, in order.
    static const QStringList& posiciones();

    SyncView* view() const { return view_; }

private:
    void label(const QString& caption);
    void pagina(const QString& texto);
    void eventos();
    // Says on standard error why an attempt of `funcion` was bad (attempt 0:
    // the login, which has one); never with the session value.
    void avisaFallo(const QString& funcion, int intento, const Pagina& respuesta) const;
    QString baseUrl() const;
    int esperaMs() const;

    Transport& transport_;
    SyncView* view_;
    std::vector<std::pair<QString, std::function<void(Sync&)>>> pasos_;
};

// Registers the catalogue members the station knows in their positions.
void registraMiembros(Sync& sync);

} // namespace cloud

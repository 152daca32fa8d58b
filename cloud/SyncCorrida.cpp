/*
 * Drives a whole synchronisation: login, catalogue steps, punch file, punch table, processing call
 * and logout. Form_Activate opens the session and syncdb then runs the stages, finding each
 * catalogue step by its position name. conectado is tested again before the stages because a
 * failed request clears it midway.
 */
#include <exception>
#include "cloud/Sync.h"
#include "cloud/SyncView.h"
#include "cloud/Tiempo.h"

namespace cloud {

namespace {
// A step that fails ends there; the run goes on with what follows it.
void contenido(const std::function<void()>& paso)
{
    try {
        paso();
    } catch (const std::exception&) {
    }
}
} // namespace

const QStringList& Sync::posiciones()
{
    static const QStringList orden = {"syncsedes",       "syncdeptos",        "synccargos",     "syncccostos",
                                      "syncjornadas",    "syncjornadadias",   "synccategorias", "syncrelojes",
                                      "syncmarcaciones", "syncempleados",     "syncempjornada", "syncautoextras",
                                      "synchuellas",     "syncobservaciones", "syncusuarios"};
    return orden;
}

// Registering a name again replaces its step, so a position never runs two.
void Sync::registraPaso(const QString& nombre, std::function<void(Sync&)> step)
{
    for (auto& [registrado, funcion] : pasos_)
        if (registrado == nombre) {
            funcion = std::move(step);
            return;
        }
    pasos_.emplace_back(nombre, std::move(step));
}

void Sync::Form_Activate()
{
    // A query that throws leaves the field with its earlier value, and the login is still tried.
    contenido([&] { nit = BD::PrimerValor(QStringLiteral("select CIANIT from ciatbl")); });
    contenido([&] { serial = BD::PrimerValor(QStringLiteral("select SerialR from relojes")); });
    contenido([&] { synclogin(nit, serial); });
    if (conectado)
        contenido([&] { syncdb(); });
    eventos();
    label(QStringLiteral("KRONVIA Lectura de Relojes - Servidor"));
}

QString Sync::syncdb()
{
    const double d = segundosDelDia() - ultimasync;
    // A negative difference (midnight passed since the last run) counts as recent.
    const bool catalogos = ultimasync == 0 || d >= 3600;
    if (catalogos) {
        for (const QString& posicion : posiciones()) {
            if (conectado)
                for (const auto& [nombre, step] : pasos_)
                    if (nombre == posicion)
                        contenido([&, p = step] { p(*this); });
            eventos();
        }
    }
    if (conectado)
        contenido([&] { syncarchivo(); });
    eventos();
    if (conectado)
        contenido([&] { syncregistros(); });
    eventos();
    // Needs no test of conectado, since cloudrequest returns an empty text without a session.
    contenido([&] { cloudprocess(); });
    eventos();
    if (conectado)
        contenido([&] { cloudlogout(); });
    // Written even when stages failed or the session was lost, so the hour counts from here in
    // either case.
    ultimasync = segundosDelDia();
    return QString();
}

} // namespace cloud

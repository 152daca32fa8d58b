#pragma once
#include <QString>

namespace station {

// What start-up leaves for the main window: the two schedule texts as stored.
struct StartupResult {
    bool ok = false;
    QString failure; // the message to show when !ok
    QString cada;
    QString desde;
};

// Start-up after the single-instance check: finds the database location in
// krvreg.dat, scrambles a plain one in place, opens the connection and loads
// the schedule settings from Lector.ini.
StartupResult Arranque();

// The connection text for a stored (unscrambled) location: server and ODBC
// texts unchanged, anything else wrapped as the path of a database file.
QString TextoConexion(const QString& ubicacion, const QString& claveBD);

// The database's connection text as krvreg.dat (at `registro`) holds it,
// scrambled or not, without changing the file.
QString TextoConexionGuardado(const QString& registro);

// Texts of the start-up failures.
inline const char* const kYaAbierta = "La aplicación ya está abierta";
inline const char* const kSinBaseDeDatos = "No es posible conectar con la base de datos!";
// A database file the station refuses for what it holds; standard error says
// which file and what SQLite found.
inline const char* const kBaseDanada = "El archivo de la base de datos está dañado!";
inline const char* const kBaseSinTablas = "La base de datos no tiene las tablas de la aplicación!";

} // namespace station

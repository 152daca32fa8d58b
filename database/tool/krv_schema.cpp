// krv-schema: creates the station's tables in a fresh database (manual page
// packaging/krv-schema.8).
//   krv-schema /var/lib/kronvia/base.mdb             (an SQLite file, created when missing)
//   krv-schema 'Driver={MariaDB Unicode};...'        (a MariaDB/MySQL database over ODBC)
//   krv-schema 'Driver={PostgreSQL Unicode};...'     (a PostgreSQL database over ODBC)
#include <cstdio>

#include <QCoreApplication>
#include <QStringList>

#include "database/ConnectionText.h"
#include "database/Schema.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2 || args[1].startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "uso: krv-schema <archivo de base de datos | texto de conexión ODBC>\n");
        return 2;
    }
    QString error;
    if (!BD::crearEsquema(args[1], &error)) {
        // A driver may repeat the text it was given.
        for (const QString& password : BD::passwordsOf(args[1]))
            error.replace(password, QStringLiteral("***"));
        std::fprintf(stderr, "krv-schema: no se crearon las tablas: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("krv-schema: tablas de la estación creadas\n");
    return 0;
}

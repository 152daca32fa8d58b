// krv-schema: creates the station's tables in a fresh database, for the
// embedded default and the demo.
//   krv-schema /path/to/krv.sqlite            (an SQLite file, created when missing)
//   krv-schema 'Driver={MariaDB Unicode};...' (a MariaDB/MySQL database over ODBC)
//   krv-schema 'Driver={PostgreSQL Unicode};...' (a PostgreSQL database over ODBC)
#include <cstdio>

#include <QCoreApplication>
#include <QStringList>

#include "database/Schema.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: krv-schema <database file or connection text>\n");
        return 2;
    }
    QString error;
    if (!BD::crearEsquema(args[1], &error)) {
        std::fprintf(stderr, "krv-schema: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

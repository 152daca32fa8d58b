// bench_sql DATABASE SQL [VALUE...]: runs one statement through the station's
// own database module (an SQLite file or an ODBC connection text) with the
// values bound in order, and prints the first column of its first row.
#include <cstdio>

#include <QCoreApplication>
#include <QStringList>
#include <QVariantList>

#include "database/BD.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_sql <database file or connection text> <sql> [value...]\n");
        return 2;
    }
    if (!BD::ConectaBD(args[1])) {
        std::fprintf(stderr, "bench_sql: cannot connect\n");
        return 1;
    }
    QVariantList values;
    for (const QString& v : args.mid(3))
        values << v;
    std::printf("%s\n", BD::PrimerValor(args[2], values).toUtf8().constData());
    BD::CierraBD();
    return 0;
}

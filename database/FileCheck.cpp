/*
 * Decides whether an opened SQLite file can serve the station, stopping at the first thing that
 * rules it out. checkFile first has SQLite examine the file and then looks up each required table
 * in its catalogue. A file refused for its contents comes back with a kind and a refusal line, a
 * query that failed for another reason with only its Qt error, and `sound` is set only at the very
 * end.
 */
#include "database/FileCheck.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include "database/Failure.h"

namespace BD {
namespace {

// The tables every cycle reads or writes.
const char* const kStationTables[] = {"RELOJES", "REGTBL"};

// SQLite's primary codes for a file that is no database, or a damaged one.
bool damagedCode(int code)
{
    // The low byte of an extended code is its primary code: 267 & 0xff is 11, so variants count
    // too.
    return (code & 0xff) == 11 || (code & 0xff) == 26;
}

FileCheck damaged(const QString& path, const QString& why)
{
    FileCheck c;
    c.kind = ConnectFailureKind::Damaged;
    c.refusal = QStringLiteral("Base de datos: el archivo %1 está dañado: %2").arg(path, why);
    return c;
}

} // namespace

FileCheck checkFile(const QSqlDatabase& db, const QString& path)
{
    {
        QSqlQuery check(db);
        if (!check.exec(QStringLiteral("PRAGMA quick_check"))) {
            const Failure failure = failureOf(check, db);
            if (damagedCode(failure.nativeCode))
                return damaged(path, QStringLiteral("%1 (código %2)").arg(failure.text).arg(failure.nativeCode));
            FileCheck c;
            c.error = check.lastError();
            return c;
        }
        // "ok", or the first of the faults found.
        const QString verdict = check.next() ? check.value(0).toString().simplified() : QString();
        // A check that returns no row leaves the verdict empty, which also counts as damage.
        if (verdict != QLatin1String("ok"))
            return damaged(path, verdict);
    }
    QStringList missing;
    for (const char* table : kStationTables) {
        QSqlQuery find(db);
        // The names in kStationTables must be in capitals, since the stored name is raised before
        // comparing: a table "relojes" is found as RELOJES.
        find.prepare(QStringLiteral("select 1 from sqlite_master where type = 'table' and upper(name) = ?"));
        find.addBindValue(QString::fromLatin1(table));
        if (!find.exec()) {
            FileCheck c;
            c.error = find.lastError();
            return c;
        }
        if (!find.next())
            missing << QString::fromLatin1(table);
    }
    if (!missing.isEmpty()) {
        FileCheck c;
        c.kind = ConnectFailureKind::WithoutTables;
        c.refusal = QStringLiteral("Base de datos: al archivo %1 le faltan tablas de la estación: %2")
                        .arg(path, missing.join(QStringLiteral(", ")));
        return c;
    }
    FileCheck c;
    c.sound = true;
    return c;
}

} // namespace BD

#pragma once
// A station installation with an SQLite database, a simulated ZK terminal
// and a simulated FK terminal, for the cycle tests.
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include "Databases.h"
#include "E2e.h"

namespace e2e {

// The lines of a CR LF text.
inline QStringList crlfLines(const QByteArray& bytes)
{
    QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// What a terminal log written by zksim --write-log holds, as the punch lines
// of clock "Planta" with serial "R1", and as employee/date/minute keys.
struct TerminalPunches {
    QSet<QString> lines;
    QSet<QString> keys;
};
inline TerminalPunches terminalPunches(const QString& terminalLog)
{
    TerminalPunches out;
    for (const QString& rec : crlfLines(readBytes(terminalLog).replace("\r\n", "\n").replace('\n', "\r\n"))) {
        const QStringList f = rec.split(QLatin1Char(','));
        EXPECT_EQ(f.size(), 5) << rec.toStdString();
        if (f.size() != 5)
            continue;
        const QDateTime t = QDateTime::fromString(f[1], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        out.lines << QStringLiteral("Planta,R1,%1,%2,%3,%4,%5,%6,%7,%8,%9,1")
                         .arg(t.date().year())
                         .arg(t.date().month())
                         .arg(t.date().day())
                         .arg(t.time().hour())
                         .arg(t.time().minute())
                         .arg(f[0], f[2], f[3], f[4]);
        out.keys << f[0] + t.toString(QStringLiteral("|yyyy/MM/dd|HH:mm"));
    }
    return out;
}

struct Plant {
    Installation inst;
    QString db = inst.inProg(QStringLiteral("base.mdb")); // SQLite file, or an ODBC text after useServer()
    bool odbc = false;

    // A fresh database `name` on the server of the ODBC text instead of the SQLite file.
    bool useServer(const QString& odbcText, const QString& name)
    {
        db = freshServerDatabase(odbcText, name);
        odbc = !db.isEmpty();
        return odbc;
    }

    // Schema, the RELOJES rows and krvwin.ini (export prefix, FK library, no cloud step).
    void prepare(const QStringList& relojesInserts, bool export_ = true)
    {
        QString error;
        ASSERT_TRUE(BD::crearEsquema(db, &error)) << error.toStdString();
        TestDb t(db, odbc);
        for (const QString& sql : relojesInserts)
            ASSERT_TRUE(t.exec(sql)) << t.error().toStdString();
        inst.setDirdb(db);
        QDir().mkpath(inst.inProg(QStringLiteral("export")));
        QByteArray krvwin = "[CONFIGURACION]\r\nLIBFK=" + fkLibrary().toUtf8() + "\r\nSYNCNUBELECTOR=0\r\n";
        if (export_)
            krvwin += "ARCHIVOEXP=" + inst.inProg(QStringLiteral("export/")).toUtf8() + "\r\n";
        writeBytes(inst.inProg(QStringLiteral("krvwin.ini")), krvwin);
    }

    // An FK terminal inside the simulator library, with the given punch log
    // and further lines of its simulator section.
    QProcessEnvironment fkTerminal(const QString& address, const QByteArray& log, const QByteArray& extra = {})
    {
        writeBytes(inst.root.path() + QStringLiteral("/fk.txt"), log);
        writeBytes(inst.root.path() + QStringLiteral("/fksim.ini"),
                   "[" + address.toLatin1() + "]\nproduct=6571482520 FK-SIM\nlog=fk.txt\nstatus=fkstate.txt\n" + extra);
        QProcessEnvironment env;
        env.insert(QStringLiteral("FKSIM_CONFIG"), inst.root.path() + QStringLiteral("/fksim.ini"));
        return env;
    }

    QByteArray file(const QString& relative) const { return readBytes(inst.inProg(relative)); }
    // Waits until the import journal of `month` ("2405") holds a line for every line of its punch file.
    bool waitForImport(const QString& month, int ms = 30000) const
    {
        return waitFor(
            [&] {
                const int imported = lines(QStringLiteral("Marcaciones/%1 loglocal.txt").arg(month));
                return imported > 0 && imported == lines(QStringLiteral("Marcaciones/%1.txt").arg(month));
            },
            ms);
    }
    int lines(const QString& relative) const { return int(file(relative).count("\r\n")); }
};

} // namespace e2e

#pragma once
// A station installation with an SQLite database, a simulated ZK terminal
// and a simulated FK terminal, for the cycle tests.
#include "Databases.h"
#include "E2e.h"
#include <QRegularExpression>

namespace e2e {

struct Plant {
    Installation inst;
    QString db = inst.inProg(QStringLiteral("base.mdb"));   // SQLite file, or an ODBC text after useServer()
    bool odbc = false;

    // A fresh database `name` on the server of the ODBC text instead of the SQLite file.
    bool useServer(const QString& odbcText, const QString& name)
    {
        TestDb server(odbcText, true);
        if (!server.ok() || !server.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + name)
            || !server.exec(QStringLiteral("CREATE DATABASE ") + name))
            return false;
        db = QString(odbcText).replace(QRegularExpression(QStringLiteral("Database=[^;]*")), QStringLiteral("Database=") + name);
        odbc = true;
        return true;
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
    int lines(const QString& relative) const { return int(file(relative).count("\r\n")); }
};

} // namespace e2e

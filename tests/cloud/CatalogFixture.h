#pragma once
// One catalogue member run against the service simulator, with its tables
// filled in a fresh database of each backend.
#include <memory>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>
#include "cloud/Catalogo.h"
#include "support/Ansi.h"
#include "tests/cloud/CloudFixture.h"

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace nubetest {

// A statement that fills a table, with its bound values.
struct Fila {
    QString sql;
    QVariantList valores;
};

class CatalogoTest : public NubeBDTest {
protected:
    CatalogoTest() : NubeBDTest(QDateTime(QDate(2024, 12, 5), QTime(8, 5, 30))) {}
    void SetUp() override
    {
        NubeBDTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        prog.ajuste("ESPERANUBE", "10");
    }
    void llena(const std::vector<Fila>& filas)
    {
        for (const Fila& f : filas)
            ASSERT_TRUE(db().exec(f.sql, f.valores)) << f.sql.toStdString();
    }
    // A service with `escenario`, and an open session unless the run opens its own.
    NubeSim& servicio(const QJsonObject& escenario = {}, bool conSesion = true, bool https = false)
    {
        sim = std::make_unique<NubeSim>(escenario, https);
        prog.ajuste("URLNUBE", https ? sim->urlTls() : sim->url());
        if (https)
            prog.ajuste("CERTNUBE", sim->certificado());
        if (conSesion) {
            EXPECT_TRUE(sync.synclogin("900", "X1"));
        }
        return *sim;
    }
    // The decoded bodies the service received for one function, in order.
    std::vector<Pares> cuerpos(const QString& funcion) const
    {
        std::vector<Pares> salida;
        for (const Recibida& r : sim->de(funcion))
            salida.push_back(r.fields);
        return salida;
    }
    // The sync log of the test's day, line by line, without the stamps.
    QStringList lineasLog() const
    {
        QStringList lineas;
        for (const QString& l : Ansi::decode(syncLog(prog, "241205")).split("\r\n", Qt::SkipEmptyParts))
            lineas << (l.startsWith("241205 08:05|") ? l.mid(13) : "(no stamp) " + l);
        return lineas;
    }

    std::unique_ptr<NubeSim> sim;
};

} // namespace nubetest

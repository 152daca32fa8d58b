#pragma once
#include <memory>
#include <ostream>
#include <stdexcept>
#include <QString>
#include <QVariant>
#include "database/BD.h"
#include "tests/database/TestDatabases.h"

namespace fakes {

// The clocks table of a real database with the station's schema, open as the
// station's one connection for the lifetime of the object: a fresh SQLite
// file of its own, or a database the test already has (any backend). A
// statement that keeps failing throws instead of ending the process. Rows are
// written and read back on the database's own connection, beside the station's.
class RelojesDatabase {
public:
    // Stored values as text; a null value reads "NULL".
    struct Row {
        QString lectura;
        QString ufecha;
        bool operator==(const Row&) const = default;
        friend std::ostream& operator<<(std::ostream& os, const Row& r)
        {
            return os << "{LECTURA " << r.lectura.toStdString() << ", UFECHA " << r.ufecha.toStdString() << "}";
        }
    };

    RelojesDatabase()
    {
        QString why;
        owned_ = testdb::FreshDatabase::create(testdb::Backend::Sqlite, &why);
        if (!owned_)
            throw std::runtime_error(why.toStdString());
        db_ = owned_.get();
        open();
    }
    explicit RelojesDatabase(testdb::FreshDatabase& db) : db_(&db) { open(); }
    ~RelojesDatabase() { BD::CierraBD(); }
    RelojesDatabase(const RelojesDatabase&) = delete;
    RelojesDatabase& operator=(const RelojesDatabase&) = delete;

    void addClock(int id, const QString& nombre, const QString& ip, const QVariant& marca, const QVariant& lectura,
                  const QVariant& ufecha)
    {
        if (!db_->exec(
                "INSERT INTO RELOJES (ID, ESACDG, NOMBRE, IP, MARCA, LECTURA, UFECHA) VALUES (?, 1, ?, ?, ?, ?, ?)",
                {id, nombre, ip, marca, lectura, ufecha}))
            throw std::runtime_error("cannot add a clock");
    }
    // Sets LECTURA and UFECHA of every clock.
    void setAll(const Row& row)
    {
        if (!db_->exec("UPDATE RELOJES SET LECTURA = ?, UFECHA = ?", {row.lectura.toInt(), row.ufecha}))
            throw std::runtime_error("cannot update the clocks");
    }

    // LECTURA and UFECHA of the clock with this id, as stored.
    Row clock(int id) const
    {
        const QList<QVariantList> rows = db_->rows("SELECT LECTURA, UFECHA FROM RELOJES WHERE ID = ?", {id});
        if (rows.size() != 1)
            throw std::runtime_error("no such clock");
        const auto text = [](const QVariant& v) { return v.isNull() ? QStringLiteral("NULL") : v.toString(); };
        return {text(rows[0][0]), text(rows[0][1])};
    }

private:
    void open()
    {
        BD::setPause([](int) {});
        BD::setFatalHandler([](const QString& message) { throw std::runtime_error(message.toStdString()); });
        if (!BD::ConectaBD(db_->textoConexion()))
            throw std::runtime_error("cannot open the test database");
    }

    std::unique_ptr<testdb::FreshDatabase> owned_;
    testdb::FreshDatabase* db_ = nullptr;
};

} // namespace fakes

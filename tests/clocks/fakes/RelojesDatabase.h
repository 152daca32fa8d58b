#pragma once
#include <ostream>
#include <stdexcept>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include "database/BD.h"
#include "database/Schema.h"

namespace fakes {

// A real SQLite database with the station's schema, opened as the station's
// one connection for the lifetime of the object. A statement that keeps
// failing throws instead of ending the process.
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
        const QString file = dir_.filePath("krv.db");
        QString error;
        if (!dir_.isValid() || !BD::crearEsquema(file, &error))
            throw std::runtime_error(("cannot create the test database: " + error).toStdString());
        BD::setPause([](int) {});
        BD::setFatalHandler([](const QString& message) { throw std::runtime_error(message.toStdString()); });
        if (!BD::ConectaBD(file))
            throw std::runtime_error("cannot open the test database");
    }
    ~RelojesDatabase() { BD::CierraBD(); }
    RelojesDatabase(const RelojesDatabase&) = delete;
    RelojesDatabase& operator=(const RelojesDatabase&) = delete;

    void addClock(int id, const QString& nombre, const QString& ip, const QVariant& marca,
                  const QVariant& lectura, const QVariant& ufecha)
    {
        BD::AbreConsulta("INSERT INTO RELOJES (ID, ESACDG, NOMBRE, IP, MARCA, LECTURA, UFECHA) VALUES (?, 1, ?, ?, ?, ?, ?)",
                         {id, nombre, ip, marca, lectura, ufecha});
    }

    // LECTURA and UFECHA of the clock with this id, as stored.
    Row clock(int id) const
    {
        BD::RowSet rs = BD::AbreConsulta("SELECT LECTURA, UFECHA FROM RELOJES WHERE ID = ?", {id});
        if (rs.eof())
            throw std::runtime_error("no such clock");
        const auto text = [](const QVariant& v) { return v.isNull() ? QStringLiteral("NULL") : v.toString(); };
        return {text(rs.value("LECTURA")), text(rs.value("UFECHA"))};
    }

private:
    QTemporaryDir dir_;
};

} // namespace fakes

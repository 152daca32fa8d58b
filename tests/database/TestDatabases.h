#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>
#include <gtest/gtest.h>

// Fresh databases with the station's (empty) tables for tests, on every
// backend the station supports: an SQLite file, and a database of its own on
// the throw-away MariaDB and PostgreSQL servers that scripts/services.d/
// mariadb.start and postgresql.start run (found through KRV_TEST_ODBC and
// KRV_TEST_PGODBC). Without its variable a server's cases fail with a message
// saying so, unless KRV_TEST_NO_MARIADB=1 or KRV_TEST_NO_POSTGRESQL=1 asks to
// skip them.
//
//   class ImportTest : public testdb::DatabaseTest {};
//   TEST_P(ImportTest, ...) { ASSERT_TRUE(BD::ConectaBD(db().textoConexion())); ... db().rows("select ...") }
//   INSTANTIATE_TEST_SUITE_P(Backends, ImportTest, ::testing::ValuesIn(testdb::allBackends()), testdb::backendName);
namespace testdb {

enum class Backend { Sqlite, MariaDb, PostgreSql };

std::vector<Backend> allBackends();
std::vector<Backend> serverBackends();
std::string backendName(const ::testing::TestParamInfo<Backend>& info);
inline bool isServer(Backend backend)
{
    return backend != Backend::Sqlite;
}

// The test server's ODBC text of a server backend (its database "krv" holds
// the station's tables) in `text`. When the server's variable is not set the
// test is skipped if the run asks for it, and fails otherwise, saying what to
// do; the caller then returns (IsSkipped() || HasFatalFailure()).
void requireServer(Backend backend, QString* text);

class FreshDatabase {
public:
    // nullptr when the backend cannot be reached; `why` then says why.
    static std::unique_ptr<FreshDatabase> create(Backend backend, QString* why);
    ~FreshDatabase(); // drops the server database (the SQLite file goes with its folder)
    FreshDatabase(const FreshDatabase&) = delete;
    FreshDatabase& operator=(const FreshDatabase&) = delete;

    Backend backend() const { return backend_; }
    // The text to hand to BD::ConectaBD: the file's path, or the ODBC text.
    QString textoConexion() const { return texto_; }
    // SQLite: the folder holding the file (free for further files of a test).
    QString folder() const { return dir_ ? dir_->path() : QString(); }

    // Statements on a connection of their own, beside the station's, so that
    // tests see what the database really holds. rows() gives every row as a
    // list of values; exec() is true when the statement ran.
    QList<QVariantList> rows(const QString& sql, const QVariantList& params = {}) const;
    bool exec(const QString& sql, const QVariantList& params = {}) const;

private:
    FreshDatabase() = default;
    Backend backend_ = Backend::Sqlite;
    QString texto_;
    QString server_;         // server backends: the ODBC text of the server's own database
    QString serverDatabase_; // server backends: the database to drop
    QString connection_;     // name of the own connection
    std::unique_ptr<QTemporaryDir> dir_;
};

// For a server backend: a function that ends the station's open connection
// from the server's side, as a server restart or a cut network would, so that
// the station's next statement finds it gone. The station's session is
// looked up now, through the station's connection.
std::function<void()> connectionCutter(const FreshDatabase& db);

// A test run once per backend with a fresh database; closes the station's
// connection after each test.
class DatabaseTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override;
    void TearDown() override;
    FreshDatabase& db() { return *db_; }
private:
    std::unique_ptr<FreshDatabase> db_;
};

} // namespace testdb

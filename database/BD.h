#pragma once
#include <functional>
#include <memory>
#include <QString>
#include <QVariant>
#include <QVariantList>

// The station's one connection to its local database.
namespace BD {

// A complete client-side copy of a statement's rows.
class RowSet {
public:
    RowSet();
    bool isOpen() const;            // false for statements that return no rows, and after close()
    bool eof() const;               // no current row
    void moveNext();
    void moveFirst();
    int count() const;              // exact number of rows
    int position() const;           // 1-based number of the current row
    int fieldCount() const;
    QString fieldName(int index) const;
    // Field of the current row, by name regardless of letter case, or by position
    // (0 is the first column). A null value is a null QVariant; an unknown name is too.
    QVariant value(const QString& name) const;
    QVariant value(int index) const;
    void close();

    struct Data;
    explicit RowSet(std::shared_ptr<Data> data);
private:
    std::shared_ptr<Data> d_;
    int row_ = 0;
    bool open_ = false;
};

bool ConectaBD(const QString& textoConexion);
// Runs a statement with "?" placeholders bound to `parametros` in order; three
// attempts with 3 s pauses, then the fatal handler.
RowSet AbreConsulta(const QString& sql, const QVariantList& parametros = {});
QString PrimerValor(const QString& sql, const QVariantList& parametros = {});
bool ExisteRegistro(const QString& sql, const QVariantList& parametros = {});
void CierraBD();

bool conectado();

// Groups the statements that follow into one transaction, so that a run of
// inserts shares one disk sync. commitBatch() is true when they are durable;
// false means they were rolled back (the caller must not count them done),
// also when any statement of the batch needed a second attempt.
// Without an open connection or transaction support both do nothing and
// commitBatch() is true: every statement then commits on its own.
void beginBatch();
bool commitBatch();
// The connection text the open connection reports, and the kind derived from it.
QString textoConexion();
bool esServidor();

// Called with the message when a statement failed three times; the default
// shows nothing, writes the message to standard error and ends the process.
// It is not expected to return.
void setFatalHandler(std::function<void(const QString& mensaje)> handler);
// While it lives, `last` runs right before the fatal handler, so that the
// statement's caller can record what the end of the program interrupts.
class BeforeFatal {
public:
    explicit BeforeFatal(std::function<void()> last);
    ~BeforeFatal();
    BeforeFatal(const BeforeFatal&) = delete;
    BeforeFatal& operator=(const BeforeFatal&) = delete;
    void run();
private:
    std::function<void()> last_;
    BeforeFatal* outer_;
};
// The pause between attempts (default: QThread::msleep).
void setPause(std::function<void(int ms)> pause);

} // namespace BD

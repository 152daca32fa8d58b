/*
 * Runs the cloud service simulator as a child process and gives the tests the station's
 * surroundings. The scenario goes to the child through a file in a temporary directory, its ports
 * come back on standard output, and the requests it received and its store are read from files it
 * is told to write. The program directory and the standard error capture change state of the whole
 * process, an environment variable and descriptor 2, and undo it in their destructors.
 */
#include "tests/cloud/NubeSim.h"
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include "support/DirWin.h"

namespace nubetest {

void aseguraApp()
{
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does,
    // which is to the end of the process.
    static int argc = 1;
    static char nombre[] = "cloud_test";
    static char* argv[] = {nombre, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

namespace {
// Turns [[name, value], ...] into a list, which keeps the order and repeated names that a JSON
// object would lose.
Pares pares(const QJsonValue& v)
{
    Pares salida;
    for (const auto& par : v.toArray())
        salida.append({par.toArray().at(0).toString(), par.toArray().at(1).toString()});
    return salida;
}

void escribeJson(const QString& ruta, const QJsonObject& o)
{
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(o).toJson());
}
} // namespace

QString Recibida::campo(const QString& nombre) const
{
    for (const auto& [n, v] : queryFields)
        if (n == nombre)
            return v;
    return QString();
}

QString Recibida::cabecera(const QString& nombre) const
{
    for (const auto& [n, v] : headers)
        if (n.compare(nombre, Qt::CaseInsensitive) == 0)
            return v;
    return QString();
}

// The scenario is written before the start because its path is an argument. Failures are reported
// with EXPECT, as gtest's ASSERT macros cannot be used in a constructor.
NubeSim::NubeSim(const QJsonObject& escenario, bool tls)
{
    aseguraApp();
    escribeJson(dir_.filePath("escenario.json"), escenario);
    QStringList argumentos = {"--scenario", dir_.filePath("escenario.json"),
                              "--record",   dir_.filePath("registro.jsonl"),
                              "--store",    dir_.filePath("almacen.json")};
    if (tls) {
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                  dir_.filePath("clave.pem"), "-out", dir_.filePath("cert.pem")});
        EXPECT_TRUE(openssl.waitForFinished(30000) && openssl.exitCode() == 0)
            << openssl.readAllStandardError().constData();
        argumentos << "--cert" << dir_.filePath("cert.pem") << "--key" << dir_.filePath("clave.pem");
    }
    proceso_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proceso_.start(QStringLiteral(KRV_BINARY_DIR "/bin/cloudsim"), argumentos);
    EXPECT_TRUE(proceso_.waitForStarted(10000));
    // Waits until the needed ports are known, giving up when 10 seconds pass without output or the
    // child ends. A line such as "http 40123" sets http_ to 40123; a half-received line stays
    // buffered until its end arrives.
    while ((http_ == 0 || (tls && https_ == 0)) && proceso_.waitForReadyRead(10000)) {
        while (proceso_.canReadLine()) {
            const QList<QByteArray> linea = proceso_.readLine().trimmed().split(' ');
            if (linea.value(0) == "http")
                http_ = quint16(linea.value(1).toUInt());
            if (linea.value(0) == "https")
                https_ = quint16(linea.value(1).toUInt());
        }
    }
    EXPECT_NE(http_, 0) << "cloudsim did not start";
}

NubeSim::~NubeSim()
{
    // The child is waited for here because dir_, which holds the files it writes, is removed after
    // this body.
    proceso_.kill();
    proceso_.waitForFinished(5000);
}

void NubeSim::escenario(const QJsonObject& nuevo)
{
    escribeJson(dir_.filePath("escenario.json"), nuevo);
}

QString NubeSim::url() const
{
    return QString("http://127.0.0.1:%1/").arg(http_);
}
QString NubeSim::urlTls() const
{
    return QString("https://127.0.0.1:%1/").arg(https_);
}
QString NubeSim::certificado() const
{
    return dir_.filePath("cert.pem");
}

// Reads the record afresh at each call, so a list taken earlier does not grow. Before the file
// exists the list is empty.
std::vector<Recibida> NubeSim::recibidas() const
{
    std::vector<Recibida> lista;
    QFile f(dir_.filePath("registro.jsonl"));
    if (!f.open(QIODevice::ReadOnly))
        return lista;
    for (const QByteArray& linea : f.readAll().split('\n')) {
        if (linea.trimmed().isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(linea).object();
        Recibida r;
        r.scheme = o["scheme"].toString();
        r.method = o["method"].toString();
        r.path = o["path"].toString();
        r.query = o["query"].toString();
        r.function = o["function"].toString();
        r.reply = o["reply"].toString();
        r.queryFields = pares(o["queryFields"]);
        r.fields = pares(o["fields"]);
        r.headers = pares(o["headers"]);
        r.body = QByteArray::fromBase64(o["body"].toString().toLatin1());
        r.status = o["status"].toInt();
        lista.push_back(r);
    }
    return lista;
}

std::vector<Recibida> NubeSim::de(const QString& funcion) const
{
    std::vector<Recibida> todas = recibidas(), elegidas;
    for (const Recibida& r : todas)
        if (r.function == funcion)
            elegidas.push_back(r);
    return elegidas;
}

QJsonObject NubeSim::almacen() const
{
    QFile f(dir_.filePath("almacen.json"));
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The variable holds for the whole process, so two of these must not live at once: the first
// destroyed would unset it for the other.
Programa::Programa()
{
    qputenv("KRONVIA_PROGRAM_DIR", dir_.path().toLocal8Bit());
    QDir(dir_.path()).mkdir("Marcaciones");
}

Programa::~Programa()
{
    qunsetenv("KRONVIA_PROGRAM_DIR");
}

void Programa::ajuste(const QString& clave, const QString& valor)
{
    DirWin::EscribeINI(ruta("/krvwin.ini"), "CONFIGURACION", clave, valor);
}

// The path is plainly joined on, so it must begin with a slash, as in "/krvwin.ini".
QString Programa::ruta(const QString& relativa) const
{
    return dir_.path() + relativa;
}

QByteArray Programa::lee(const QString& relativa) const
{
    QFile f(ruta(relativa));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Programa::escribe(const QString& relativa, const QByteArray& bytes) const
{
    QFile f(ruta(relativa));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray syncLog(const Programa& p, const QString& yymmdd)
{
    return p.lee("/Marcaciones/SyncLog" + yymmdd + ".txt");
}

CapturaStderr::CapturaStderr()
{
    // Text buffered before the capture is flushed first, so that it goes to the old destination
    // and not into the file.
    std::fflush(stderr);
    guardado_ = dup(STDERR_FILENO);
    const int archivo = open(QFile::encodeName(dir_.filePath("stderr")).constData(), O_WRONLY | O_CREAT | O_TRUNC,
                             0600);
    dup2(archivo, STDERR_FILENO);
    close(archivo);
}

CapturaStderr::~CapturaStderr()
{
    // Flushed while descriptor 2 still points at the file; later, the buffered rest would come out
    // on the restored standard error.
    std::fflush(stderr);
    dup2(guardado_, STDERR_FILENO);
    close(guardado_);
}

QString CapturaStderr::texto()
{
    std::fflush(stderr);
    QFile f(dir_.filePath("stderr"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

} // namespace nubetest

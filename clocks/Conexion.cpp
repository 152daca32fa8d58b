#include "clocks/Conexion.h"

#include <cmath>
#include <exception>
#include <optional>
#include <QByteArray>
#include <QLocale>
#include "clocks/DriverError.h"
#include "clocks/Environment.h"
#include "clocks/FkDriver.h"
#include "clocks/StationView.h"
#include "clocks/TimeTexts.h"
#include "clocks/ZkDriver.h"
#include "database/BD.h"
#include "support/Clock.h"
#include "support/DirWin.h"
#include "support/StopRequest.h"

namespace Reloj {

QString SerialReloj;

namespace {

constexpr int kZkPort = 4370;
constexpr int kFkMachine = 1;
constexpr int kFkHandle = 1;
const char* const kFkPort = "5005";
constexpr int kFkTimeoutMs = 5000;
constexpr int kFkProtocol = 0;
constexpr int kNoPassword = 0;
constexpr int kFkProductIndex = 1;

const char* const kTituloServidor = "KRONVIA Lectura de Relojes - Servidor";

// The driver of the connection open at this moment, if any.
Make abierta = Make::None;

Make makeOfNumber(double code)
{
    if (code == 0)
        return Make::Zk;
    if (code == 3)
        return Make::Fk;
    return Make::None;
}

// Length of the number at the start of `text`: sign, digits, a decimal part
// and an exponent, each only as far as it can continue a number.
qsizetype leadingNumberLength(const QByteArray& text)
{
    qsizetype i = 0;
    const auto digitsFrom = [&](qsizetype at) {
        qsizetype j = at;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9')
            ++j;
        return j;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    qsizetype end = digitsFrom(i);
    bool digits = end > i;
    if (end < text.size() && text[end] == '.') {
        const qsizetype fraction = digitsFrom(end + 1);
        digits = digits || fraction > end + 1;
        end = fraction;
    }
    if (!digits)
        return 0;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        qsizetype e = end + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-'))
            ++e;
        const qsizetype exponent = digitsFrom(e);
        if (exponent > e)
            end = exponent;
    }
    return end;
}

// Closes a connection that an unexpected error left open, so that the
// terminal is not held by a connection nobody will close.
void closeAfterError(Make make)
{
    abierta = Make::None;
    Environment& env = environment();
    try {
        if (make == Make::Zk && env.zk)
            env.zk->disconnect();
        else if (make == Make::Fk && env.fk)
            env.fk->disconnect(kFkHandle);
    } catch (const std::exception&) {
        // The error that made us close is the one reported.
    }
}

// The ZK terminals' communication key, CLAVEZK in krvwin.ini; none when it
// is empty. A value that is no key the terminals can hold is not sent (stderr
// says so), and a terminal that demands a key then refuses. The key itself is
// never shown.
std::optional<quint32> claveZk(bool& valid)
{
    const QString text = DirWin::LeeINI(DirWin::DirPrograma() + QStringLiteral("/krvwin.ini"),
                                        QStringLiteral("CONFIGURACION"), QStringLiteral("CLAVEZK"), QString())
                             .trimmed();
    valid = true;
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const quint32 key = text.toUInt(&ok);
    valid = ok;
    return ok ? std::optional<quint32>(key) : std::nullopt;
}

// Opens the connection; when it cannot, `why` (if given) tells the reason.
bool openConnection(const QString& ip, Make make, bool& open, QString* why = nullptr)
{
    Environment& env = environment();
    const auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!env.ping)
        throw DriverError("No hay sonda de red configurada");
    if (env.ping(ip) != 0)
        return refuse(QStringLiteral("no responde al eco"));

    switch (make) {
    case Make::Zk:
        if (!env.zk)
            throw DriverError("No hay controlador ZK configurado");
        {
            bool validKey = true;
            env.zk->setCommKey(claveZk(validKey));
            if (!validKey)
                qWarning("Reloj %s: CLAVEZK de krvwin.ini no es un número; se conecta sin clave", qPrintable(ip));
        }
        if (!env.zk->connectNet(ip, kZkPort)) {
            // The activity log only says "desconectado!"; whoever looks into
            // the station's output learns why.
            const QString reason = env.zk->lastError();
            if (!reason.isEmpty())
                qWarning("Reloj %s: %s", qPrintable(ip), qPrintable(reason));
            return refuse(reason.isEmpty() ? QStringLiteral("el terminal ZK no aceptó la conexión") : reason);
        }
        open = true;
        abierta = Make::Zk;
        env.view->setClockLed(kVerde);
        {
            // A terminal that does not tell its serial leaves it empty, never
            // the serial of the previous terminal.
            QString serial;
            env.zk->readSerial(0, serial);
            SerialReloj = serial;
        }
        return true;
    case Make::Fk: {
        if (!env.fk)
            throw DriverError("No hay controlador FK configurado");
        const int port = QString::fromLatin1(kFkPort).toInt();
        if (const int handle = env.fk->connectNet(kFkMachine, ip, port, kFkTimeoutMs, kFkProtocol, kNoPassword);
            handle <= 0)
            return refuse(QStringLiteral("la biblioteca FK no conectó con el reloj en el puerto %1 "
                                         "(FK_ConnectNet devolvió %2)")
                              .arg(port)
                              .arg(handle));
        open = true;
        abierta = Make::Fk;
        env.view->setClockLed(kVerde);
        QByteArray buffer(256, ' ');
        env.fk->getProductData(kFkHandle, kFkProductIndex, buffer);
        SerialReloj = fkSerial(buffer);
        return true;
    }
    case Make::None:
        return refuse(QStringLiteral("su marca no es de un controlador de la estación (0: ZK, 3: FK)"));
    }
    return false;
}

} // namespace

Make makeOf(const QVariant& marca)
{
    if (!marca.isValid() || marca.isNull())
        return Make::None;
    if (marca.typeId() == QMetaType::QString || marca.typeId() == QMetaType::QByteArray) {
        const QString text = marca.toString().trimmed();
        bool ok = false;
        double code = QLocale::c().toDouble(text, &ok);
        if (!ok)
            code = QLocale::system().toDouble(text, &ok);
        return ok ? makeOfNumber(code) : Make::None;
    }
    bool ok = false;
    const double code = marca.toDouble(&ok);
    return ok ? makeOfNumber(code) : Make::None;
}

bool PruebaReloj(const QString& ip, const QVariant& marca, QString* why)
{
    const Make make = makeOf(marca);
    const QString serial = SerialReloj;
    bool open = false;
    bool result = false;
    try {
        result = openConnection(ip, make, open, why);
    } catch (const std::exception& error) {
        result = false;
        if (why) {
            const auto* driverError = dynamic_cast<const DriverError*>(&error);
            *why = driverError ? driverError->description() : QString::fromLocal8Bit(error.what());
        }
    }
    if (open)
        closeAfterError(make);
    abierta = Make::None;
    SerialReloj = serial;
    return result;
}

void CierraConexionAbierta()
{
    Environment& env = environment();
    try {
        if (abierta == Make::Fk && env.fk) {
            env.fk->enableDevice(kFkHandle, true);
            env.fk->disconnect(kFkHandle);
        } else if (abierta == Make::Zk && env.zk) {
            env.zk->disconnect();
        }
    } catch (const std::exception&) {
        // Nothing is left to tell: the program is ending.
    }
    abierta = Make::None;
}

QString fkSerial(const QByteArray& productText)
{
    QByteArray text = productText;
    while (!text.isEmpty() && text.front() == ' ')
        text.remove(0, 1);
    while (!text.isEmpty() && text.back() == ' ')
        text.chop(1);
    const double value = QByteArray(text.left(leadingNumberLength(text))).toDouble();
    if (value == 0 || !std::isfinite(value))
        return "0";
    // Up to 15 significant digits; beyond that range the exponent form "1.5E+16".
    QString out = QString::number(value, 'g', 15);
    out.replace('e', 'E');
    return out;
}

bool ConectaReloj(QString& ip, const QVariant& marca)
{
    Environment& env = environment();
    const Make make = makeOf(marca);
    env.view->setClockLed(kRojo);

    bool result = false;
    bool open = false;
    try {
        result = openConnection(ip, make, open);
    } catch (const std::exception& error) {
        if (open)
            closeAfterError(make);
        const auto* driverError = dynamic_cast<const DriverError*>(&error);
        env.view->addLogLine(driverError ? driverError->description() : QString::fromLocal8Bit(error.what()));
        env.view->addLogLine("Error conectando a " + ip);
        return false;
    }

    if (result)
        BD::writeStatus("UPDATE RELOJES SET LECTURA = 1, UFECHA = ? WHERE IP = ?",
                        {SelloFecha(support::clock().now()), ip});
    else if (!support::stopRequested())
        // A connection that the station's own stop cut short tells nothing of the terminal.
        BD::writeStatus("UPDATE RELOJES SET LECTURA = 0 WHERE IP = ?", {ip});
    return result;
}

void DesconectaReloj(qint16 numero, const QVariant& marca)
{
    Environment& env = environment();
    env.view->setCaption(kTituloServidor);
    abierta = Make::None;
    switch (makeOf(marca)) {
    case Make::Zk:
        env.zk->disconnect();
        break;
    case Make::Fk:
        env.fk->disconnect(numero);
        break;
    case Make::None:
        break;
    }
}

} // namespace Reloj

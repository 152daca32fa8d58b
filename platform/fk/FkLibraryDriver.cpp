/*
 * Drives FK terminals by forwarding calls to C functions looked up in a shared library at run
 * time. The forwarding methods take their function table from api(), which loads the library on
 * first need and keeps its handle and table until the destructor closes it. A library that cannot
 * be loaded raises a DriverError; failures of a terminal operation come back as a result code or
 * false from the methods that return one.
 */
#include "platform/fk/FkLibraryDriver.h"

#include <dlfcn.h>
#include <QDir>
#include <QFile>
#include "clocks/DriverError.h"
#include "support/Ansi.h"
#include "support/DirWin.h"

namespace platform {
namespace {

QString configuredPath()
{
    const QString ini = DirWin::DirPrograma() + "/krvwin.ini";
    const QString path = DirWin::LeeINI(ini, "CONFIGURACION", "LIBFK", "");
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return DirWin::DirPrograma() + "/" + path;
}

QString lastDlError()
{
    // dlerror() returns the latest error and clears it, so it must be read once, before another dl
    // call replaces it; it may be null.
    const char* message = dlerror();
    return message ? QString::fromLocal8Bit(message) : QString();
}

} // namespace

FkLibraryDriver::~FkLibraryDriver()
{
    if (library_)
        dlclose(library_);
}

QString FkLibraryDriver::loadProblem()
{
    try {
        api();
        return {};
    } catch (const Reloj::DriverError& error) {
        return error.description();
    }
}

const FkLibraryDriver::Api& FkLibraryDriver::api()
{
    // A set library_ means that api_ is complete, because both are assigned only after every
    // required function was found.
    if (library_)
        return api_;

    const QString path = configuredPath();
    if (path.isEmpty())
        throw Reloj::DriverError("No hay biblioteca FK configurada (LIBFK en krvwin.ini)");
    // RTLD_NOW makes unresolved symbols fail here and not in the middle of a terminal call;
    // RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw Reloj::DriverError("No se puede cargar la biblioteca FK " + path + ": " + lastDlError());

    // The table is filled in a local copy, so a missing required function closes the handle and
    // throws while the members stay as they were, and the next call starts over.
    Api loaded;
    const auto resolve = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
        if (!function) {
            dlclose(handle);
            throw Reloj::DriverError("La biblioteca FK " + path + " no tiene la función " + QString::fromLatin1(name));
        }
    };
    resolve(loaded.connectNet, "FK_ConnectNet");
    resolve(loaded.getProductData, "FK_GetProductData");
    resolve(loaded.enableDevice, "FK_EnableDevice");
    resolve(loaded.loadGeneralLogData, "FK_LoadGeneralLogData");
    resolve(loaded.getGeneralLogData, "FK_GetGeneralLogData");
    resolve(loaded.disconnect, "FK_DisConnect");
    // A missing clock function leaves a null pointer instead of throwing; the clock methods test
    // it and return false.
    loaded.getDeviceTime = reinterpret_cast<fk_get_device_time_fn>(dlsym(handle, "FK_GetDeviceTime"));
    loaded.setDeviceTime = reinterpret_cast<fk_set_device_time_fn>(dlsym(handle, "FK_SetDeviceTime"));

    library_ = handle;
    api_ = loaded;
    return api_;
}

int FkLibraryDriver::connectNet(int machine, const QString& ip, int port, int timeoutMs, int protocol, int password)
{
    const Api& fk = api();
    // The encoded address is a temporary that lives until the end of this statement, so the
    // pointer is valid during the call only.
    return fk.connectNet(machine, Ansi::encode(ip).constData(), port, timeoutMs, protocol, password);
}

void FkLibraryDriver::getProductData(int handle, int index, QByteArray& buffer)
{
    const Api& fk = api();
    // The size of the caller's buffer is the capacity given to the library. Afterwards the buffer
    // is cut to the text: 64 bytes holding "FK1" and a NUL come back as 3, so it must be sized
    // again before reuse.
    QByteArray work = buffer;
    if (work.isEmpty())
        return;
    fk.getProductData(handle, index, work.data(), static_cast<int32_t>(work.size()));
    // The text ends at the first NUL byte, or fills the whole buffer.
    const qsizetype end = work.indexOf('\0');
    buffer = end < 0 ? work : work.left(end);
}

void FkLibraryDriver::enableDevice(int handle, bool enable)
{
    api().enableDevice(handle, enable ? 1 : 0);
}

void FkLibraryDriver::loadGeneralLogData(int handle, int readMark)
{
    api().loadGeneralLogData(handle, readMark);
}

int FkLibraryDriver::getGeneralLogData(int handle, int& employee, int& verify, int& inOut, QDateTime& when)
{
    const Api& fk = api();
    int32_t e = 0, v = 0, io = 0;
    fk_datetime t{};
    const int32_t result = fk.getGeneralLogData(handle, &e, &v, &io, &t);
    // At the end of the log (0) or on a read error (below 0) the caller's variables keep their
    // values.
    if (result > 0) {
        employee = e;
        verify = v;
        inOut = io;
        // Terminals keep wall-clock time without a zone; UTC keeps every stored
        // moment as it is, including those that fall into a daylight-saving gap.
        when = QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second), Qt::UTC);
    }
    return result;
}

bool FkLibraryDriver::getDeviceTime(int handle, QDateTime& wallClock)
{
    const Api& fk = api();
    fk_datetime t{};
    if (!fk.getDeviceTime || fk.getDeviceTime(handle, &t) <= 0)
        return false;
    const QDateTime when(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second), Qt::UTC);
    // A zeroed or impossible date, such as month 0, counts as a failure even when the library
    // reported success, and wallClock stays untouched.
    if (!when.isValid())
        return false;
    wallClock = when;
    return true;
}

bool FkLibraryDriver::setDeviceTime(int handle, const QDateTime& wallClock)
{
    const Api& fk = api();
    if (!fk.setDeviceTime)
        return false;
    // The fields are taken as wallClock shows them, without zone conversion, matching how
    // getDeviceTime builds its value.
    const QDate d = wallClock.date();
    const QTime t = wallClock.time();
    const fk_datetime when{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
    return fk.setDeviceTime(handle, &when) > 0;
}

void FkLibraryDriver::disconnect(int handle)
{
    api().disconnect(handle);
}

} // namespace platform

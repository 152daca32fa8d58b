#pragma once
#include <QString>
#include "clocks/FkDriver.h"
#include "platform/fk/fk_api.h"

namespace platform {

// The FK terminal driver: a shared library named by setting LIBFK (section
// CONFIGURACION of krvwin.ini in the program directory), loaded on first use.
// A relative path is taken from the program directory. While the library
// cannot be loaded every call throws Reloj::DriverError, and the next call
// tries again, so a library installed later is picked up without a restart.
class FkLibraryDriver : public Reloj::FkDriver {
public:
    FkLibraryDriver() = default;
    ~FkLibraryDriver() override;
    FkLibraryDriver(const FkLibraryDriver&) = delete;
    FkLibraryDriver& operator=(const FkLibraryDriver&) = delete;

    int connectNet(int machine, const QString& ip, int port, int timeoutMs, int protocol, int password) override;
    void getProductData(int handle, int index, QByteArray& buffer) override;
    void enableDevice(int handle, bool enable) override;
    void loadGeneralLogData(int handle, int readMark) override;
    int getGeneralLogData(int handle, int& employee, int& verify, int& inOut, QDateTime& when) override;
    bool getDeviceTime(int handle, QDateTime& wallClock) override;
    bool setDeviceTime(int handle, const QDateTime& wallClock) override;
    void disconnect(int handle) override;

    // Loads the library now: empty when it loads with every function, else why not.
    QString loadProblem();

private:
    struct Api {
        fk_connect_net_fn connectNet = nullptr;
        fk_get_product_data_fn getProductData = nullptr;
        fk_enable_device_fn enableDevice = nullptr;
        fk_load_general_log_data_fn loadGeneralLogData = nullptr;
        fk_get_general_log_data_fn getGeneralLogData = nullptr;
        fk_disconnect_fn disconnect = nullptr;
        fk_get_device_time_fn getDeviceTime = nullptr; // optional
        fk_set_device_time_fn setDeviceTime = nullptr; // optional
    };
    const Api& api();

    void* library_ = nullptr;
    Api api_;
};

} // namespace platform

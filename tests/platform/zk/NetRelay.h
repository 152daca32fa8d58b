#pragma once
// A netrelay process between a client and a simulated terminal, for the
// duration of one test: the faults of a real link on loopback addresses.
#include "tests/ReadyProcess.h"

class NetRelay : public ReadyProcess {
public:
    // Listens on `address`:4370 and relays to `target`:4370 with the given
    // netrelay options (--delay-ms, --loss, --seed ...).
    NetRelay(const QString& address, const QString& target, const QStringList& options)
        : ReadyProcess(QStringLiteral(KRV_BINARY_DIR "/bin/netrelay"),
                       QStringList{"--listen", address + ":4370", "--to", target + ":4370"} + options)
    {}
};

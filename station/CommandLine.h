#pragma once
#include <functional>
#include <optional>
#include <QString>
#include <QStringList>

#include "clocks/RelojInfo.h"

namespace station {

// What --check needs of the platform: the FK library loaded (empty text when
// it loads, else why not), and one terminal probed (echo, then its port).
struct CheckProbes {
    std::function<QString()> fkLibrary;
    std::function<bool(const QString& ip)> echo;
    std::function<bool(const Reloj::RelojInfo& reloj)> port;
};

// The command-line options: --help, --version, --check and --status.
// Without arguments nothing is done and the station starts; otherwise the
// exit status of the option (unknown options give 2 and the usage).
std::optional<int> runCommandLine(const QStringList& arguments, const CheckProbes& probes);

// Exit statuses.
constexpr int kSalidaBien = 0;
constexpr int kSalidaFallo = 1;
constexpr int kSalidaUso = 2;

} // namespace station

#pragma once
#include <functional>
#include <optional>
#include <QString>
#include <QStringList>

#include "clocks/RelojInfo.h"

namespace station {

// What --check needs of the platform: the FK library loaded, and one
// terminal probed (echo, then a connection through its driver). Each answers
// the empty text when the point holds, else why not, in Spanish.
struct CheckProbes {
    std::function<QString()> fkLibrary;
    std::function<QString(const QString& ip)> echo;
    std::function<QString(const Reloj::RelojInfo& reloj)> port;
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

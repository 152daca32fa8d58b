#pragma once
#include <functional>
#include <QList>
#include <QString>
#include <QStringList>

namespace Reloj {

class StationView;
class ZkDriver;
class FkDriver;

// What clock reading is plugged into: the window and the platform adapters.
// The station fills it at start-up; tests fill it with fakes.
struct Environment {
    StationView* view = nullptr;
    ZkDriver* zk = nullptr;
    FkDriver* fk = nullptr;
    // ICMP echo probe: 0 when the address answered (see platform/icmp).
    std::function<int(const QString& ip)> ping;
    // The same probe of several addresses at once, one result per address in
    // their order; the cycle probes its terminals ahead of the reading with it.
    std::function<QList<int>(const QStringList& ips)> pingGroup;
};

Environment& environment();

} // namespace Reloj

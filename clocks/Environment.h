#pragma once
#include <functional>
#include <QString>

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
};

Environment& environment();

} // namespace Reloj

#pragma once
#include <map>
#include <QStringList>
#include "clocks/Environment.h"
#include "tests/clocks/fakes/FakeFkDriver.h"
#include "tests/clocks/fakes/FakeStationView.h"
#include "tests/clocks/fakes/FakeZkDriver.h"

namespace fakes {

// Puts a fake window, fake drivers and a fake probe into Reloj::environment()
// for the lifetime of the object and restores what was there before.
// The probe answers 0 for addresses in `answering`, the status of an echo that
// timed out (11010) for every other address, and records each address probed.
class FakeEnvironment {
public:
    static constexpr int kTimedOut = 11010;

    FakeStationView view;
    FakeZkDriver zk;
    FakeFkDriver fk;
    std::map<QString, int> pingStatus; // a status other than the default, per address
    QStringList answering;
    QStringList pinged;

    FakeEnvironment() : saved_(Reloj::environment())
    {
        Reloj::Environment& env = Reloj::environment();
        env.view = &view;
        env.zk = &zk;
        env.fk = &fk;
        env.ping = [this](const QString& ip) {
            pinged << ip;
            if (const auto it = pingStatus.find(ip); it != pingStatus.end())
                return it->second;
            return answering.contains(ip) ? 0 : kTimedOut;
        };
    }
    ~FakeEnvironment() { Reloj::environment() = saved_; }
    FakeEnvironment(const FakeEnvironment&) = delete;
    FakeEnvironment& operator=(const FakeEnvironment&) = delete;

private:
    Reloj::Environment saved_;
};

} // namespace fakes

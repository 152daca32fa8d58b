#pragma once
#include <functional>
#include <memory>
#include <QStringList>

namespace station {

// The echo probes of a cycle's terminals, run ahead of their sequential
// reading: a bounded number at a time on worker threads, started when the
// cycle has its list. While the object lives, the reading's probe of an
// address (Reloj::environment().ping) takes that address's result, waiting
// for it if it is still running, so silent terminals cost about one probe
// time in all instead of one each. The probes write nothing and log nothing:
// what the cycle writes and logs keeps the order of the reading.
class ProbesAhead {
public:
    static constexpr int kAtOnce = 32;
    explicit ProbesAhead(const QStringList& addresses, int atOnce = kAtOnce);
    ~ProbesAhead();   // waits for the probes still running, then puts the plain probe back
    ProbesAhead(const ProbesAhead&) = delete;
    ProbesAhead& operator=(const ProbesAhead&) = delete;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::function<int(const QString&)> plain_;
};

} // namespace station

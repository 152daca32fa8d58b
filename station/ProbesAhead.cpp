/*
 * Replaces the environment's ping with a lookup in a table that group probes fill on demand, and
 * restores it on destruction.
 */
#include "station/ProbesAhead.h"

#include "clocks/Environment.h"

namespace station {

ProbesAhead::ProbesAhead(const QStringList& addresses)
{
    Reloj::Environment& env = Reloj::environment();
    plain_ = env.ping;
    group_ = env.pingGroup;
    if (!plain_ || !group_)
        return;
    for (const QString& address : addresses)
        if (!addresses_.contains(address))
            addresses_ << address;
    // The lambda holds this object's address, so the destructor must take it out of the
    // environment.
    env.ping = [this](const QString& address) { return answer(address); };
    since_.start();
}

ProbesAhead::~ProbesAhead()
{
    Reloj::environment().ping = plain_;
}

int ProbesAhead::answer(const QString& address)
{
    if (const auto known = results_.find(address); known != results_.end()) {
        // Status 0 is final. Another status learnt at 200 ms is repeated at 900 ms, but at 1500 ms
        // it is 1300 ms old and the address is probed again.
        if (known->status == 0 || since_.elapsed() - known->at < kStaleMs)
            return known->status;
        *known = Result{plain_(address), since_.elapsed()};
        return known->status;
    }
    const qsizetype at = addresses_.indexOf(address);
    if (at < 0)
        return plain_(address);
    QStringList group;
    for (qsizetype i = at; i < addresses_.size() && group.size() < kAtOnce; ++i)
        if (!results_.contains(addresses_[i]))
            group << addresses_[i];
    const QList<int> results = group_(group);
    for (qsizetype i = 0; i < group.size() && i < results.size(); ++i)
        results_.insert(group[i], Result{results[i], since_.elapsed()});
    // If the group probe returned fewer results than addresses, this one may have none and is
    // probed alone.
    return results_.contains(address) ? results_.value(address).status : plain_(address);
}

} // namespace station

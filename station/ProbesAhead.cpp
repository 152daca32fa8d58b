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
    env.ping = [this](const QString& address) { return answer(address); };
}

ProbesAhead::~ProbesAhead()
{
    Reloj::environment().ping = plain_;
}

int ProbesAhead::answer(const QString& address)
{
    if (const auto known = results_.constFind(address); known != results_.cend())
        return *known;
    const qsizetype at = addresses_.indexOf(address);
    if (at < 0)
        return plain_(address);
    QStringList group;
    for (qsizetype i = at; i < addresses_.size() && group.size() < kAtOnce; ++i)
        if (!results_.contains(addresses_[i]))
            group << addresses_[i];
    const QList<int> results = group_(group);
    for (qsizetype i = 0; i < group.size() && i < results.size(); ++i)
        results_.insert(group[i], results[i]);
    return results_.contains(address) ? results_.value(address) : plain_(address);
}

} // namespace station

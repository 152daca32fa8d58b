#include "station/ProbesAhead.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#include <QHash>

#include "clocks/Environment.h"
#include "support/StopRequest.h"

namespace station {

struct ProbesAhead::Shared {
    std::function<int(const QString&)> probe;
    QStringList addresses;         // each once, in reading order
    std::mutex mutex;
    std::condition_variable done;
    qsizetype next = 0;            // the next address a worker takes
    QHash<QString, int> results;
    std::vector<std::thread> workers;

    void work()
    {
        for (;;) {
            QString address;
            {
                std::lock_guard lock(mutex);
                // After a stop request the reading asks for no more probes.
                if (next >= addresses.size() || support::stopRequested())
                    return;
                address = addresses[next++];
            }
            const int result = probe(address);
            {
                std::lock_guard lock(mutex);
                results.insert(address, result);
            }
            done.notify_all();
        }
    }

    int answer(const QString& address)
    {
        std::unique_lock lock(mutex);
        const qsizetype at = addresses.indexOf(address);
        if (at < 0 || at >= next) {
            // Not probed ahead (or left after a stop request): probed now.
            lock.unlock();
            return probe(address);
        }
        done.wait(lock, [&] { return results.contains(address); });
        return results.value(address);
    }
};

ProbesAhead::ProbesAhead(const QStringList& addresses, int atOnce) : shared_(std::make_shared<Shared>())
{
    Reloj::Environment& env = Reloj::environment();
    plain_ = env.ping;
    if (!plain_)
        return;
    shared_->probe = plain_;
    for (const QString& address : addresses)
        if (!shared_->addresses.contains(address))
            shared_->addresses << address;
    const qsizetype workers = std::min<qsizetype>(atOnce, shared_->addresses.size());
    for (qsizetype i = 0; i < workers; ++i)
        shared_->workers.emplace_back([shared = shared_.get()] { shared->work(); });
    env.ping = [shared = shared_](const QString& address) { return shared->answer(address); };
}

ProbesAhead::~ProbesAhead()
{
    for (std::thread& worker : shared_->workers)
        worker.join();
    Reloj::environment().ping = plain_;
}

} // namespace station

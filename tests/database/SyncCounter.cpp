#include "tests/database/SyncCounter.h"

#include <sqlite3.h>

#include <atomic>
#include <list>
#include <mutex>

namespace testdb {
namespace {

std::atomic<int> syncCount{0};

// The methods of a kind of file of the system's layer, with its sync counted.
// A counted file is the system's file itself: only its methods are these.
struct CountedMethods {
    sqlite3_io_methods methods;
    const sqlite3_io_methods* system;
};

int countedSync(sqlite3_file* file, int flags)
{
    ++syncCount;
    return reinterpret_cast<const CountedMethods*>(file->pMethods)->system->xSync(file, flags);
}

const sqlite3_io_methods* counted(const sqlite3_io_methods* system)
{
    static std::mutex guard;
    static std::list<CountedMethods> kinds; // kept for the files that outlive the counter
    const std::lock_guard lock(guard);
    for (const CountedMethods& kind : kinds) {
        if (kind.system == system)
            return &kind.methods;
    }
    CountedMethods& kind = kinds.emplace_back(CountedMethods{*system, system});
    kind.methods.xSync = countedSync;
    return &kind.methods;
}

int countedOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* system = static_cast<sqlite3_vfs*>(vfs->pAppData);
    const int code = system->xOpen(system, name, file, flags, outFlags);
    if (file->pMethods)
        file->pMethods = counted(file->pMethods);
    return code;
}

} // namespace

SyncCounter::SyncCounter() : start_(syncCount)
{
    // One layer for every counter: a connection may outlive the counter it
    // was opened under, and keeps using the layer.
    static sqlite3_vfs layer = [] {
        sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
        sqlite3_vfs v = *system;
        v.zName = "krv-sync-counter";
        v.pAppData = system;
        v.xOpen = countedOpen;
        return v;
    }();
    sqlite3_vfs_register(&layer, 1);
    vfs_ = &layer;
}

SyncCounter::~SyncCounter()
{
    sqlite3_vfs_unregister(vfs_);
}

int SyncCounter::syncs() const
{
    return syncCount - start_;
}

} // namespace testdb

#pragma once
#include <QString>

namespace station {

// Holds the machine-wide claim that one copy of the station is running.
// It is an abstract-namespace Unix socket: every user's copy sees it, and the
// kernel drops it with the process, so a crash or kill -9 leaves nothing stale.
// The name is derived from the real path of the system directory, so one
// installation (one krvreg.dat) runs one station however its path is spelt.
class InstanceLock {
public:
    explicit InstanceLock(const QString& systemDir);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    // False when another copy holds the claim.
    bool acquired() const { return fd_ >= 0; }
private:
    int fd_ = -1;
};

} // namespace station

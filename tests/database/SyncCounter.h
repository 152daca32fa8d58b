#pragma once

struct sqlite3_vfs;

namespace testdb {

// Counts the syncs SQLite asks of the files of the SQLite connections opened
// while it lives (the station's and a test database's own): it is their
// file system layer then, the system's own one doing the work. A commit that
// waits for the disk is one sync or more; one that does not is none.
class SyncCounter {
public:
    SyncCounter();
    ~SyncCounter();
    SyncCounter(const SyncCounter&) = delete;
    SyncCounter& operator=(const SyncCounter&) = delete;

    int syncs() const; // since the counter was made

private:
    sqlite3_vfs* vfs_;
    int start_;
};

} // namespace testdb

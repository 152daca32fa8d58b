#pragma once
#include <optional>
#include <QByteArray>
#include <QHash>
#include <QString>
#include "clocks/Marcacion.h"
#include "platform/zk/ZkChunkTransfer.h"
#include "platform/zk/ZkRecords.h"
#include "platform/zk/ZkSession.h"

namespace zk {

// The walk of the terminal's punch log: its size judged by the first records,
// the user list for records that name users by the terminal's number, and
// the log fetched one chunk at a time while it is walked (the next one asked
// for before this one is walked), so that a large log needs no more memory
// than a chunk.
class ZkLogWalk {
public:
    ZkLogWalk(ZkSession& session, ZkChunkTransfer& chunks);

    bool load();
    bool nextRecord(Reloj::Marcacion& record);
    bool nextRecordBytes(Reloj::Marcacion& record, QByteArray& employee);
    void drop();

private:
    // Prepares the punch log of `count` records and fetches its first chunk
    // (all of it when the terminal sends it at once); a total the count
    // cannot hold is refused before anything is fetched.
    bool prepareLog(QByteArray& first, qint64 count);
    int recordSizeOf(const QByteArray& first, qint64 count) const;
    bool readUsers(qint64 count);
    void prefetch();
    // The next chunk of the log into the stream.
    bool fetchNext();

    ZkSession& session_;
    ZkChunkTransfer& chunks_;
    std::optional<LogStream> log_;
    int recordSize_ = 0;
    qint64 total_ = 0;
    qint64 fetched_ = 0; // bytes of the log requested and received so far
    bool walkFailed_ = false;
    QHash<QString, QString> users_; // internal user number -> employee code, for 8-byte records
    QByteArray employee_;           // the code's bytes of the record nextRecord decodes
};

} // namespace zk

#pragma once
#include <memory>
#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include "clocks/AppendFile.h"

namespace Reloj {

// The export lines the export file did not take (a full or read-only share),
// kept in their order in a file of the station's own beside the journals
// until the export file takes writes again. The export file is an outside
// system's: a failure there holds back neither the punch file nor the
// journals, and loses no export line.
//
// Lines move to the export file in one write, and the file here is emptied
// after it. Right before that write a last line "#<size> <export path>"
// notes the export file and its size, so that after a station killed part
// way the next move finds out from that file's size and last bytes whether
// the lines reached it, and writes them neither twice nor never (the file is
// then replaced in one rename by the lines still to move). A line torn by a
// kill while lines were added here is dropped before the next addition: its
// records were not journalled, and their next reading writes it again.
class PendingExport {
public:
    // `path` is the whole path.
    explicit PendingExport(QString path);

    const QString& path() const { return path_; }

    // Adds `lines` (whole lines, each with CR LF) after the lines waiting.
    // False (error() says why) when the file did not take them.
    bool append(const QByteArray& lines);
    // Writes the lines waiting to `exportFile`, in order, and empties the
    // file. True when no line waits any more (also when none did); `written`
    // is then the number of lines it wrote. False, the lines still waiting,
    // when a file did not take a write: error() says which and why.
    bool flushTo(AppendFile& exportFile, int& written);
    QString error() const { return error_; }

    // The whole lines waiting within the last `bytes` bytes of the file.
    QByteArrayList lastLines(qint64 bytes);

private:
    // What the file holds: the lines up to the last note of a move and that
    // note (`exportSize` -1 without one), then the lines after it.
    struct Contents {
        QByteArray before;
        qint64 exportSize = -1;
        QString exportPath;
        QByteArray after;
    };
    bool read(Contents& contents);
    // The file without the note of a move that a kill cut short: the lines
    // still to move in `lines`.
    bool settleCutMove(const Contents& contents, QByteArray& lines);
    bool truncateTo(qint64 size);
    bool dropTornLine();
    bool fail(const QString& error);

    QString path_;
    std::unique_ptr<AppendFile> file_;
    bool tornLineChecked_ = false;
    QString error_;
};

} // namespace Reloj

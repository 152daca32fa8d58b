#pragma once
// A small file system (tmpfs) mounted on a folder of a test installation, for
// the faults of a full disk. It lives in a mount namespace of the test process
// alone, which the stations the test starts share, so nothing outlives the test.
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <QByteArray>
#include <QFile>
#include <QString>

namespace e2e {

class SmallDisk {
public:
    // Mounts a tmpfs of `size` ("300k") on `folder`; whyNot() is empty when it did.
    SmallDisk(const QString& folder, const char* size) : folder_(QFile::encodeName(folder))
    {
        if (::geteuid() != 0) {
            whyNot_ = QStringLiteral("mounting a small file system needs root");
            return;
        }
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            whyNot_ = QStringLiteral("no private mount namespace: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        if (::mount("tmpfs", folder_.constData(), "tmpfs", 0, ("size=" + QByteArray(size)).constData()) != 0) {
            whyNot_ = QStringLiteral("tmpfs not mounted: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(folder_.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    QString whyNot() const { return whyNot_; }
    // Room again: the same file system, now of `size`, its files kept.
    bool resize(const char* size)
    {
        return ::mount("tmpfs", folder_.constData(), "tmpfs", MS_REMOUNT, ("size=" + QByteArray(size)).constData())
               == 0;
    }

private:
    QByteArray folder_;
    QString whyNot_;
    bool mounted_ = false;
};

} // namespace e2e

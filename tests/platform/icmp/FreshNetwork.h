#pragma once
// Runs a piece of a test in a child process inside a network namespace of its
// own, whose loopback interface and ICMP settings the test chooses, so that
// unanswered echoes, stray replies and unprivileged users can be shown on
// loopback without touching the machine's own network settings.

#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QVariantList>

struct NetworkSetup {
    bool loopbackUp = true;
    bool kernelAnswersEchoes = true;
    const char* pingGroupRange = "1\t0"; // the kernel's default: nobody may use ping sockets
    bool runAsNobody = false;
};

namespace fresh_network_detail {

inline bool writeProc(const char* path, const QByteArray& value)
{
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::WriteOnly) && f.write(value) == value.size();
}

inline bool loopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::snprintf(request.ifr_name, IFNAMSIZ, "lo");
    bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

inline bool enter(const NetworkSetup& setup)
{
    if (::unshare(CLONE_NEWNET) != 0 || (setup.loopbackUp && !loopbackUp()))
        return false;
    if (!writeProc("/proc/sys/net/ipv4/icmp_echo_ignore_all", setup.kernelAnswersEchoes ? "0" : "1")
        || !writeProc("/proc/sys/net/ipv4/ping_group_range", setup.pingGroupRange))
        return false;
    if (setup.runAsNobody)
        return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
    return true;
}

} // namespace fresh_network_detail

struct ChildRun {
    bool namespaceAvailable = false; // false where the machine refuses (not root)
    bool exitedCleanly = false;
    QVariantList values; // what the scenario returned
};

inline ChildRun inFreshNetwork(const NetworkSetup& setup, const std::function<QVariantList()>& scenario)
{
    constexpr int unavailable = 77;
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (!fresh_network_detail::enter(setup))
            ::_exit(unavailable);
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << scenario();
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fds[1], bytes.constData() + done, bytes.size() - done);
            if (n <= 0)
                ::_exit(1);
            done += n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ChildRun run;
    run.namespaceAvailable = !(WIFEXITED(status) && WEXITSTATUS(status) == unavailable);
    run.exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    QDataStream in(bytes);
    in >> run.values;
    return run;
}

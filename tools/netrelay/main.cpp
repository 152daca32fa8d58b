// netrelay: a link between a client and a server on one port, TCP and UDP,
// with the faults of a real network: a one-way delay, a rate limit and, for
// datagrams, seeded random loss. For tests and benchmarks where the kernel
// offers no traffic shaping.
//
//   netrelay --listen IP:PORT --to IP:PORT [--delay-ms MS] [--rate BYTES/S]
//            [--loss PERCENT] [--seed N]
//
// Each direction is a queue: a piece leaves after the ones before it, at the
// rate given, and arrives `delay` later. TCP streams are relayed in order and
// never lose bytes; each UDP client gets its own socket towards the server.
// A server that refuses TCP when the relay starts gets no TCP side at all.
// Prints "netrelay ready" once listening; a line "netrelay: dropped N" per
// hundred datagrams lost goes to stderr.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<char>;

struct Options {
    sockaddr_in listen{};
    sockaddr_in to{};
    double delayMs = 0;
    double rate = 0; // bytes per second; 0: unlimited
    double loss = 0; // percent of datagrams lost, each direction
    unsigned seed = 1;
};

Options options;
std::mt19937 generator;
long dropped = 0;

bool parseAddress(const std::string& text, sockaddr_in& out)
{
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    out.sin_port = htons(uint16_t(std::atoi(text.c_str() + colon + 1)));
    return inet_pton(AF_INET, text.substr(0, colon).c_str(), &out.sin_addr) == 1;
}

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// One direction of the link: pieces waiting to arrive, in order.
struct Lane {
    struct Piece {
        Clock::time_point due;
        Bytes bytes;
        bool end = false; // the sender closed its side
    };
    std::deque<Piece> queue;
    Clock::time_point free = Clock::time_point::min(); // when the lane has sent what it holds

    void push(Bytes bytes, bool end = false)
    {
        const auto now = Clock::now();
        auto leaves = std::max(now, free);
        if (options.rate > 0)
            leaves += std::chrono::nanoseconds(int64_t(double(bytes.size()) * 1e9 / options.rate));
        free = leaves;
        const auto due = leaves + std::chrono::nanoseconds(int64_t(options.delayMs * 1e6));
        queue.push_back({due, std::move(bytes), end});
    }
    bool ready(Clock::time_point now) const { return !queue.empty() && queue.front().due <= now; }
};

bool lost()
{
    if (options.loss <= 0)
        return false;
    if (std::uniform_real_distribution<double>(0, 100)(generator) >= options.loss)
        return false;
    if (++dropped % 100 == 0)
        std::fprintf(stderr, "netrelay: dropped %ld\n", dropped);
    return true;
}

struct TcpPair {
    int client = -1;
    int server = -1;
    Lane up;                         // client -> server
    Lane down;                       // server -> client
    size_t upSent = 0, downSent = 0; // bytes of the front piece already written
    bool upOpen = true, downOpen = true;
    bool dead = false;
};

struct UdpClient {
    sockaddr_in from{};
    int upstream = -1;
    Lane up;
    Lane down;
};

std::vector<std::unique_ptr<TcpPair>> pairs;
std::map<std::pair<uint32_t, uint16_t>, std::unique_ptr<UdpClient>> udpClients;
int udpListen = -1;
int tcpListen = -1;

// Writes what is due on one lane; false when the peer is gone.
bool drain(Lane& lane, size_t& sent, int fd, Clock::time_point now)
{
    while (lane.ready(now)) {
        Lane::Piece& piece = lane.queue.front();
        if (piece.end) {
            ::shutdown(fd, SHUT_WR);
            lane.queue.pop_front();
            continue;
        }
        while (sent < piece.bytes.size()) {
            const ssize_t n = ::send(fd, piece.bytes.data() + sent, piece.bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return true;
                if (errno == EINTR)
                    continue;
                return false;
            }
            sent += size_t(n);
        }
        sent = 0;
        lane.queue.pop_front();
    }
    return true;
}

// Reads what one side sent into the lane towards the other; false at its end.
bool fill(int fd, Lane& lane)
{
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
        lane.push(Bytes(buffer, buffer + n));
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    lane.push({}, true);
    return false;
}

void acceptTcp()
{
    const int client = ::accept4(tcpListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0)
        return;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&options.to), sizeof options.to) < 0) {
        // The server refuses: so does the link, at once.
        if (server >= 0)
            ::close(server);
        ::close(client);
        return;
    }
    setNonBlocking(server);
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto pair = std::make_unique<TcpPair>();
    pair->client = client;
    pair->server = server;
    pairs.push_back(std::move(pair));
}

UdpClient& udpClientFor(const sockaddr_in& from)
{
    auto& slot = udpClients[{from.sin_addr.s_addr, from.sin_port}];
    if (!slot) {
        slot = std::make_unique<UdpClient>();
        slot->from = from;
        slot->upstream = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(slot->upstream, reinterpret_cast<const sockaddr*>(&options.to), sizeof options.to);
    }
    return *slot;
}

void readUdpListen()
{
    char buffer[65536];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(udpListen, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0)
        return;
    UdpClient& c = udpClientFor(from);
    if (!lost())
        c.up.push(Bytes(buffer, buffer + n));
}

void readUpstream(UdpClient& c)
{
    char buffer[65536];
    const ssize_t n = ::recv(c.upstream, buffer, sizeof buffer, 0);
    if (n >= 0 && !lost())
        c.down.push(Bytes(buffer, buffer + n));
}

void sendDatagrams(UdpClient& c, Clock::time_point now)
{
    while (c.up.ready(now)) {
        ::send(c.upstream, c.up.queue.front().bytes.data(), c.up.queue.front().bytes.size(), 0);
        c.up.queue.pop_front();
    }
    while (c.down.ready(now)) {
        const Bytes& b = c.down.queue.front().bytes;
        ::sendto(udpListen, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&c.from), sizeof c.from);
        c.down.queue.pop_front();
    }
}

int listenOn(int type)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    if (type == SOCK_STREAM)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&options.listen), sizeof options.listen) < 0
        || (type == SOCK_STREAM && ::listen(fd, 16) < 0)) {
        std::fprintf(stderr, "netrelay: cannot listen: %s\n", std::strerror(errno));
        std::exit(1);
    }
    return fd;
}

int usage(const char* why)
{
    std::fprintf(stderr,
                 "netrelay: %s\nusage: netrelay --listen IP:PORT --to IP:PORT [--delay-ms MS] [--rate BYTES/S] "
                 "[--loss PERCENT] [--seed N]\n",
                 why);
    return 2;
}

// Milliseconds until the next piece is due on any lane, -1 when none waits.
int nextWakeMs(Clock::time_point now)
{
    Clock::time_point next = Clock::time_point::max();
    // A piece already due is waiting for its socket to take it (POLLOUT).
    const auto consider = [&](const Lane& lane) {
        if (!lane.queue.empty() && lane.queue.front().due > now)
            next = std::min(next, lane.queue.front().due);
    };
    for (const auto& p : pairs) {
        consider(p->up);
        consider(p->down);
    }
    for (const auto& [key, c] : udpClients) {
        consider(c->up);
        consider(c->down);
    }
    if (next == Clock::time_point::max())
        return -1;
    if (next <= now)
        return 0;
    return int(std::chrono::duration_cast<std::chrono::microseconds>(next - now).count() / 1000) + 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    bool haveListen = false, haveTo = false;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (i + 1 >= argc)
            return usage("every option needs a value");
        const std::string value = argv[++i];
        if (flag == "--listen")
            haveListen = parseAddress(value, options.listen);
        else if (flag == "--to")
            haveTo = parseAddress(value, options.to);
        else if (flag == "--delay-ms")
            options.delayMs = std::atof(value.c_str());
        else if (flag == "--rate")
            options.rate = std::atof(value.c_str());
        else if (flag == "--loss")
            options.loss = std::atof(value.c_str());
        else if (flag == "--seed")
            options.seed = unsigned(std::strtoul(value.c_str(), nullptr, 10));
        else
            return usage("unknown option");
    }
    if (!haveListen || !haveTo)
        return usage("--listen and --to take IP:PORT");
    generator.seed(options.seed);
    udpListen = listenOn(SOCK_DGRAM);
    // A server that refuses TCP is relayed as one: its clients must see the refusal.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool tcp = ::connect(probe, reinterpret_cast<const sockaddr*>(&options.to), sizeof options.to) == 0;
    ::close(probe);
    tcpListen = tcp ? listenOn(SOCK_STREAM) : -1;
    std::printf("netrelay ready\n");
    std::fflush(stdout);

    for (;;) {
        std::vector<pollfd> fds{{udpListen, POLLIN, 0}, {tcpListen, short(tcpListen >= 0 ? POLLIN : 0), 0}};
        const auto before = Clock::now();
        for (const auto& p : pairs) {
            fds.push_back({p->client, short((p->upOpen ? POLLIN : 0) | (p->down.ready(before) ? POLLOUT : 0)), 0});
            fds.push_back({p->server, short((p->downOpen ? POLLIN : 0) | (p->up.ready(before) ? POLLOUT : 0)), 0});
        }
        std::vector<UdpClient*> clients;
        for (const auto& [key, c] : udpClients) {
            fds.push_back({c->upstream, POLLIN, 0});
            clients.push_back(c.get());
        }
        if (::poll(fds.data(), nfds_t(fds.size()), nextWakeMs(before)) < 0 && errno != EINTR)
            return 1;
        // Pairs and clients that arrive now are polled from the next round on.
        const size_t polledPairs = pairs.size();
        size_t at = 2;
        for (size_t i = 0; i < polledPairs; ++i) {
            TcpPair* p = pairs[i].get();
            const short c = fds[at++].revents, s = fds[at++].revents;
            if (p->upOpen && (c & (POLLIN | POLLHUP | POLLERR)))
                p->upOpen = fill(p->client, p->up);
            if (p->downOpen && (s & (POLLIN | POLLHUP | POLLERR)))
                p->downOpen = fill(p->server, p->down);
        }
        for (size_t i = 0; i < clients.size(); ++i)
            if (fds[at + i].revents & POLLIN)
                readUpstream(*clients[i]);
        if (fds[0].revents & POLLIN)
            readUdpListen();
        if (fds[1].revents & POLLIN)
            acceptTcp();

        const auto now = Clock::now();
        for (auto& p : pairs) {
            if (!drain(p->up, p->upSent, p->server, now) || !drain(p->down, p->downSent, p->client, now))
                p->dead = true;
            // Both sides closed and everything delivered: the pair is done.
            if (!p->upOpen && !p->downOpen && p->up.queue.empty() && p->down.queue.empty())
                p->dead = true;
        }
        for (auto& [key, c] : udpClients)
            sendDatagrams(*c, now);
        for (auto it = pairs.begin(); it != pairs.end();) {
            if ((*it)->dead) {
                ::close((*it)->client);
                ::close((*it)->server);
                it = pairs.erase(it);
            } else {
                ++it;
            }
        }
    }
}

/*
 * Checks HacePing and HacePingGrupo with real ICMP traffic and tells three outcomes apart: 0 for a
 * matching reply, -1 when no echo could be sent, and 11010 when the wait ran out. Where the
 * traffic must be controlled, inFreshNetwork runs a lambda in a network of its own, and what the
 * lambda returns is read back from run.values. Such a lambda can start a Peer, which plays the
 * remote host, then call the probe and return its results together with the echo requests the Peer
 * recorded. The Peer must exist before the probe starts, and its record is read only after its
 * thread has been joined.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QElapsedTimer>

#include "platform/icmp/HacePing.h"
#include "tests/platform/icmp/FreshNetwork.h"

namespace {

constexpr int timedOut = 11010;

TEST(HacePing, LoopbackAddressesAnswer)
{
    for (const char* ip : {"127.0.0.1", "127.0.0.5", "127.200.3.4"})
        EXPECT_EQ(platform::HacePing(QString::fromLatin1(ip)), 0) << ip;
}

TEST(HacePing, TextsThatAreNotAnAddressGiveMinusOne)
{
    for (const char* text :
         {"", "localhost", "0.0.0.0", "255.255.255.255", "127.1", "127.0.0.01", "0x7f.0.0.1", "127.0.0.256",
          "127.0.0.1.2", " 127.0.0.1", "127.0.0.1 ", "127.0.0.-1", "::1", "127.0.0.1/8"})
        EXPECT_EQ(platform::HacePing(QString::fromLatin1(text)), -1) << '"' << text << '"';
    // A C string function would stop at the NUL and see a good address, so the whole length of the
    // QString has to be judged.
    EXPECT_EQ(platform::HacePing(QStringLiteral("127.0.0.1") + QChar(0)), -1);
    // QChar::isDigit is true for this character, so the digits must be tested as ASCII.
    EXPECT_EQ(platform::HacePing(QStringLiteral("127.0.0.\u0661")), -1); // Arabic-Indic digit one
}

// ICMP in the test's own words, independent of the code under test.
quint16 checksum(const QByteArray& m)
{
    quint32 sum = 0;
    // Words are taken high byte first; an odd last byte is the high half of a word padded with
    // zero.
    for (int i = 0; i < m.size(); i += 2)
        sum += (quint8(m[i]) << 8) | (i + 1 < m.size() ? quint8(m[i + 1]) : 0);
    // Adding a carry can itself carry (0x1FFFF gives 0x10000, then 1), hence a loop. An echo
    // request with id 0, sequence 0 and "hello" sums to 0x14BD1, folds to 0x4BD2 and gives 0xB42D.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

// Type, code, checksum, id and sequence fill the first 8 bytes, the numbers in network byte order.
// The code stays 0.
QByteArray echoMessage(int type, quint16 id, quint16 seq, const QByteArray& payload)
{
    QByteArray m(8, '\0');
    m[0] = char(type);
    m[4] = char(id >> 8), m[5] = char(id);
    m[6] = char(seq >> 8), m[7] = char(seq);
    m += payload;
    // The sum is taken while its own field is still zero; summing the finished message again then
    // gives 0.
    const quint16 sum = checksum(m);
    m[2] = char(sum >> 8), m[3] = char(sum);
    return m;
}

// What the peer sends back to one echo request.
struct Reply {
    const char* from;
    // The deltas are added to the id and sequence of the request received, so 0 and 0 mean a
    // matching reply.
    int idDelta = 0;
    int seqDelta = 0;
    QByteArray payload = "hello";
    bool corruptChecksum = false;
};

// A terminal on loopback that answers (or fails to answer) as scripted, and
// records the echo requests it receives (destination, then ICMP message).
class Peer {
public:
    explicit Peer(QList<Reply> script) : script_(std::move(script))
    {
        // Opened before the thread starts, so a request sent right after construction waits in the
        // socket's queue.
        listen_ = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        thread_ = std::thread([this] { run(); });
    }
    ~Peer()
    {
        // The thread polls listen_, so it must have ended before the descriptor is closed.
        finish();
        ::close(listen_);
    }
    // Stops listening and gives what was received.
    QVariantList requests()
    {
        finish();
        return seen_;
    }

private:
    void finish()
    {
        stop_ = true;
        // Runs twice when requests() is followed by the destructor; the second time there is
        // nothing left to join.
        if (thread_.joinable())
            thread_.join();
    }
    void run()
    {
        char buffer[1500];
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            // The short time-out lets the loop notice stop_ within about 20 ms even when no packet
            // comes.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            sockaddr_in source{};
            socklen_t length = sizeof source;
            const ssize_t n = ::recvfrom(listen_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&source),
                                         &length);
            if (n < 20)
                continue;
            // A raw IPv4 socket delivers the IP header too. Its low nibble counts 4-byte words:
            // 0x45 gives 5 * 4 = 20 bytes to skip.
            const int ipHeader = (buffer[0] & 0x0F) * 4;
            const QByteArray message(buffer + ipHeader, n - ipHeader);
            // This socket also receives the peer's own replies, which must be neither recorded nor
            // answered.
            if (message.size() < 8 || message[0] != 8)
                continue; // only echo requests
            char destination[INET_ADDRSTRLEN];
            ::inet_ntop(AF_INET, buffer + 16, destination, sizeof destination);
            // Two entries per request, which readers of the list rely on. Only the thread writes
            // seen_, and it is read after the join, so it needs no lock.
            seen_ << QString::fromLatin1(destination) << message;
            const quint16 id = quint16((quint8(message[4]) << 8) | quint8(message[5]));
            const quint16 seq = quint16((quint8(message[6]) << 8) | quint8(message[7]));
            for (const Reply& r : script_)
                send(r, source, id, seq);
        }
    }
    void send(const Reply& r, const sockaddr_in& to, quint16 id, quint16 seq)
    {
        QByteArray m = echoMessage(0, quint16(id + r.idDelta), quint16(seq + r.seqDelta), r.payload);
        // Changed after the sum was computed, so the checksum is certainly wrong while the rest
        // still matches.
        if (r.corruptChecksum)
            m[2] = char(m[2] ^ 0x5A);
        // A socket of its own for each reply, because binding it to r.from is what sets the source
        // address.
        const int out = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, r.from, &from.sin_addr);
        ::bind(out, reinterpret_cast<sockaddr*>(&from), sizeof from);
        ::sendto(out, m.constData(), m.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ::close(out);
    }

    QList<Reply> script_;
    int listen_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    QVariantList seen_;
};

// The probe's result and how long it took, run against a scripted peer.
QVariantList probeAgainst(const QString& ip, QList<Reply> script)
{
    Peer peer(std::move(script));
    QElapsedTimer t;
    t.start();
    const int result = platform::HacePing(ip);
    const qint64 ms = t.elapsed();
    // Time for the peer to pick up any further request before it stops; taken after the
    // measurement, so it does not count in ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return QVariantList{result, ms} + peer.requests();
}

// Each differs from the right reply in one respect: id, sequence, source, payload text, payload
// length or checksum.
const QList<Reply> strays = {
    {"127.0.0.5", 1, 0},          {"127.0.0.5", 0, 1},         {"127.0.0.9", 0, 0},
    {"127.0.0.5", 0, 0, "hellO"}, {"127.0.0.5", 0, 0, "hell"}, {"127.0.0.5", 0, 0, "hello", true},
};

TEST(HacePing, OnlyTheReplyToItsOwnEchoCounts)
{
    struct Case {
        const char* name;
        // Lowest and highest group allowed to open ping sockets. With "1\t0" the range is empty,
        // so only a raw socket is left.
        const char* groups;
        QList<Reply> script;
        int result;
    };
    const Case cases[] = {
        {"raw socket, no answer", "1\t0", {}, timedOut},
        {"raw socket, strays only", "1\t0", strays, timedOut},
        {"raw socket, strays then the reply", "1\t0", strays + QList<Reply>{{"127.0.0.5"}}, 0},
        {"ping socket, no answer", "0\t2147483647", {}, timedOut},
        {"ping socket, strays only", "0\t2147483647", strays, timedOut},
        {"ping socket, strays then the reply", "0\t2147483647", strays + QList<Reply>{{"127.0.0.5"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkSetup setup;
        setup.kernelAnswersEchoes = false;
        setup.pingGroupRange = c.groups;
        const ChildRun run = inFreshNetwork(setup, [&] { return probeAgainst(QStringLiteral("127.0.0.5"), c.script); });
        // Skipping returns from the whole test, so the remaining cases are not run either.
        if (!run.namespaceAvailable)
            GTEST_SKIP() << "cannot create a network namespace here";
        ASSERT_TRUE(run.exitedCleanly);
        // Result and time, then two entries for one request; a second echo would make it 6.
        ASSERT_EQ(run.values.size(), 4) << "the peer receives exactly one echo request";
        EXPECT_EQ(run.values[0].toInt(), c.result);
        const qint64 ms = run.values[1].toLongLong();
        if (c.result == timedOut) {
            // Strays must neither end the wait early nor prolong it.
            EXPECT_GE(ms, 950);
            EXPECT_LT(ms, 2500) << "the probe ends within its time-out";
        }
        EXPECT_EQ(run.values[2].toString(), QStringLiteral("127.0.0.5"));
        const QByteArray request = run.values[3].toByteArray();
        // 8 bytes of header and the 5 of "hello".
        ASSERT_EQ(request.size(), 13);
        EXPECT_EQ(request[0], 8);
        EXPECT_EQ(request[1], 0);
        EXPECT_EQ(checksum(request), 0);
        EXPECT_EQ(request.mid(8), QByteArray("hello"));
    }
}

TEST(HacePing, NotAnAddressSendsNothing)
{
    NetworkSetup setup;
    setup.kernelAnswersEchoes = false;
    const ChildRun run = inFreshNetwork(setup, [] {
        Peer peer({});
        QVariantList results;
        for (const char* text : {"0.0.0.0", "255.255.255.255", "127.1", "localhost", ""})
            results << platform::HacePing(QString::fromLatin1(text));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return results + peer.requests();
    });
    if (!run.namespaceAvailable)
        GTEST_SKIP() << "cannot create a network namespace here";
    ASSERT_TRUE(run.exitedCleanly);
    // Equality also shows that nothing was sent, as a recorded request would add two more values.
    EXPECT_EQ(run.values, (QVariantList{-1, -1, -1, -1, -1}));
}

// Raw sockets need a privilege this user lacks, so the group range alone decides whether an echo
// can be sent.
TEST(HacePing, UnprivilegedUser)
{
    struct Case {
        const char* name;
        const char* groups;
        int result;
    };
    const Case cases[] = {
        {"ping sockets allowed for the user's group", "65534\t65534", 0},
        {"ping sockets allowed for other groups only", "0\t0", -1},
        {"ping sockets allowed for nobody", "1\t0", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkSetup setup;
        setup.pingGroupRange = c.groups;
        setup.runAsNobody = true;
        const ChildRun run = inFreshNetwork(
            setup, [] { return QVariantList{platform::HacePing(QStringLiteral("127.0.0.1"))}; });
        if (!run.namespaceAvailable)
            GTEST_SKIP() << "cannot create a network namespace here";
        ASSERT_TRUE(run.exitedCleanly);
        EXPECT_EQ(run.values, QVariantList{c.result});
    }
}

// A refused send must give -1, not the result of a wait without reply.
TEST(HacePing, NoRouteMeansNoEchoSent)
{
    NetworkSetup setup;
    setup.loopbackUp = false;
    const ChildRun run = inFreshNetwork(setup,
                                        [] { return QVariantList{platform::HacePing(QStringLiteral("127.0.0.1"))}; });
    if (!run.namespaceAvailable)
        GTEST_SKIP() << "cannot create a network namespace here";
    ASSERT_TRUE(run.exitedCleanly);
    EXPECT_EQ(run.values, QVariantList{-1});
}

} // namespace

namespace {

// A group probe's results, how long it took and the destinations of the echo
// requests the scripted peer received, in a network namespace of its own.
QVariantList groupAgainst(const QStringList& ips, QList<Reply> script)
{
    Peer peer(std::move(script));
    QElapsedTimer t;
    t.start();
    const QList<int> results = platform::HacePingGrupo(ips);
    const qint64 ms = t.elapsed();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const QVariantList requests = peer.requests();
    QStringList destinations;
    for (qsizetype i = 0; i < requests.size(); i += 2)
        destinations << requests[i].toString();
    QVariantList values;
    for (const int result : results)
        values << result;
    // Nesting keeps three values however many addresses were probed.
    return QVariantList{QVariant(values), ms, destinations};
}

TEST(HacePingGrupo, EachAddressHasItsOwnResultAfterOneWait)
{
    QStringList seventy;
    for (int i = 1; i <= 70; ++i)
        seventy << QStringLiteral("127.0.1.%1").arg(i);
    struct Case {
        const char* name;
        bool kernelAnswers;
        const char* groups;
        QStringList ips;
        QList<Reply> script;
        QList<int> results;
        // One round of waiting takes at least 950 ms; 70 addresses make rounds of 64 and 6, so
        // 1900. The 900 limit shows that a group with every result settled does not wait on.
        qint64 atLeastMs, belowMs;
    };
    // 10.9.8.7 has no route in a namespace with only loopback: its send is refused.
    const Case cases[] = {
        {"answered at once",
         true,
         "1\t0",
         {"127.0.0.1", "localhost", "127.0.0.5", "10.9.8.7", "127.200.3.4", "127.0.0.1"},
         {},
         {0, -1, 0, -1, 0, 0},
         0,
         900},
        {"raw socket, one peer answers every echo",
         false,
         "1\t0",
         {"127.0.0.5", "127.0.0.6", "127.0.0.7", "127.0.0.5"},
         {{"127.0.0.5"}},
         {0, timedOut, timedOut, 0},
         950,
         2500},
        {"ping socket, one peer answers every echo",
         false,
         "0\t2147483647",
         {"127.0.0.5", "127.0.0.6", "127.0.0.7", "127.0.0.5"},
         {{"127.0.0.5"}},
         {0, timedOut, timedOut, 0},
         950,
         2500},
        {"seventy silent addresses: two rounds of at most 64",
         false,
         "1\t0",
         seventy,
         {},
         QList<int>(70, timedOut),
         1900,
         4500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkSetup setup;
        setup.kernelAnswersEchoes = c.kernelAnswers;
        setup.pingGroupRange = c.groups;
        const ChildRun run = inFreshNetwork(setup, [&] { return groupAgainst(c.ips, c.script); });
        if (!run.namespaceAvailable)
            GTEST_SKIP() << "cannot create a network namespace here";
        ASSERT_TRUE(run.exitedCleanly);
        ASSERT_EQ(run.values.size(), 3);
        QList<int> results;
        for (const QVariant& result : run.values[0].toList())
            results << result.toInt();
        EXPECT_EQ(results, c.results);
        const qint64 ms = run.values[1].toLongLong();
        EXPECT_GE(ms, c.atLeastMs);
        EXPECT_LT(ms, c.belowMs);
        QStringList sent;
        for (qsizetype i = 0; i < c.ips.size(); ++i)
            if (c.results[i] != -1)
                sent << c.ips[i];
        EXPECT_EQ(run.values[2].toStringList(), sent) << "one echo request to each address, in their order";
    }
}

} // namespace

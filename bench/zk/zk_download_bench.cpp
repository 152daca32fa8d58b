// Bare protocol download of large terminal logs: zksim on loopback, our client
// walking every record, no files and no database. Prints one line per size.
//   zk_download_bench [--udp] [--sim "ZKSIM OPTIONS"] [--delay-ms MS] [--loss PERCENT]
//                     [--runs N] [--terminal IP] [records...]   (default 100000 200000)
// --terminal IP times the download of a terminal that is running already
// (the log of `records` records), instead of a zksim of its own.
// With a delay or a loss the download goes through netrelay, which delays
// both directions and loses datagrams (seeded); run it inside a network
// namespace of its own (unshare -n) so that its addresses are free.
#include <algorithm>
#include <cstdio>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include "platform/zk/ZkClient.h"

namespace {

// Median of `runs` downloads, in milliseconds; -1 when a download failed.
double timeDownload(const QString& ip, qint64 expected, int runs)
{
    QList<double> times;
    for (int run = 0; run < runs; ++run) {
        zk::ZkClient client;
        QElapsedTimer timer;
        timer.start();
        qint64 records = 0;
        Reloj::Marcacion m;
        if (client.connectNet(ip, 4370) && client.loadLog(0))
            while (client.nextRecord(0, m))
                ++records;
        client.disconnect();
        if (records != expected) {
            std::fprintf(stderr, "download got %lld of %lld records: %s\n", static_cast<long long>(records),
                         static_cast<long long>(expected), qPrintable(client.lastError()));
            return -1;
        }
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool startAndWait(QProcess& process, const QString& program, const QStringList& args)
{
    process.start(program, args);
    return process.waitForReadyRead(30000);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QStringList simArgs;
    QString delay, loss, terminal;
    bool udp = false;
    int runs = 3;
    QStringList sizes;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--udp"))
            udp = true;
        else if (a == QLatin1String("--sim") && !args.isEmpty())
            simArgs = args.takeFirst().split(' ', Qt::SkipEmptyParts);
        else if (a == QLatin1String("--delay-ms") && !args.isEmpty())
            delay = args.takeFirst();
        else if (a == QLatin1String("--loss") && !args.isEmpty())
            loss = args.takeFirst();
        else if (a == QLatin1String("--terminal") && !args.isEmpty())
            terminal = args.takeFirst();
        else if (a == QLatin1String("--runs") && !args.isEmpty())
            runs = qMax(1, args.takeFirst().toInt());
        else
            sizes.append(a);
    }
    if (sizes.isEmpty())
        sizes = {"100000", "200000"};
    if (!terminal.isEmpty()) {
        const double ms = timeDownload(terminal, sizes.first().toLongLong(), runs);
        if (ms < 0)
            return 1;
        std::printf("zk download from %s: %s records in %.1f ms\n", qPrintable(terminal), qPrintable(sizes.first()),
                    ms);
        return 0;
    }
    if (udp)
        simArgs << "--udp-only";
    const bool relayed = !delay.isEmpty() || !loss.isEmpty();
    int host = 0;
    for (const QString& size : sizes) {
        const QString simIp = QStringLiteral("127.77.9.%1").arg(++host);
        QProcess sim;
        if (!startAndWait(sim, KRV_BINARY_DIR "/bin/zksim",
                          QStringList{"--address", simIp, "--generate", size, "--seed", "1", "--until", "2024-06-30"}
                              + simArgs)) {
            std::fprintf(stderr, "zksim did not start\n");
            return 1;
        }
        QString ip = simIp;
        QProcess relay;
        if (relayed) {
            ip = QStringLiteral("127.77.10.%1").arg(host);
            if (!startAndWait(relay, KRV_BINARY_DIR "/bin/netrelay",
                              {"--listen", ip + ":4370", "--to", simIp + ":4370", "--delay-ms",
                               delay.isEmpty() ? "0" : delay, "--loss", loss.isEmpty() ? "0" : loss, "--seed", "7"})) {
                std::fprintf(stderr, "netrelay did not start\n");
                return 1;
            }
        }
        const double ms = timeDownload(ip, size.toLongLong(), runs);
        for (QProcess* p : {&sim, &relay}) {
            p->kill();
            p->waitForFinished();
        }
        if (ms < 0)
            return 1;
        std::printf("zk download, 40-byte records over %s%s%s%s: %s records in %lld ms (%.0f records/s)\n",
                    udp ? "UDP" : "TCP", simArgs.isEmpty() ? "" : qPrintable(" [" + simArgs.join(' ') + "]"),
                    delay.isEmpty() ? "" : qPrintable(", delay " + delay + " ms"),
                    loss.isEmpty() ? "" : qPrintable(", loss " + loss + " %"), qPrintable(size), qint64(ms + 0.5),
                    size.toDouble() * 1000.0 / qMax(ms, 1.0));
    }
    return 0;
}

// Bare protocol download of large terminal logs: zksim on loopback, our client
// walking every record, no files and no database. Prints one line per size.
//   zk_download_bench [records...]   (default 100000 200000)
#include <algorithm>
#include <cstdio>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include "platform/zk/ZkClient.h"

namespace {

// Median of three downloads, in milliseconds; -1 when the download failed.
qint64 timeDownload(const QString& ip, qint64 expected)
{
    QList<qint64> times;
    for (int run = 0; run < 3; ++run) {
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
        times.append(timer.elapsed());
    }
    std::sort(times.begin(), times.end());
    return times[1];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList sizes = app.arguments().mid(1);
    if (sizes.isEmpty())
        sizes = {"100000", "200000"};
    int host = 0;
    for (const QString& size : sizes) {
        const QString ip = QStringLiteral("127.77.9.%1").arg(++host);
        QProcess sim;
        sim.start(KRV_BINARY_DIR "/bin/zksim",
                  {"--address", ip, "--generate", size, "--seed", "1", "--until", "2024-06-30"});
        if (!sim.waitForReadyRead(30000)) {
            std::fprintf(stderr, "zksim did not start\n");
            return 1;
        }
        const qint64 ms = timeDownload(ip, size.toLongLong());
        sim.kill();
        sim.waitForFinished();
        if (ms < 0)
            return 1;
        std::printf("zk download, 40-byte records over TCP: %s records in %lld ms (%.0f records/s)\n",
                    qPrintable(size), static_cast<long long>(ms), size.toDouble() * 1000.0 / qMax<qint64>(ms, 1));
    }
    return 0;
}

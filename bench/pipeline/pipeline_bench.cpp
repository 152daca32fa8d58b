// Punch pipeline benchmark: one ZK terminal simulated by zksim on loopback,
// an embedded SQLite database, a temporary program directory.
//
//   pipeline_bench [records] [--dir FOLDER] [--sync-normal] [--steady-runs K] [--pause S] [--pairs P]
//
// --pause S waits S seconds before each timed bare download and steady
// cycle, as the station waits a minute between cycles: both are then timed
// as the station meets them, with what the pause let other programs push
// out of the caches.
//
// --pairs P times P bare downloads and steady cycles one after the other
// (bare, steady, bare, steady...) and gives the median of each pair's ratio:
// the machine's load changes from one second to the next, and a ratio of two
// figures timed side by side varies much less than one of two bests.
//
// (a) the bare protocol download of every record, (b) a steady-state cycle
// (every record journalled already: download + import), (c) the first cycle
// of a month (every record new: journals, punch file, REGTBL). Prints one
// line per figure and the peak resident memory of this process. Run one size
// per process so that the peak belongs to that size.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "clocks/Conexion.h"
#include "clocks/Environment.h"
#include "clocks/JournalIndex.h"
#include "clocks/KnownRecords.h"
#include "clocks/LeeReloj.h"
#include "clocks/StationView.h"
#include "clocks/SubeBaseLocal.h"
#include "database/BD.h"
#include "database/Schema.h"
#include "platform/zk/ZkClient.h"
#include "support/Clock.h"

namespace {

class QuietView : public Reloj::StationView {
public:
    void addLogLine(const QString& line) override { std::fprintf(stderr, "log: %s\n", qPrintable(line)); }
    void setCaption(const QString& caption) override { caption_ = caption; }
    QString caption() const override { return caption_; }
    void setClockLed(int) override {}
    // As the station's window: the reading asks for an event round every
    // hundred records, and the rounds run at most once per 10 ms.
    void processEvents() override
    {
        if (eventsRun_.isValid() && !eventsRun_.hasExpired(10))
            return;
        QCoreApplication::processEvents();
        eventsRun_.start();
    }
private:
    QString caption_;
    QElapsedTimer eventsRun_;
};

double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

long peakMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// The bare download: connect, walk the whole log, disconnect.
double bareDownload(const QString& ip, qint64& records)
{
    zk::ZkClient client;
    QElapsedTimer t;
    t.start();
    records = 0;
    if (!client.connectNet(ip, 4370) || !client.loadLog(0))
        return -1;
    Reloj::Marcacion m;
    while (client.nextRecord(0, m))
        ++records;
    client.disconnect();
    return seconds(t);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int n = 100000;
    QString base = QDir::tempPath();
    bool syncNormal = false;
    int steadyRuns = 3;
    int pause = 0;
    int pairs = 0;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == "--dir" && !args.isEmpty())
            base = args.takeFirst();
        else if (a == "--sync-normal")
            syncNormal = true;
        else if (a == "--pause" && !args.isEmpty())
            pause = args.takeFirst().toInt();
        else if (a == "--pairs" && !args.isEmpty())
            pairs = args.takeFirst().toInt();
        else if (a == "--steady-runs" && !args.isEmpty())
            steadyRuns = std::max(1, args.takeFirst().toInt());
        else
            n = a.toInt();
    }

    // Each size gets its own loopback address, so two runs can overlap.
    const QString ip = QStringLiteral("127.88.%1.%2").arg(n / 65536 % 250 + 1).arg(n % 250 + 1);
    QProcess sim;
    sim.setProgram(QStringLiteral(KRV_BINARY_DIR "/bin/zksim"));
    sim.setArguments({"--address", ip, "--generate", QString::number(n), "--seed", "7", "--until", "2024-05-19",
                      "--serial", "BENCH1"});
    sim.start();
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(60000) || !sim.readLine().startsWith("zksim ready")) {
        std::fprintf(stderr, "zksim did not start: %s\n", sim.readAllStandardError().constData());
        return 1;
    }

    QTemporaryDir dir(base + "/krv-bench-XXXXXX");
    QDir(dir.path()).mkpath("Marcaciones");
    qputenv("KRONVIA_PROGRAM_DIR", dir.path().toLocal8Bit());
    support::FixedClock clock(QDateTime(QDate(2024, 5, 20), QTime(10, 0)));
    support::setClock(&clock);

    const QString database = dir.filePath("krv.sqlite");
    QString error;
    if (!BD::crearEsquema(database, &error) || !BD::ConectaBD(database)) {
        std::fprintf(stderr, "database: %s\n", qPrintable(error));
        return 1;
    }
    // What the figures would be if the database adapter let SQLite sync its
    // write-ahead log at checkpoints only instead of at every commit.
    if (syncNormal)
        BD::AbreConsulta("PRAGMA synchronous=NORMAL");
    BD::AbreConsulta("INSERT INTO RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) VALUES (1, 1, ?, ?, 0)",
                     {"Porteria Norte", ip});

    QuietView view;
    zk::ZkClient driver;
    Reloj::Environment& env = Reloj::environment();
    env.view = &view;
    env.zk = &driver;
    env.ping = [](const QString&) { return 0; };

    Reloj::RelojInfo reloj;
    reloj.id = 1;
    reloj.idempresa = 1;
    reloj.nombre = "Porteria Norte";
    reloj.ip = ip;
    reloj.marca = 0;
    QString summary;
    double download = 0; // the LeeReloj part of the last cycle
    const auto cycle = [&] {
        QElapsedTimer t;
        t.start();
        summary = Reloj::LeeReloj(reloj);
        download = seconds(t);
        Reloj::SubeBaseLocal();
        return seconds(t);
    };
    const auto best = [&pause](auto f, int runs = 3) {
        double b = 1e9;
        for (int i = 0; i < runs; ++i) {
            if (pause > 0)
                QThread::sleep(pause);
            b = std::min(b, f());
        }
        return b;
    };

    qint64 records = 0;
    const double a = best([&] { return bareDownload(ip, records); });
    std::printf("n=%d records served=%lld\n", n, static_cast<long long>(records));
    std::printf("(a) bare download            %7.3f s   peak so far %ld MB\n", a, peakMb());

    const double c = cycle();
    const qlonglong rows = BD::PrimerValor("SELECT COUNT(*) FROM REGTBL").toLongLong();
    std::printf("(c) first cycle of a month   %7.3f s   %s, REGTBL %lld rows; download %.3f s; peak so far %ld MB\n", c,
                qPrintable(summary), rows, download, peakMb());

    const double b = best(cycle, steadyRuns);
    std::printf("(b) steady-state cycle       %7.3f s   %s   (b)/(a) = %.2f; download %.3f s; peak so far %ld MB\n", b,
                qPrintable(summary), b / a, download, peakMb());

    if (pairs > 0) {
        std::vector<double> ratios;
        for (int i = 0; i < pairs; ++i) {
            qint64 served = 0;
            const double bare = best([&] { return bareDownload(ip, served); }, 1);
            ratios.push_back(best(cycle, 1) / bare);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf("    steady / bare, %d pairs side by side: median %.2f (from %.2f to %.2f)\n", pairs,
                    ratios[ratios.size() / 2], ratios.front(), ratios.back());
    }

    // A restart: the process remembers nothing of the files.
    Reloj::journal::olvida();
    Reloj::KnownRecords::olvida(reloj.nombre);
    const double cold = cycle();
    std::printf("    steady cycle, cold index %7.3f s   (first cycle after a restart); peak so far %ld MB\n", cold,
                peakMb());

    clock.set(QDateTime(QDate(2024, 6, 1), QTime(0, 1)));
    const double june = cycle();
    std::printf("    first cycle of June      %7.3f s   %s (every row already in REGTBL)\n", june, qPrintable(summary));

    std::printf("peak memory                  %7ld MB\n", peakMb());
    BD::CierraBD();
    sim.kill();
    sim.waitForFinished(5000);
    return 0;
}

// zksim: a ZK attendance terminal on one address, for tests and the demo.
#include <cstdio>
#include <QCoreApplication>
#include <QDate>
#include <QStringList>
#include "support/Clock.h"
#include "tools/zksim/SimFaults.h"
#include "tools/zksim/SimLog.h"
#include "tools/zksim/SimServer.h"

namespace {

const char* kUsage =
    "usage: zksim [--address A] [--port P] [--serial S]\n"
    "             (--generate N [--seed X] [--until yyyy-mm-dd] | --log FILE) [--write-log FILE]\n"
    "             [--record-size 40|16|8|49] [--udp-only] [--direct-max BYTES]\n"
    "             [--close-after K | --stall-after K | --malformed-after K [--malformed-kind magic|checksum|length]]\n"
    "             [--slow MS] [--pace-ms MS] [--comm-key K] [--miscount D] [--corrupt-time K]\n"
    "             [--lose-datagram K] [--max-chunk BYTES] [--no-nodelay] [--strict-turn]\n"
    "             [--trickle | --flood events|replies]\n"
    "             [--clock-offset SECONDS] [--idle-timeout S] [--trace]\n"
    "             [--reset-clock K] [--garbage-after K] [--overstate BYTES]\n"
    "Log lines: employee,yyyy-mm-dd hh:mm:ss,verification,entry-exit,work code\n"
    "--trickle: after CONNECT every byte goes out a second after the last (TCP).\n"
    "--flood: after CONNECT nothing more is answered; event frames, or acknowledgements\n"
    "         with reply numbers of no request, are sent without end (TCP).\n"
    "Log faults: --reset-clock K stamps the last K punches 2000-01-01 plus the terminal's uptime;\n"
    "  --garbage-after K serves random bytes in place of record K and all after it;\n"
    "  --overstate BYTES announces a log of BYTES bytes, random past the real records.\n";

// Returns the exit status so that main can leave with "return fail(...)". Status 2 covers bad
// arguments and log errors.
int fail(const QString& why)
{
    std::fprintf(stderr, "zksim: %s\n%s", qPrintable(why), kUsage);
    return 2;
}

} // namespace

// Works in a fixed order: parse the flags, check them against each other, build the log, alter and
// check it, write it out if asked, then listen and serve. Each failure ends the process before the
// next step starts.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    SimOptions options;
    int generate = -1;
    quint32 seed = 1;
    // Only the generator uses this date and the seed; with --log both are accepted and have no
    // effect.
    QDate until = support::clock().now().date();
    QString logPath, writePath;

    // Flags that take no value must be matched above the "needs a value" check and end in
    // continue. Matched further down, such a flag would swallow the next argument. When a flag is
    // repeated, the last value wins.
    while (!args.isEmpty()) {
        const QString flag = args.takeFirst();
        // The conditional yields the chosen member itself, so one assignment serves both flags.
        if (flag == QLatin1String("--udp-only") || flag == QLatin1String("--trace")) {
            (flag == QLatin1String("--trace") ? options.trace : options.udpOnly) = true;
            continue;
        }
        if (flag == QLatin1String("--no-nodelay") || flag == QLatin1String("--strict-turn")) {
            if (flag == QLatin1String("--no-nodelay"))
                options.noDelay = false;
            else
                options.strictTurn = true;
            continue;
        }
        if (flag == QLatin1String("--trickle")) {
            options.trickle = true;
            continue;
        }
        // The comma operator prints the usage to stdout and then yields 0 as the exit status.
        // Arguments before --help have already been checked, so a bad one among them still fails
        // first.
        if (flag == QLatin1String("--help"))
            return std::fputs(kUsage, stdout), 0;
        if (args.isEmpty())
            return fail(QStringLiteral("%1 needs a value").arg(flag));
        // The next argument is taken whatever it looks like: "--port --trace" tries to read
        // "--trace" as the port and is refused as a bad value.
        const QString value = args.takeFirst();
        bool ok = true;
        // Captures ok by reference, so a failed conversion is seen by the shared check below the
        // chain. toInt gives 0 on failure, and that check returns before the 0 can be used.
        // Branches that store plain text leave ok true.
        const auto number = [&] { return value.toInt(&ok); };
        if (flag == QLatin1String("--address"))
            options.address = value;
        else if (flag == QLatin1String("--port"))
            options.port = number();
        else if (flag == QLatin1String("--serial"))
            options.serial = value;
        else if (flag == QLatin1String("--generate"))
            generate = number();
        else if (flag == QLatin1String("--seed"))
            seed = value.toUInt(&ok);
        else if (flag == QLatin1String("--until"))
            ok = (until = QDate::fromString(value, "yyyy-MM-dd")).isValid();
        else if (flag == QLatin1String("--log"))
            logPath = value;
        else if (flag == QLatin1String("--write-log"))
            writePath = value;
        else if (flag == QLatin1String("--record-size"))
            options.recordSize = number();
        else if (flag == QLatin1String("--direct-max"))
            options.directMax = number();
        else if (flag == QLatin1String("--close-after"))
            options.closeAfter = number();
        else if (flag == QLatin1String("--stall-after"))
            options.stallAfter = number();
        else if (flag == QLatin1String("--malformed-after"))
            options.malformedAfter = number();
        else if (flag == QLatin1String("--malformed-kind"))
            options.malformedKind = value;
        else if (flag == QLatin1String("--slow"))
            options.slowMs = number();
        else if (flag == QLatin1String("--pace-ms"))
            options.paceMs = number();
        else if (flag == QLatin1String("--comm-key"))
            options.commKey = value.toUInt(&ok);
        else if (flag == QLatin1String("--miscount"))
            options.miscount = number();
        else if (flag == QLatin1String("--corrupt-time"))
            options.corruptTime = number();
        else if (flag == QLatin1String("--lose-datagram"))
            options.loseDatagram = number();
        else if (flag == QLatin1String("--max-chunk"))
            options.maxChunk = number();
        else if (flag == QLatin1String("--idle-timeout"))
            options.idleSeconds = number();
        else if (flag == QLatin1String("--clock-offset"))
            options.clockOffset = value.toLongLong(&ok);
        else if (flag == QLatin1String("--flood"))
            ok = SimFlood::knows(options.flood = value);
        else if (flag == QLatin1String("--reset-clock"))
            options.resetClock = number();
        else if (flag == QLatin1String("--garbage-after"))
            options.garbageAfter = number();
        else if (flag == QLatin1String("--overstate")) {
            options.overstate = value.toLongLong(&ok);
            // The smallest size accepted is 5 and the largest 4294967295. An explicit 0 is
            // refused, so the fault is turned off by leaving the flag out.
            ok = ok && options.overstate > 4 && options.overstate <= 0xFFFFFFFFll; // a u32 byte count and its prefix
        } else
            return fail(QStringLiteral("unknown option %1").arg(flag));
        if (!ok)
            return fail(QStringLiteral("bad value for %1: %2").arg(flag, value));
    }
    // Equal sides mean both sources were given or neither. "--generate 5" alone compares true with
    // false and passes; with --log as well it is true and true, and fails. A count of 0 is a valid
    // choice, while a negative one counts as not given.
    if ((generate >= 0) == !logPath.isEmpty())
        return fail(QStringLiteral("give either --generate N or --log FILE"));
    // 49 stands for a firmware whose layout no reader knows: 40-byte records and 9 bytes more.
    if (!QList<int>{40, 16, 8, 49}.contains(options.recordSize))
        return fail(QStringLiteral("record size must be 40, 16, 8 or 49"));
    // Checked even when --malformed-after is absent, so a misspelt kind never goes unnoticed.
    if (!QStringList{"magic", "checksum", "length"}.contains(options.malformedKind))
        return fail(QStringLiteral("unknown malformed kind %1").arg(options.malformedKind));

    SimLog log;
    QString error;
    if (generate >= 0)
        log = SimLog::generate(generate, seed, until);
    else if (!SimLog::load(logPath, log, error))
        return fail(error);
    // Runs before the fit check and the save, so both see the changed stamps. The other faults
    // stay in the options and are handed to the server. Zero or the default -1 leaves the log
    // alone.
    if (options.resetClock > 0)
        resetClock(log, options.resetClock);
    // Whether the log fits depends on the record size, so this waits until both are known, and a
    // log that does not fit is never written out.
    if (!log.fits(options.recordSize, error))
        return fail(error);
    // Saved before the server listens, so the file is already in place when the ready line
    // appears.
    if (!writePath.isEmpty() && !log.save(writePath, error))
        return fail(error);

    SimServer server(options, log);
    // Status 1 tells a failure to listen from the 2 of a bad command line or log, and the usage
    // text is left out because the arguments were well formed.
    if (!server.listen(error)) {
        std::fprintf(stderr, "zksim: %s\n", qPrintable(error));
        return 1;
    }
    // Printed only once listening has succeeded, so a script can wait for this line before it
    // connects.
    std::printf("zksim ready on %s:%d (%s), serial %s, %lld records of %d bytes\n", qPrintable(options.address),
                options.port, options.udpOnly ? "udp" : "tcp+udp", qPrintable(options.serial),
                static_cast<long long>(log.punches.size()), options.recordSize);
    // A piped stdout is normally buffered in full, and run() does not return, so without the flush
    // a waiting reader might never see the ready line.
    std::fflush(stdout);
    // Declared [[noreturn]], so main needs no return after it, and the server lives until the
    // process ends.
    server.run();
}

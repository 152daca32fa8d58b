#pragma once
#include <functional>
#include <QElapsedTimer>
#include <QHash>
#include <QStringList>

namespace station {

// The echo probes of a cycle's terminals, taken a group at a time ahead of
// their sequential reading. While the object lives, the reading's probe of an
// address (Reloj::environment().ping) that is not yet probed probes it together
// with the next not-yet-probed addresses of the cycle, up to kAtOnce in all,
// through Reloj::environment().pingGroup, and answers from those results from
// then on, so silent terminals cost about one probe time per group instead of
// one each. It all happens inside the reading's own probe call: what the cycle
// writes and logs keeps the order of the reading. A terminal that did not
// answer its group's probe is probed again at its turn, once that probe is
// older than kStaleMs: it may have come up meanwhile, and is not called
// disconnected on an old answer.
class ProbesAhead {
public:
    static constexpr qsizetype kAtOnce = 64;
    // A probe's own time-out: within it a new probe would tell nothing new,
    // so a run of silent terminals still costs one probe time.
    static constexpr qint64 kStaleMs = 1000;
    explicit ProbesAhead(const QStringList& addresses);
    ~ProbesAhead(); // puts the plain probe back
    ProbesAhead(const ProbesAhead&) = delete;
    ProbesAhead& operator=(const ProbesAhead&) = delete;

private:
    int answer(const QString& address);

    std::function<int(const QString&)> plain_;
    std::function<QList<int>(const QStringList&)> group_;
    QStringList addresses_; // each once, in reading order
    struct Result {
        int status = 0;
        qint64 at = 0; // when it was learnt, on since_
    };
    QHash<QString, Result> results_;
    QElapsedTimer since_;
};

} // namespace station

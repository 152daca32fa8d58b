#pragma once
#include <functional>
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
// writes and logs keeps the order of the reading.
class ProbesAhead {
public:
    static constexpr qsizetype kAtOnce = 64;
    explicit ProbesAhead(const QStringList& addresses);
    ~ProbesAhead();   // puts the plain probe back
    ProbesAhead(const ProbesAhead&) = delete;
    ProbesAhead& operator=(const ProbesAhead&) = delete;

private:
    int answer(const QString& address);

    std::function<int(const QString&)> plain_;
    std::function<QList<int>(const QStringList&)> group_;
    QStringList addresses_;        // each once, in reading order
    QHash<QString, int> results_;
};

} // namespace station

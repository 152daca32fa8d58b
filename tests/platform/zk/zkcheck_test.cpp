// The simulator read through somebody else's client (zkteco-js, installed by
// the set-up script into tools/zkcheck/node_modules): the serial and every
// punch must come out as the simulator says it serves them.
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include "tests/platform/zk/SimTerminal.h"

namespace {

constexpr int kBlock = 2;
const QString kCheckDir = QStringLiteral(KRV_SOURCE_DIR "/tools/zkcheck");

class IndependentClient : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("node").isEmpty() || !QDir(kCheckDir + "/node_modules/zkteco-js").exists())
            GTEST_SKIP() << "node or tools/zkcheck/node_modules missing (scripts/setup.sh installs them)";
    }
};

TEST_P(IndependentClient, ReadsSerialAndPunchesAsServed)
{
    const int count = GetParam();
    // The library takes one frame per socket read, so the chunk's announcement
    // must reach it in a read of its own: the simulator pauses after it.
    SimTerminal terminal(kBlock, {"--serial", "CHK20240611", "--generate", QString::number(count), "--seed", "17",
                                  "--until", "2024-06-30", "--pace-ms", "20"});
    ASSERT_TRUE(terminal.ok());

    QProcess node;
    node.setWorkingDirectory(kCheckDir);
    node.start("node", {"read.js", terminal.address(), "4370"});
    ASSERT_TRUE(node.waitForFinished(120000));
    ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
    QStringList seen = QString::fromLatin1(node.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);

    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.takeFirst(), "serial=CHK20240611");
    QStringList served;
    for (const QString& line : terminal.servedLines())
        served.append(line.section(',', 0, 3)); // the library does not decode work codes
    EXPECT_EQ(seen.size(), count);
    EXPECT_EQ(seen, served);
}

// One packet, many chunks, and a log of the size large sites keep.
INSTANTIATE_TEST_SUITE_P(Sizes, IndependentClient, testing::Values(12, 20000, 100000));

} // namespace

#include "api/tamvo_client_exception.h"
#include "clock/virtual_clock.h"
#include "os/standard_dirs.h"
#include "platform/debug_log.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <thread>

namespace tamvo {
namespace test_debug_log {

using std::chrono::microseconds;

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        setClock(&clock_);
        QFile::remove(DebugLog::filePath());
    }
    void TearDown() override { setClock(nullptr); }

    static QStringList fileLines() {
        QFile f(DebugLog::filePath());
        if (!f.open(QIODevice::ReadOnly)) return {};
        QString text = QString::fromUtf8(f.readAll());
        EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
        text.chop(1);
        return text.split(QLatin1Char('\n'));
    }

    // 2026-01-02T03:04:05.006Z
    VirtualClock clock_{QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC)};
};

TEST(DebugLogFormat, TimeStamps) {
    const int64_t base = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC).toMSecsSinceEpoch() * 1000;
    const std::vector<std::pair<int64_t, const char*>> cases{
        {0, "2026-01-02T03:04:05.000Z"},
        {6000, "2026-01-02T03:04:05.006Z"},
        {6789, "2026-01-02T03:04:05.006789Z"},
        {6007, "2026-01-02T03:04:05.006007Z"},
        {999999, "2026-01-02T03:04:05.999999Z"},
    };
    for (const auto& [offset, expected] : cases)
        EXPECT_EQ(DebugLog::timeStamp(microseconds(base + offset)), QLatin1String(expected)) << offset;
}

TEST(DebugLogFormat, GoldenLine) {
    const int64_t at = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC).toMSecsSinceEpoch() * 1000;
    EXPECT_EQ(DebugLog::formatLine(microseconds(at), 'I', QStringLiteral("capture"), QStringLiteral("sync"),
                                   QStringLiteral("presets=3 macros=1 active=p1")),
              QStringLiteral("2026-01-02T03:04:05.006Z TamvoUI I capture sync presets=3 macros=1 active=p1"));
}

TEST_F(DebugLogTest, StartCreatesTheFileAndWritesTheStartLine) {
    QDir(os::StandardDirs::logDir()).removeRecursively();
    DebugLog::start();
    EXPECT_EQ(DebugLog::filePath(), os::StandardDirs::logDir() + QStringLiteral("/desktop.log"));
    EXPECT_EQ(fileLines(), QStringList{QStringLiteral("2026-01-02T03:04:05.006Z TamvoUI I ui start isolate ready")});
}

TEST_F(DebugLogTest, LinesAppendInOrderAndErrorsCarryLevelE) {
    DebugLog::start();
    clock_.advance(std::chrono::milliseconds(1500));
    DebugLog::line(QStringLiteral("main"), QStringLiteral("auth"), QStringLiteral("signedIn=true base=http://127.0.0.1:8787/api/v1"));
    DebugLog::error(QStringLiteral("session"), QStringLiteral("sync"),
                    TamvoClientException(503, QStringLiteral("Backend asleep")));
    DebugLog::error(QStringLiteral("product"), QStringLiteral("runDictate"), QStringLiteral("too quiet"));
    EXPECT_EQ(fileLines(), (QStringList{
                               "2026-01-02T03:04:05.006Z TamvoUI I ui start isolate ready",
                               "2026-01-02T03:04:06.506Z TamvoUI I main auth signedIn=true base=http://127.0.0.1:8787/api/v1",
                               "2026-01-02T03:04:06.506Z TamvoUI E session sync Backend asleep",
                               "2026-01-02T03:04:06.506Z TamvoUI E product runDictate too quiet",
                           }));
}

TEST_F(DebugLogTest, ALineBreakInTheMessageMakesTwoPhysicalLines) {
    DebugLog::start();
    DebugLog::line(QStringLiteral("toolkit"), QStringLiteral("ToolkitError"), QStringLiteral("first\nsecond"));
    const QStringList lines = fileLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], QStringLiteral("2026-01-02T03:04:05.006Z TamvoUI I toolkit ToolkitError first"));
    EXPECT_EQ(lines[2], QStringLiteral("second"));
}

TEST_F(DebugLogTest, AnUnwritableLogNeverFailsTheCaller) {
    QDir(os::StandardDirs::logDir()).removeRecursively();
    // A plain file where the folder belongs: the file copy is lost, the caller is not disturbed.
    QFile blocker(os::StandardDirs::logDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_NO_THROW(DebugLog::line(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")));
    EXPECT_NO_THROW(DebugLog::start());
    QFile::remove(os::StandardDirs::logDir());
}

TEST_F(DebugLogTest, TwoThreadsNeverSplitALine) {
    DebugLog::start();
    constexpr int kLines = 300;
    const QString longA = QString(4000, QLatin1Char('a'));
    const QString longB = QString(4000, QLatin1Char('b'));
    auto writer = [](const QString& event, const QString& message) {
        for (int i = 0; i < kLines; ++i) DebugLog::line(QStringLiteral("race"), event, message);
    };
    std::thread one(writer, QStringLiteral("one"), longA);
    std::thread two(writer, QStringLiteral("two"), longB);
    one.join();
    two.join();
    const QStringList lines = fileLines();
    ASSERT_EQ(lines.size(), 1 + 2 * kLines);
    const QString prefix = QStringLiteral("2026-01-02T03:04:05.006Z TamvoUI I race ");
    int ones = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& l = lines[i];
        const bool isOne = l == prefix + QStringLiteral("one ") + longA;
        const bool isTwo = l == prefix + QStringLiteral("two ") + longB;
        ASSERT_TRUE(isOne || isTwo) << "mixed line " << i;
        ones += isOne ? 1 : 0;
    }
    EXPECT_EQ(ones, kLines);
}

}  // namespace
}  // namespace tamvo

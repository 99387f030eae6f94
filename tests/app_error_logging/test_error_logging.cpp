#include "platform/debug_log.h"
#include "platform/error_logging.h"
#include "support/log_entries.h"
#include "platform/uncaught_errors.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace tamvo {
namespace test_error_logging {

const QString kNote = QStringLiteral("\n(further identical errors suppressed this session)\n");

using test::LogEntry;

// The log's entries.
std::vector<LogEntry> logEntries() { return test::debugLogEntries(DebugLog::filePath()); }

std::vector<LogEntry> entriesOf(const QString& event) {
    std::vector<LogEntry> found;
    for (const LogEntry& entry : logEntries())
        if (entry.area == QLatin1String("toolkit") && entry.event == event) found.push_back(entry);
    return found;
}

// What reached the message handler that was there before the hooks.
struct Passed {
    QtMsgType type;
    QString text;
};
std::vector<Passed> g_passed;
void recordingMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& text) {
    g_passed.push_back({type, text});
}

size_t passedCount(const QString& text) {
    return static_cast<size_t>(
        std::count_if(g_passed.begin(), g_passed.end(), [&](const Passed& p) { return p.text == text; }));
}

// The uncaught-failure handler that was there before the hooks.
std::vector<std::pair<QString, QString>> g_previousFailures;
bool g_previousAnswer = true;

class ErrorLoggingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        DebugLog::start();
        qInstallMessageHandler(&recordingMessageHandler);
        UncaughtErrors::setHandler([](const QString& error, const QString& stack) {
            g_previousFailures.emplace_back(error, stack);
            return g_previousAnswer;
        });
        installErrorLogging();
    }

    void SetUp() override {
        QFile::remove(DebugLog::filePath());
        g_passed.clear();
        g_previousFailures.clear();
        g_previousAnswer = true;
    }
};

TEST_F(ErrorLoggingTest, SameNoisyErrorFiveTimesGivesThreeLinesAndNoneIsPassedOn) {
    const QString text = QStringLiteral("QWidget(0x5a) \"panel\" was not laid out");
    for (int i = 0; i < 5; ++i) qWarning("%s", qPrintable(text));

    const auto lines = entriesOf(QStringLiteral("ToolkitError"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].message.startsWith(text + "\n#0 ")) << lines[0].message.toStdString();
    EXPECT_TRUE(lines[1].message.startsWith(text + "\n#0 ")) << lines[1].message.toStdString();
    EXPECT_TRUE(lines[2].message.startsWith(text + kNote + "#0 ")) << lines[2].message.toStdString();
    EXPECT_EQ(passedCount(text), 0u);

    // The count lasts for the process: the text stays silent later on.
    qWarning("%s", qPrintable(text));
    EXPECT_EQ(entriesOf(QStringLiteral("ToolkitError")).size(), 3u);
    EXPECT_EQ(passedCount(text), 0u);
}

TEST_F(ErrorLoggingTest, OtherErrorsAreLoggedAndPassedOnEveryTime) {
    const QString warning = QStringLiteral("QLayout: Attempting to add a layout twice");
    const QString critical = QStringLiteral("QPixmap: no paint device");
    for (int i = 0; i < 5; ++i) qWarning("%s", qPrintable(warning));
    qCritical("%s", qPrintable(critical));

    const auto lines = entriesOf(QStringLiteral("ToolkitError"));
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(lines[i].message.startsWith(warning + "\n#0 ")) << i;
    EXPECT_TRUE(lines[5].message.startsWith(critical + "\n#0 "));
    ASSERT_EQ(g_passed.size(), 6u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(g_passed[i].type, QtWarningMsg);
        EXPECT_EQ(g_passed[i].text, warning);
    }
    EXPECT_EQ(g_passed[5].type, QtCriticalMsg);
    EXPECT_EQ(g_passed[5].text, critical);
}

TEST_F(ErrorLoggingTest, AStartWithoutASoundServerLogsOneLine) {
    const QString text = QStringLiteral("PulseAudioService: pa_context_connect() failed");
    qWarning("%s", qPrintable(text));
    const auto lines = entriesOf(QStringLiteral("ToolkitError"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, text) << "no stack for a known benign warning";
    EXPECT_EQ(passedCount(text), 1u);
}

Q_LOGGING_CATEGORY(lcQtPart, "qt.widgets.test")
Q_LOGGING_CATEGORY(lcEngineTest, "uiengine.test")
Q_LOGGING_CATEGORY(lcEngineItself, "tamvo.engine")
Q_LOGGING_CATEGORY(lcNativeSide, "tamvo.os.test")

TEST_F(ErrorLoggingTest, OnlyWhatQtAndTheEngineReportIsAToolkitError) {
    qCWarning(lcQtPart, "from a Qt part");
    qCWarning(lcEngineTest, "from the engine's channels");
    qCCritical(lcEngineItself, "uncaught error in build of view 1");
    qCWarning(lcNativeSide, "from the native side");

    const auto lines = entriesOf(QStringLiteral("ToolkitError"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].message.startsWith(QStringLiteral("from a Qt part\n")));
    EXPECT_TRUE(lines[1].message.startsWith(QStringLiteral("from the engine's channels\n")));
    EXPECT_TRUE(lines[2].message.startsWith(QStringLiteral("uncaught error in build of view 1\n")));
    ASSERT_EQ(g_passed.size(), 4u);
    EXPECT_EQ(g_passed[3].text, QStringLiteral("from the native side"));
}

TEST_F(ErrorLoggingTest, InformationIsPassedOnWithoutALine) {
    qInfo("tamvo: plain information");
    EXPECT_TRUE(entriesOf(QStringLiteral("ToolkitError")).empty());
    ASSERT_EQ(g_passed.size(), 1u);
    EXPECT_EQ(g_passed[0].type, QtInfoMsg);
}

TEST_F(ErrorLoggingTest, InstallingAgainChangesNothing) {
    installErrorLogging();
    const QString text = QStringLiteral("QWidget::setMinimumSize: negative size");
    qWarning("%s", qPrintable(text));
    EXPECT_EQ(entriesOf(QStringLiteral("ToolkitError")).size(), 1u);
    EXPECT_EQ(passedCount(text), 1u);

    EXPECT_TRUE(UncaughtErrors::report(QStringLiteral("late failure"), QStringLiteral("#0 f")));
    EXPECT_EQ(entriesOf(QStringLiteral("platform")).size(), 1u);
    EXPECT_EQ(g_previousFailures.size(), 1u);
}

TEST_F(ErrorLoggingTest, UncaughtFailureIsLoggedThenHandedToThePreviousHandler) {
    for (const bool previousAnswer : {true, false}) {
        SetUp();
        g_previousAnswer = previousAnswer;
        EXPECT_EQ(UncaughtErrors::report(QStringLiteral("sync failed"), QStringLiteral("#0 runSync\n#1 start")),
                  previousAnswer);
        const auto lines = entriesOf(QStringLiteral("platform"));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, QStringLiteral("sync failed\n#0 runSync\n#1 start"));
        ASSERT_EQ(g_previousFailures.size(), 1u);
        EXPECT_EQ(g_previousFailures[0].first, QStringLiteral("sync failed"));
        EXPECT_EQ(g_previousFailures[0].second, QStringLiteral("#0 runSync\n#1 start"));
    }
}

TEST_F(ErrorLoggingTest, CaughtExceptionIsReportedWithItsTextAndAStack) {
    try {
        throw std::runtime_error("socket closed");
    } catch (...) {
        EXPECT_TRUE(UncaughtErrors::report(std::current_exception()));
    }
    ASSERT_EQ(g_previousFailures.size(), 1u);
    EXPECT_EQ(g_previousFailures[0].first, QStringLiteral("socket closed"));
    EXPECT_TRUE(g_previousFailures[0].second.startsWith(QStringLiteral("#0 ")));
    const auto lines = entriesOf(QStringLiteral("platform"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, QStringLiteral("socket closed\n") + g_previousFailures[0].second);

    UncaughtErrors::report(std::make_exception_ptr(42));
    ASSERT_EQ(g_previousFailures.size(), 2u);
    EXPECT_EQ(g_previousFailures[1].first, QStringLiteral("unknown error"));
}

TEST_F(ErrorLoggingTest, LoggerWithoutAPreviousHandlerReportsNotHandled) {
    const UncaughtErrors::Handler logger = uncaughtErrorLogger({});
    EXPECT_FALSE(logger(QStringLiteral("stream ended"), QStringLiteral("#0 turn")));
    const auto lines = entriesOf(QStringLiteral("platform"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, QStringLiteral("stream ended\n#0 turn"));
    EXPECT_TRUE(g_previousFailures.empty());
}

TEST_F(ErrorLoggingTest, NoHandlerAtAllMeansNotHandled) {
    const UncaughtErrors::Handler installed = UncaughtErrors::handler();
    UncaughtErrors::setHandler({});
    EXPECT_FALSE(UncaughtErrors::report(QStringLiteral("nobody listens"), QString()));
    UncaughtErrors::setHandler(installed);
    EXPECT_TRUE(entriesOf(QStringLiteral("platform")).empty());
}

}  // namespace
}  // namespace tamvo

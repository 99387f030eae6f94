#include "engine/engine.h"
#include "engine/method_channel.h"
#include "platform/debug_log.h"
#include "platform/error_logging.h"
#include "support/log_entries.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tamvo {
namespace test_engine_error_logging {

using test::LogEntry;

// The toolkit lines of the log.
std::vector<LogEntry> toolkitLines() {
    std::vector<LogEntry> toolkit;
    for (const LogEntry& entry : test::debugLogEntries(DebugLog::filePath()))
        if (entry.area == QLatin1String("toolkit")) toolkit.push_back(entry);
    return toolkit;
}

// What reached the message handler that was there before the hooks.
QStringList g_passed;
void recordingMessageHandler(QtMsgType, const QMessageLogContext&, const QString& text) { g_passed << text; }

class EngineErrorLoggingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        DebugLog::start();
        qInstallMessageHandler(&recordingMessageHandler);
        installErrorLogging();
    }

    EngineErrorLoggingTest() {
        QFile::remove(DebugLog::filePath());
        g_passed.clear();
        engine.addErrorHook([this](const QString& context, std::exception_ptr) { laterHook << context; });
        installEngineErrorLogging(engine);
        installEngineErrorLogging(engine);
    }

    uiengine::Engine engine{QStringLiteral("tamvo.desk")};
    QStringList laterHook;
};

TEST_F(EngineErrorLoggingTest, AReportIsLoggedOnceWithItsTextAndStackButNotItsLabel) {
    struct Case {
        const char* label;
        std::exception_ptr error;
        QString text;
    };
    const std::vector<Case> cases{
        {"Capture attachment refine", std::make_exception_ptr(std::runtime_error("The refine panel did not attach")),
         QStringLiteral("The refine panel did not attach")},
        {"Assistant window creation",
         std::make_exception_ptr(uiengine::PlatformException(QStringLiteral("NO_SCREEN"), QStringLiteral("no screen"))),
         QString()},
        {"Capture window meeting", std::make_exception_ptr(42), QStringLiteral("unknown error")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(DebugLog::filePath());
        laterHook.clear();
        engine.reportError(QString::fromLatin1(c.label), c.error);

        const std::vector<LogEntry> lines = toolkitLines();
        ASSERT_EQ(lines.size(), 1u) << "one line, though the engine also warns about the report";
        EXPECT_EQ(lines[0].event, QStringLiteral("ToolkitError"));
        EXPECT_FALSE(lines[0].message.contains(QString::fromLatin1(c.label))) << lines[0].message.toStdString();
        if (!c.text.isEmpty()) EXPECT_TRUE(lines[0].message.startsWith(c.text + QStringLiteral("\n#0 "))) << lines[0].message.toStdString();
        else EXPECT_TRUE(lines[0].message.contains(QStringLiteral("no screen"))) << lines[0].message.toStdString();
        // The engine's later hooks still get the report, and its warning still goes on to the console.
        EXPECT_EQ(laterHook, QStringList{QString::fromLatin1(c.label)});
        EXPECT_EQ(g_passed.filter(QString::fromLatin1(c.label)).size(), 1);
    }
}

TEST_F(EngineErrorLoggingTest, OtherToolkitWarningsAreStillLogged) {
    qWarning("QLayout: Attempting to add a layout twice");
    const std::vector<LogEntry> lines = toolkitLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].message.startsWith(QStringLiteral("QLayout: Attempting to add a layout twice\n")));
}

}  // namespace test_engine_error_logging
}  // namespace tamvo

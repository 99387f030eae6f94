#include "core/file_update_diagnostics_sink.h"
#include "core/update_diagnostics.h"
#include "core/update_errors.h"

#include <clock/virtual_clock.h>
#include <engine/method_channel.h>
#include <os/standard_dirs.h>

#include <QFile>
#include <gtest/gtest.h>

#include <chrono>

namespace tamvo::update {
namespace diagnostics_test {

TEST(Redaction, Examples) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"GET /feed Authorization: Bearer abc.def-123", "GET /feed Authorization: <redacted>"},
        {"authorization:Basic dXNlcjpwYXNz", "authorization: <redacted>"},
        {"AUTHORIZATION : Bearer x y z\nnext line", "AUTHORIZATION: <redacted>\nnext line"},
        {"Authorization: Bearer abc x_signature=def", "Authorization: <redacted> x_signature=<redacted>"},
        {"Authorization: Bearer abc, other=1", "Authorization: <redacted>, other=1"},
        {"https://cdn.example.com/a.zip?X-Amz-Signature=0a1b2c&X-Amz-Date=2026&x=1",
         "https://cdn.example.com/a.zip?X-Amz-Signature=<redacted>&X-Amz-Date=2026&x=1"},
        {"apiKey : secret-value", "apiKey: <redacted>"},
        {"password=hunter2, next", "password=<redacted>, next"},
        {"monkey: banana", "monkey: <redacted>"},
        {"token=a;secret=b", "token=<redacted>;secret=<redacted>"},
        {"client_credentials = abc def", "client_credentials=<redacted> def"},
        {"nothing to hide: here", "nothing to hide: here"},
        {"Updated to 1.5.0 (build 58)", "Updated to 1.5.0 (build 58)"},
        {"apiKey\xc2\xa0:\xc2\xa0value", "apiKey: <redacted>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(redactUpdateDiagnosticText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
}

// Records into memory; optionally throws to prove the recorder shields its caller.
class MemorySink : public UpdateDiagnosticsSink {
public:
    void record(const UpdateDiagnosticEntry& entry) override {
        lines.push_back(entry.toRedactedLogLine());
        if (fail) throw std::runtime_error("disk full");
    }
    std::vector<QString> lines;
    bool fail = false;
};

class DiagnosticsTest : public ::testing::Test {
protected:
    DiagnosticsTest() : clock(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC)) { tamvo::setClock(&clock); }
    ~DiagnosticsTest() override { tamvo::setClock(nullptr); }

    VirtualClock clock;
    std::shared_ptr<MemorySink> sink = std::make_shared<MemorySink>();
};

TEST_F(DiagnosticsTest, LogLineForm) {
    UpdateDiagnosticsRecorder recorder(sink);
    clock.advance(std::chrono::milliseconds(1234));
    recorder.record(UpdateDiagnosticLevel::warning, "Fetched https://x/r.json?token=abc", UpdateDiagnosticStage::descriptor);
    recorder.record(UpdateDiagnosticLevel::error, "Download failed", UpdateDiagnosticStage::download,
                    std::make_exception_ptr(StateError("Authorization: Bearer zzz")));
    ASSERT_EQ(sink->lines.size(), 2u);
    EXPECT_EQ(sink->lines[0], "2026-03-01T12:00:01.234Z warning descriptor: Fetched https://x/r.json?token=<redacted>");
    EXPECT_EQ(sink->lines[1],
              "2026-03-01T12:00:01.234Z error download: Download failed Error: Bad state: Authorization: <redacted>");
    EXPECT_EQ(recorder.entries()[0].message, "Fetched https://x/r.json?token=abc");  // kept unredacted in memory
}

TEST_F(DiagnosticsTest, KeepsEightyAndCountsDropped) {
    UpdateDiagnosticsRecorder recorder(sink);
    sink->fail = true;
    for (int i = 1; i <= 81; ++i) {
        EXPECT_NO_THROW(recorder.record(UpdateDiagnosticLevel::info, QStringLiteral("step %1").arg(i),
                                        UpdateDiagnosticStage::check));
    }
    EXPECT_EQ(sink->lines.size(), 81u);
    ASSERT_EQ(recorder.entries().size(), 80u);
    EXPECT_EQ(recorder.entries().front().message, "step 2");
    EXPECT_EQ(recorder.droppedEntries(), 1);

    const QString text = recorder.buildReport(QStringLiteral("1.4.0"), QStringLiteral("1.5.0")).toPlainText();
    EXPECT_TRUE(text.contains("Diagnostics:\nEntries omitted: 1 older entries\n[2026-03-01T12:00:00.000Z] INFO check: step 2\n"))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("INFO check: step 81"));

    recorder.clear();
    EXPECT_EQ(recorder.droppedEntries(), 0);
    const QString empty = recorder.buildReport(std::nullopt, std::nullopt).toPlainText();
    EXPECT_TRUE(empty.endsWith("\n\nDiagnostics:")) << empty.toStdString();
    EXPECT_FALSE(empty.contains("omitted"));
}

TEST_F(DiagnosticsTest, ReportText) {
    UpdateDiagnosticsRecorder recorder(sink);
    recorder.record(UpdateDiagnosticLevel::info, "Checking https://feed/app-archive.json", UpdateDiagnosticStage::check);
    clock.advance(std::chrono::seconds(2));
    recorder.record(UpdateDiagnosticLevel::error, "Verification failed", UpdateDiagnosticStage::verify,
                    std::make_exception_ptr(FormatException("signature=abc is wrong")));
    clock.advance(std::chrono::seconds(1));
    const UpdateProblemReport report =
        recorder.buildReport(QStringLiteral("1.4.0"), QStringLiteral("1.5.0"),
                             std::make_exception_ptr(FormatException("app-archive.json signature verification failed.")),
                             QStringLiteral("/tmp/stage?secret=s3"));
    EXPECT_EQ(report.toPlainText(),
              "Update Problem Report\n"
              "Generated: 2026-03-01T12:00:03.000Z\n"
              "App version: 1.4.0\n"
              "Updater version: 3.2.0\n"
              "Platform: linux\n"
              "Channel: stable\n"
              "Update version: 1.5.0\n"
              "Staging path: /tmp/stage?secret=<redacted>\n"
              "Failure: FormatException: app-archive.json signature verification failed.\n"
              "\n"
              "Diagnostics:\n"
              "[2026-03-01T12:00:00.000Z] INFO check: Checking https://feed/app-archive.json\n"
              "[2026-03-01T12:00:02.000Z] ERROR verify: Verification failed\n"
              "  Error: FormatException: signature=<redacted> is wrong");

    // A report is a snapshot.
    recorder.record(UpdateDiagnosticLevel::info, "later", UpdateDiagnosticStage::cleanup);
    EXPECT_EQ(report.entries().size(), 2u);

    // Empty optional lines are left out, but "Failure: " is written even for an empty text, and
    // the app's version line always: an unknown version says so.
    const QString sparse = recorder
                               .buildReport(QString(), std::nullopt, std::make_exception_ptr(StateError("")),
                                            QString())
                               .toPlainText();
    EXPECT_TRUE(sparse.contains("\nApp version: unknown\nUpdater version: 3.2.0\n")) << sparse.toStdString();
    EXPECT_FALSE(sparse.contains("Update version"));
    EXPECT_FALSE(sparse.contains("Staging path"));
    EXPECT_TRUE(sparse.contains("\nFailure: Bad state: \n"));
}

TEST_F(DiagnosticsTest, ReportKeepsOnlyTheLastEighty) {
    UpdateProblemReport::Fields fields;
    fields.omittedEntryCount = 2;
    for (int i = 0; i < 85; ++i) {
        fields.entries.push_back({UtcInstant{}, UpdateDiagnosticStage::stage, UpdateDiagnosticLevel::info,
                                  QString::number(i), nullptr});
    }
    const UpdateProblemReport report(std::move(fields));
    EXPECT_EQ(report.entries().size(), 80u);
    EXPECT_EQ(report.entries().front().message, "5");
    EXPECT_EQ(report.omittedEntryCount(), 7);
}

TEST_F(DiagnosticsTest, ErrorTextForms) {
    EXPECT_EQ(errorText(std::make_exception_ptr(uiengine::PlatformException("Code", QStringLiteral("msg")))),
              "PlatformException(Code, msg, null)");
    EXPECT_EQ(errorText(std::make_exception_ptr(ArgumentError("transactionId", "must not be empty"))),
              "Invalid argument(s) (transactionId): must not be empty");
    EXPECT_EQ(errorText(std::make_exception_ptr(std::runtime_error("boom"))), "Exception: boom");
}

TEST_F(DiagnosticsTest, FileSinkAppendsRedactedLines) {
    FileUpdateDiagnosticsSink fileSink;
    EXPECT_EQ(fileSink.file(), os::StandardDirs::logDir() + "/updater.log");
    QFile::remove(fileSink.file());
    auto shared = std::make_shared<FileUpdateDiagnosticsSink>();
    UpdateDiagnosticsRecorder recorder(shared);
    recorder.record(UpdateDiagnosticLevel::info, "one password=x", UpdateDiagnosticStage::check);
    recorder.record(UpdateDiagnosticLevel::info, "two", UpdateDiagnosticStage::install);
    QFile log(fileSink.file());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), "2026-03-01T12:00:00.000Z info check: one password=<redacted>\n"
                             "2026-03-01T12:00:00.000Z info install: two\n");
}

}  // namespace
}  // namespace tamvo::update

#include "capture_log.h"
#include "clock/virtual_clock.h"

#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <thread>

namespace tamvo {
namespace test_capture_log {

using Fields = CaptureLog::Fields;

struct ValueCase {
    const char* name;
    CaptureLog::Value value;
    QString written;
};

class CaptureLogValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(CaptureLogValueTest, WrittenByKind) {
    EXPECT_EQ(CaptureLog::line(QStringLiteral("I"), QStringLiteral("a"), QStringLiteral("e"), {{QStringLiteral("k"), GetParam().value}}),
              QStringLiteral("TamvoCapture I a e k=") + GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CaptureLogValueTest,
    ::testing::Values(
        ValueCase{"plain", QStringLiteral("ready"), QStringLiteral("ready")},
        ValueCase{"spaceQuoted", QStringLiteral("two words"), QStringLiteral("\"two words\"")},
        ValueCase{"tabBare", QStringLiteral("a\tb"), QStringLiteral("a\tb")},
        ValueCase{"newlineBare", QStringLiteral("a\nb"), QStringLiteral("a\nb")},
        ValueCase{"innerQuoteUnescaped", QStringLiteral("say \"hi\" now"), QStringLiteral("\"say \"hi\" now\"")},
        ValueCase{"quoteWithoutSpace", QStringLiteral("x\"y"), QStringLiteral("x\"y")},
        ValueCase{"empty", QString(), QString()},
        ValueCase{"cString", "com.tamvo.app", QStringLiteral("com.tamvo.app")},
        ValueCase{"yes", true, QStringLiteral("y")},
        ValueCase{"no", false, QStringLiteral("n")},
        ValueCase{"int", 3, QStringLiteral("3")},
        ValueCase{"negative64", int64_t(-9007199254740993), QStringLiteral("-9007199254740993")},
        ValueCase{"half", 0.5, QStringLiteral("0.5")},
        ValueCase{"wholeDouble", 2.0, QStringLiteral("2")},
        ValueCase{"description", CaptureLog::Value::description(QStringLiteral("<Panel 0x1>")),
                  QStringLiteral("<Panel 0x1>")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureLogLine, KeysInCodePointOrder) {
    const Fields fields{{QStringLiteral("b"), 1}, {QStringLiteral("A"), 2}, {QStringLiteral("a"), 3}};
    EXPECT_EQ(CaptureLog::line(QStringLiteral("I"), QStringLiteral("x"), QStringLiteral("y"), fields),
              QStringLiteral("TamvoCapture I x y A=2 a=3 b=1"));
    // UTF-16 order would put the emoji (a surrogate pair) before U+FF01; code points do not.
    const Fields wide{{QStringLiteral("\U0001F600"), 1}, {QStringLiteral("\uFF01"), 2}};
    EXPECT_EQ(CaptureLog::line(QStringLiteral("I"), QStringLiteral("x"), QStringLiteral("y"), wide),
              QStringLiteral("TamvoCapture I x y \uFF01=2 \U0001F600=1"));
}

TEST(CaptureLogLine, GoldenLines) {
    EXPECT_EQ(CaptureLog::line(QStringLiteral("I"), QStringLiteral("host"), QStringLiteral("started"),
                               {{QStringLiteral("bundle"), QStringLiteral("com.tamvolabs.tamvo")},
                                {QStringLiteral("hint"), QStringLiteral("quit apps/macos so taps are not doubled")}}),
              QStringLiteral("TamvoCapture I host started bundle=com.tamvolabs.tamvo hint=\"quit apps/macos so taps are not doubled\""));
    EXPECT_EQ(CaptureLog::line(QStringLiteral("W"), QStringLiteral("app"), QStringLiteral("reopen")),
              QStringLiteral("TamvoCapture W app reopen"));
    EXPECT_EQ(CaptureLog::line(QStringLiteral("E"), QStringLiteral("product"), QStringLiteral("failed"),
                               {{QStringLiteral("method"), QStringLiteral("runDictate")},
                                {QStringLiteral("code"), QStringLiteral("too-quiet")},
                                {QStringLiteral("message"), QStringLiteral("Nothing heard")}}),
              QStringLiteral("TamvoCapture E product failed code=too-quiet message=\"Nothing heard\" method=runDictate"));
    // Area and event are written as given, even with spaces.
    EXPECT_EQ(CaptureLog::line(QStringLiteral("I"), QStringLiteral("my area"), QStringLiteral("an event")),
              QStringLiteral("TamvoCapture I my area an event"));
}

TEST(CaptureLogTime, WholeSecondsInUtc) {
    EXPECT_EQ(CaptureLog::timeStamp(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 999), Qt::UTC)),
              QStringLiteral("2026-01-02T03:04:05Z"));
    EXPECT_EQ(CaptureLog::timeStamp(QDateTime(QDate(2026, 1, 2), QTime(1, 0), QTimeZone(3600 * 5))),
              QStringLiteral("2026-01-01T20:00:00Z"));
}

class CaptureLogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        setClock(&clock_);
        CaptureLog::waitUntilWritten();
        QFile::remove(CaptureLog::filePath());
    }
    void TearDown() override {
        CaptureLog::waitUntilWritten();
        setClock(nullptr);
    }

    static QStringList fileLines() {
        CaptureLog::waitUntilWritten();
        QFile f(CaptureLog::filePath());
        if (!f.open(QIODevice::ReadOnly)) return {};
        QString text = QString::fromUtf8(f.readAll());
        EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
        text.chop(1);
        return text.split(QLatin1Char('\n'));
    }

    VirtualClock clock_{QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 600), Qt::UTC)};
};

TEST_F(CaptureLogFileTest, WritesTimeStampedLinesToTheSharedLog) {
    EXPECT_TRUE(CaptureLog::filePath().endsWith(QStringLiteral("/.local/state/TamvoAssistant/desktop.log")));
    CaptureLog::info(QStringLiteral("host"), QStringLiteral("started"), {{QStringLiteral("bundle"), QStringLiteral("?")}});
    clock_.advance(std::chrono::seconds(2));
    CaptureLog::warn(QStringLiteral("auth"), QStringLiteral("callback"), {{QStringLiteral("ok"), false}});
    CaptureLog::write(CaptureLog::line(QStringLiteral("E"), QStringLiteral("reminders"), QStringLiteral("present"),
                                       {{QStringLiteral("id"), QStringLiteral("r1")}}));
    CaptureLog::write(QStringLiteral("TamvoCapture I host note message=\"%1\"").arg(QStringLiteral("meeting saved")));
    EXPECT_EQ(fileLines(), (QStringList{
                               "2026-01-02T03:04:05Z TamvoCapture I host started bundle=?",
                               "2026-01-02T03:04:07Z TamvoCapture W auth callback ok=n",
                               "2026-01-02T03:04:07Z TamvoCapture E reminders present id=r1",
                               "2026-01-02T03:04:07Z TamvoCapture I host note message=\"meeting saved\"",
                           }));
}

TEST_F(CaptureLogFileTest, ARemovedFileIsCreatedAgainByTheNextLine) {
    CaptureLog::info(QStringLiteral("a"), QStringLiteral("first"));
    CaptureLog::waitUntilWritten();
    ASSERT_TRUE(QFile::remove(CaptureLog::filePath()));
    CaptureLog::info(QStringLiteral("a"), QStringLiteral("second"));
    EXPECT_EQ(fileLines(), QStringList{QStringLiteral("2026-01-02T03:04:05Z TamvoCapture I a second")});
}

TEST_F(CaptureLogFileTest, TwoThreadsProduceWholeLinesInTheirOwnOrder) {
    constexpr int kLines = 400;
    const QString longOne = QString(3000, QLatin1Char('x')) + QStringLiteral(" tail");
    const QString longTwo = QString(3000, QLatin1Char('y'));
    auto writer = [](const QString& event, const QString& value) {
        for (int i = 0; i < kLines; ++i)
            CaptureLog::info(QStringLiteral("race"), event, {{QStringLiteral("n"), i}, {QStringLiteral("v"), value}});
    };
    std::thread one(writer, QStringLiteral("one"), longOne);
    std::thread two(writer, QStringLiteral("two"), longTwo);
    one.join();
    two.join();
    const QStringList lines = fileLines();
    ASSERT_EQ(lines.size(), 2 * kLines);
    int nextOne = 0;
    int nextTwo = 0;
    const QString prefix = QStringLiteral("2026-01-02T03:04:05Z TamvoCapture I race ");
    for (const QString& l : lines) {
        if (l == prefix + QStringLiteral("one n=%1 v=\"%2\"").arg(nextOne).arg(longOne)) {
            ++nextOne;
        } else if (l == prefix + QStringLiteral("two n=%1 v=%2").arg(nextTwo).arg(longTwo)) {
            ++nextTwo;
        } else {
            FAIL() << "split or out-of-order line: " << l.left(120).toStdString();
        }
    }
    EXPECT_EQ(nextOne, kLines);
    EXPECT_EQ(nextTwo, kLines);
}

}  // namespace
}  // namespace tamvo

// The desktop clipboard behind the Pasteboard interface: every representation comes back, the
// password manager's mark is reported, and the change count follows every writer.
#include "os/linux/clipboard_pasteboard.h"
#include "support/test_env.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace test_clipboard_pasteboard {

using namespace tamvo::os;

std::map<QString, QByteArray> typesOf(const QList<PasteboardItem>& items) {
    std::map<QString, QByteArray> types;
    for (const PasteboardItem& item : items) {
        for (const PasteboardEntry& entry : item.entries) types[entry.type] = entry.data;
    }
    return types;
}

using namespace std::chrono_literals;

class ClipboardPasteboardTest : public ::testing::Test {
protected:
    void SetUp() override { QGuiApplication::clipboard()->clear(); }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }
    // What a read answers; here the toolkit holds the contents, so it always answers.
    QList<PasteboardItem> items() {
        const std::optional<QList<PasteboardItem>> read = tamvo::test::run(pasteboard.readItems(1s));
        EXPECT_TRUE(read.has_value());
        return read.value_or(QList<PasteboardItem>{});
    }
    std::optional<QString> text() {
        const PasteboardTextRead read = tamvo::test::run(pasteboard.readString(1s));
        EXPECT_TRUE(read.answered);
        return read.text;
    }
    ClipboardPasteboard pasteboard;
};

TEST_F(ClipboardPasteboardTest, RestoresEveryRepresentationAndReportsTheSecretMark) {
    const PasteboardItem item{{
        {Pasteboard::plainTextType, QByteArray("hunter2")},
        {QStringLiteral("text/html"), QByteArray("<i>hunter2</i>")},
        {QStringLiteral("application/x-tamvo-binary"), QByteArray("\x00\xfe\x01", 3)},
        {Pasteboard::passwordManagerHintType, QByteArray("secret")},
    }};
    ASSERT_TRUE(pasteboard.writeItems({item}));

    // Every representation comes back; the UTF-8 text is offered as plain text as well.
    std::map<QString, QByteArray> expected = typesOf({item});
    expected[QStringLiteral("text/plain")] = QByteArray("hunter2");
    const QList<PasteboardItem> taken = items();
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(typesOf(taken), expected);
    EXPECT_EQ(text(), QStringLiteral("hunter2"));

    // Taken again and written back, nothing is lost.
    ASSERT_TRUE(pasteboard.setString(QStringLiteral("other")));
    ASSERT_TRUE(pasteboard.writeItems(taken));
    EXPECT_EQ(typesOf(items()), expected);
}

TEST_F(ClipboardPasteboardTest, TextWrittenOnlyAsUtf8IsReadAsPlainText) {
    ASSERT_TRUE(pasteboard.writeItems({PasteboardItem{{{Pasteboard::plainTextType, QStringLiteral("grüße").toUtf8()}}}}));
    EXPECT_EQ(text(), QStringLiteral("grüße"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("grüße"));
}

TEST_F(ClipboardPasteboardTest, LaterItemsAddTheTypesTheFirstLacks) {
    const QList<PasteboardItem> written = {
        PasteboardItem{{{Pasteboard::plainTextType, QByteArray("first")}, {QStringLiteral("text/html"), QByteArray("<b>first</b>")}}},
        PasteboardItem{{{Pasteboard::plainTextType, QByteArray("second")}, {QStringLiteral("image/png"), QByteArray("PNG")}}},
    };
    ASSERT_TRUE(pasteboard.writeItems(written));
    const std::map<QString, QByteArray> expected = {
        {Pasteboard::plainTextType, QByteArray("first")},
        {QStringLiteral("text/plain"), QByteArray("first")},
        {QStringLiteral("text/html"), QByteArray("<b>first</b>")},
        {QStringLiteral("image/png"), QByteArray("PNG")},
    };
    EXPECT_EQ(typesOf(items()), expected);
}

TEST_F(ClipboardPasteboardTest, SelectionProtocolTargetsAreNoRepresentations) {
    const PasteboardItem item{{
        {QStringLiteral("TARGETS"), QByteArray("\x01\x02", 2)},
        {QStringLiteral("TIMESTAMP"), QByteArray("\x03", 1)},
        {QStringLiteral("MULTIPLE"), QByteArray()},
        {QStringLiteral("SAVE_TARGETS"), QByteArray()},
        {QStringLiteral("text/plain"), QByteArray("kept")},
    }};
    ASSERT_TRUE(pasteboard.writeItems({item}));
    const std::map<QString, QByteArray> expected = {{QStringLiteral("text/plain"), QByteArray("kept")}};
    EXPECT_EQ(typesOf(items()), expected);
}

TEST_F(ClipboardPasteboardTest, AnEmptyClipboardHasNoItemsAndNoText) {
    EXPECT_TRUE(items().isEmpty());
    EXPECT_EQ(text(), std::nullopt);
    ASSERT_TRUE(pasteboard.writeItems({}));
    EXPECT_TRUE(items().isEmpty());
}

struct ChangeCase {
    const char* name;
    std::function<void(ClipboardPasteboard&)> change;
};

TEST_F(ClipboardPasteboardTest, EveryWriterMovesTheChangeCount) {
    const std::vector<ChangeCase> cases = {
        {"setString", [](ClipboardPasteboard& p) { ASSERT_TRUE(p.setString(QStringLiteral("a"))); }},
        {"writeItems", [](ClipboardPasteboard& p) { ASSERT_TRUE(p.writeItems({PasteboardItem{{{QStringLiteral("text/html"), "<p>"}}}})); }},
        {"clearContents", [](ClipboardPasteboard& p) { p.clearContents(); }},
        // Another writer of this process's clipboard, as a toolkit widget's copy would be.
        {"another writer", [](ClipboardPasteboard&) { QGuiApplication::clipboard()->setText(QStringLiteral("copied elsewhere")); }},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy changed(&pasteboard, &Pasteboard::changed);
        const qint64 before = pasteboard.changeCount();
        c.change(pasteboard);
        EXPECT_GT(pasteboard.changeCount(), before);
        EXPECT_GE(changed.count(), 1);
    }
    // clearContents answers the count it left.
    const qint64 answered = pasteboard.clearContents();
    EXPECT_EQ(answered, pasteboard.changeCount());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
}

}  // namespace test_clipboard_pasteboard

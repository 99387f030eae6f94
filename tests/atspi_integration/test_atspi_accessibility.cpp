// The AT-SPI accessibility layer and the X11 clipboard against another real application: a small
// Qt program (tamvo-atspi-field-app) in a child process, on a virtual display with a private
// accessibility bus (atspi_integration.sh sets them up).
#include "field_app_driver.h"

#include "os/linux/atspi_accessibility.h"
#include "os/linux/clipboard_pasteboard.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace test_atspi_accessibility {

using namespace tamvo::os;

using tamvo::test::field_app::FieldApp;
using tamvo::test::field_app::focusedElementOf;
using tamvo::test::field_app::kWaitMs;

std::optional<QString> text(AtSpiAccessibility& ax, AxElement element, const char* name) {
    return ax.attribute(element, QString::fromLatin1(name)).as<QString>();
}

// A value outside the Basic Multilingual Plane before the selection, so that character and
// UTF-16 offsets differ.
const QString kText = QStringLiteral("héllo \U0001F600 brave world");
constexpr int kSelectionStart = 9;  // UTF-16 units: "héllo " is 6, the emoji 2, the space 1
constexpr int kSelectionLength = 5;

struct EditableCase {
    const char* mode;
    const char* role;
};

class EditableField : public ::testing::TestWithParam<EditableCase> {};

TEST_P(EditableField, ReadsTheSelectionAndReplacesItInTheOtherApplication) {
    const EditableCase c = GetParam();
    FieldApp app;
    ASSERT_TRUE(app.start(FieldApp::field(QString::fromLatin1(c.mode), kText, kSelectionStart, kSelectionLength)));

    AtSpiAccessibility ax;
    EXPECT_TRUE(ax.isTrusted());
    const AxElement field = focusedElementOf(ax, app.pid());
    ASSERT_NE(field, 0u) << "no focused element of the field application";

    EXPECT_EQ(text(ax, field, "AXRole"), QString::fromLatin1(c.role));
    EXPECT_EQ(text(ax, field, "AXSelectedText"), QStringLiteral("brave"));
    EXPECT_EQ(ax.attribute(field, QStringLiteral("AXSelectedTextRange")).as<AxRange>(), (AxRange{kSelectionStart, kSelectionLength}));
    EXPECT_EQ(text(ax, field, "AXValue"), kText);
    EXPECT_EQ(ax.attribute(field, QStringLiteral("AXNumberOfCharacters")).as<double>(), double(kText.size()));
    EXPECT_EQ(ax.parameterizedAttribute(field, QStringLiteral("AXStringForRange"), AxRange{6, 2}).as<QString>(),
              QStringLiteral("\U0001F600"));
    EXPECT_EQ(ax.parameterizedAttribute(field, QStringLiteral("AXStringForRange"), AxRange{18, 5}).error->status,
              AxStatus::illegalArgument);
    EXPECT_EQ(ax.attribute(field, QStringLiteral("AXFocused")).as<bool>(), true);
    EXPECT_EQ(ax.attribute(field, QStringLiteral("AXEnabled")).as<bool>(), true);

    // The same element through the application, its window and the point under it.
    const AxElement application = ax.applicationElement(app.pid());
    ASSERT_NE(application, 0u);
    EXPECT_EQ(text(ax, application, "AXRole"), QStringLiteral("AXApplication"));
    EXPECT_EQ(ax.attribute(application, QStringLiteral("AXFocusedUIElement")).as<AxElement>(), field);
    const auto window = ax.attribute(field, QStringLiteral("AXWindow")).as<AxElement>();
    ASSERT_TRUE(window);
    EXPECT_EQ(text(ax, *window, "AXRole"), QStringLiteral("AXWindow"));
    EXPECT_EQ(ax.attribute(application, QStringLiteral("AXFocusedWindow")).as<AxElement>(), window);
    EXPECT_EQ(ax.processId(*window), app.pid());
    const auto position = ax.attribute(field, QStringLiteral("AXPosition")).as<QPointF>();
    const auto size = ax.attribute(field, QStringLiteral("AXSize")).as<QSizeF>();
    ASSERT_TRUE(position && size);
    EXPECT_GT(size->width(), 0);
    EXPECT_GT(size->height(), 0);
    const QPointF inside = *position + QPointF(size->width() / 2, size->height() / 2);
    const auto hit = ax.elementAtPosition(ax.systemWideElement(), inside).as<AxElement>();
    ASSERT_TRUE(hit);
    EXPECT_EQ(ax.processId(*hit), app.pid());
    // The hit is the field or lies inside it.
    AxElement walk = *hit;
    for (int i = 0; i < 5 && walk != field && walk != 0; ++i) walk = ax.attribute(walk, QStringLiteral("AXParent")).as<AxElement>().value_or(0);
    EXPECT_EQ(walk, field);
    EXPECT_EQ(ax.elementAtPosition(ax.systemWideElement(), QPointF(1500, 700)).error->status, AxStatus::noValue);

    // Descriptions name the role, never the text.
    const QString description = ax.describe(field);
    EXPECT_TRUE(description.startsWith(QString::fromLatin1(c.role))) << description.toStdString();
    EXPECT_FALSE(description.contains(QStringLiteral("brave")));

    // Replacing the selection: the application's own text changes, the caret follows the insertion.
    const QString replacement = QStringLiteral("calm \U0001F30A");
    EXPECT_FALSE(ax.setAttribute(field, QStringLiteral("AXSelectedText"), replacement));
    const QString replaced = QStringLiteral("héllo \U0001F600 calm \U0001F30A world");
    EXPECT_EQ(app.value(), replaced);
    EXPECT_EQ(text(ax, field, "AXValue"), replaced);
    EXPECT_EQ(text(ax, field, "AXSelectedText"), QString());
    EXPECT_EQ(ax.attribute(field, QStringLiteral("AXSelectedTextRange")).as<AxRange>(), (AxRange{kSelectionStart + replacement.size(), 0}));

    // Selecting a range in UTF-16 units, then setting the whole value.
    EXPECT_FALSE(ax.setAttribute(field, QStringLiteral("AXSelectedTextRange"), AxRange{6, 7}));
    EXPECT_EQ(text(ax, field, "AXSelectedText"), QStringLiteral("\U0001F600 calm"));
    EXPECT_EQ(ax.setAttribute(field, QStringLiteral("AXSelectedTextRange"), AxRange{20, 9})->status, AxStatus::illegalArgument);
    EXPECT_FALSE(ax.setAttribute(field, QStringLiteral("AXValue"), QStringLiteral("fresh")));
    EXPECT_EQ(app.value(), QStringLiteral("fresh"));

    // Routes with no AT-SPI counterpart find nothing.
    for (const char* name : {"AXSelectedTextMarkerRange", "AXEnhancedUserInterface", "AXManualAccessibility"})
        EXPECT_EQ(ax.attribute(field, QString::fromLatin1(name)).error->status, AxStatus::attributeUnsupported) << name;
    EXPECT_EQ(ax.setAttribute(application, QStringLiteral("AXEnhancedUserInterface"), true)->status, AxStatus::attributeUnsupported);
    EXPECT_EQ(ax.parameterizedAttribute(field, QStringLiteral("AXStringForTextMarkerRange"), QString()).error->status,
              AxStatus::parameterizedAttributeUnsupported);

    // Once the application is gone its handles are stale.
    app.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ax.attribute(field, QStringLiteral("AXRole")).error.has_value(); }, kWaitMs));
    EXPECT_EQ(ax.attribute(field, QStringLiteral("AXRole")).error->status, AxStatus::invalidElement);
    EXPECT_EQ(ax.applicationElement(app.pid()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Widgets, EditableField,
                         ::testing::Values(EditableCase{"lineedit", "AXTextField"}, EditableCase{"textedit", "AXTextArea"}),
                         [](const auto& info) { return std::string(info.param.mode); });

struct RefusingCase {
    const char* mode;
    const char* role;
    AxStatus status;
};

class RefusingField : public ::testing::TestWithParam<RefusingCase> {};

// A widget whose text can be read over AT-SPI but not written there (a label, a read-only field,
// a field that is typed and pasted into but offers no editable-text interface): every write
// fails, and the text in the application stays as it was.
TEST_P(RefusingField, WritesFailCleanlyAndChangeNothing) {
    const RefusingCase c = GetParam();
    const QString shown = QStringLiteral("read only words");
    FieldApp app;
    ASSERT_TRUE(app.start(FieldApp::field(QString::fromLatin1(c.mode), shown, 5, 4)));

    AtSpiAccessibility ax;
    const AxElement field = focusedElementOf(ax, app.pid());
    ASSERT_NE(field, 0u);
    EXPECT_EQ(text(ax, field, "AXRole"), QString::fromLatin1(c.role));
    EXPECT_EQ(text(ax, field, "AXValue"), shown);

    const auto selected = ax.setAttribute(field, QStringLiteral("AXSelectedText"), QStringLiteral("new"));
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->status, c.status);
    const auto whole = ax.setAttribute(field, QStringLiteral("AXValue"), QStringLiteral("new"));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, c.status);
    EXPECT_EQ(app.value(), shown);
    EXPECT_EQ(text(ax, field, "AXValue"), shown);
}

INSTANTIATE_TEST_SUITE_P(Widgets, RefusingField,
                         ::testing::Values(RefusingCase{"label", "AXStaticText", AxStatus::attributeUnsupported},
                                           RefusingCase{"readonly", "AXTextField", AxStatus::failure},
                                           RefusingCase{"pasteonly", "AXTextField", AxStatus::attributeUnsupported}),
                         [](const auto& info) { return std::string(info.param.mode); });

// The clipboard as another application fills and reads it: every representation comes over,
// the password manager's mark among them, and a restore offers them all again.
TEST(X11Clipboard, TakesEveryRepresentationOfAnotherOwnerAndRestoresThemAll) {
    ClipboardPasteboard pasteboard;
    QSignalSpy changed(&pasteboard, &Pasteboard::changed);
    const std::map<QString, QByteArray> offered = {
        {QStringLiteral("text/plain;charset=utf-8"), QByteArray("hunter2")},
        {QStringLiteral("text/html"), QByteArray("<b>hunter2</b>")},
        {QStringLiteral("application/x-tamvo-test"), QByteArray("\x00\x01\x02\xff", 4)},
        {Pasteboard::passwordManagerHintType, QByteArray("secret")},
    };
    const qint64 before = pasteboard.changeCount();
    FieldApp owner;
    ASSERT_TRUE(owner.start(FieldApp::clipboardOwner(offered)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pasteboard.changeCount() > before; }, kWaitMs)) << "no change seen";
    EXPECT_GE(changed.count(), 1);

    // Read on the reader's own connection: the owner is another process.
    const std::optional<QList<PasteboardItem>> read = tamvo::test::run(pasteboard.readItems(std::chrono::seconds(5)));
    ASSERT_TRUE(read.has_value()) << "the owner did not answer";
    const QList<PasteboardItem>& items = *read;
    ASSERT_EQ(items.size(), 1);
    std::map<QString, QByteArray> taken;
    for (const PasteboardEntry& entry : items.front().entries) taken[entry.type] = entry.data;
    for (const auto& [type, data] : offered) EXPECT_EQ(taken[type], data) << type.toStdString();
    for (const char* protocol : {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS"}) EXPECT_EQ(taken.count(QString::fromLatin1(protocol)), 0u) << protocol;

    // Someone else writes; then the snapshot is put back and the other application reads it all.
    const qint64 beforeWrite = pasteboard.changeCount();
    ASSERT_TRUE(pasteboard.setString(QStringLiteral("interim")));
    EXPECT_GT(pasteboard.changeCount(), beforeWrite);
    EXPECT_EQ(owner.clipboardOnceItHolds({{QStringLiteral("text/plain"), QByteArray("interim")}})[QStringLiteral("text/plain")],
              QByteArray("interim"));
    const qint64 beforeRestore = pasteboard.changeCount();
    ASSERT_TRUE(pasteboard.writeItems(items));
    EXPECT_GT(pasteboard.changeCount(), beforeRestore);
    const std::map<QString, QByteArray> seen = owner.clipboardOnceItHolds(offered);
    for (const auto& [type, data] : offered) {
        const auto it = seen.find(type);
        ASSERT_NE(it, seen.end()) << type.toStdString();
        EXPECT_EQ(it->second, data) << type.toStdString();
    }
}

}  // namespace test_atspi_accessibility

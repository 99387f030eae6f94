// Replacing the selection of another real application with the selection manager over the real
// AT-SPI, clipboard and XTest facilities: through the accessibility write when the field takes
// it, else by pasting with Ctrl+V, after which the user's clipboard is put back. The other
// application is tamvo-atspi-field-app on the virtual display (atspi_integration.sh).
#include "field_app_driver.h"

#include "capture/text_selection_manager.h"
#include "os/fake/fake_workspace.h"
#include "os/accessibility_worker.h"
#include "os/linux/atspi_accessibility.h"
#include "os/linux/clipboard_pasteboard.h"
#include "os/linux/qt_screens.h"
#include "os/linux/x11_keyboard/x11_event_tap.h"
#include "support/test_env.h"

#include <QTest>
#include <gtest/gtest.h>

#include <map>

namespace test_text_replacement {

using namespace tamvo;
using namespace tamvo::os;
using tamvo::test::field_app::FieldApp;
using tamvo::test::field_app::kWaitMs;

// The clipboard as the user left it before the rewrite: another application owns it and offers
// several representations.
const std::map<QString, QByteArray> kUserClipboard = {
    {QStringLiteral("text/plain"), QByteArray("earlier words")},
    {QStringLiteral("text/html"), QByteArray("<i>earlier</i> words")},
    {QStringLiteral("application/x-tamvo-test"), QByteArray("\x00\x01\x02\xff", 4)},
};

const QString kShown = QStringLiteral("keep this old text here");
constexpr int kSelectionStart = 10;  // "old text"
constexpr int kSelectionLength = 8;
const QString kReplacement = QStringLiteral("new text");
const QString kReplaced = QStringLiteral("keep this new text here");

// The real accessibility, clipboard, keyboard and screens, and the clock layer's real clock. The
// workspace alone is scripted: a bare Xvfb runs no window manager, so nothing publishes which
// window is active and the desktop workspace could not say that the field application is in
// front. The scripted one puts it there and accepts its activation.
class TextReplacement : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(eventTap.isAvailable()) << eventTap.unavailableReason().toStdString();
        ASSERT_TRUE(accessibility.isTrusted());
    }

    // Another application takes the clipboard with kUserClipboard, and we see it change.
    void giveClipboardToAnotherOwner() {
        const qint64 before = pasteboard.changeCount();
        ASSERT_TRUE(clipboardOwner.start(FieldApp::clipboardOwner(kUserClipboard)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return pasteboard.changeCount() > before; }, kWaitMs))
            << "the other owner's clipboard was not seen";
    }

    // The field application is running, in front, and its focused field can be read over AT-SPI.
    void openField(FieldApp& app, const char* mode) {
        ASSERT_TRUE(app.start(FieldApp::field(QString::fromLatin1(mode), kShown, kSelectionStart, kSelectionLength)));
        const AxElement field = tamvo::test::field_app::focusedElementOf(accessibility, app.pid());
        ASSERT_NE(field, 0u) << "no focused element of the field application";
        ASSERT_EQ(accessibility.attribute(field, QStringLiteral("AXSelectedText")).as<QString>(), QStringLiteral("old text"));
        const RunningApplication application{app.pid(), QStringLiteral("tamvo-atspi-field-app"), QStringLiteral("Field")};
        workspace.addApplication(application);
        workspace.bringToFront(app.pid());
        manager.setSource(application);
    }

    // The clipboard as `app` reads it holds exactly kUserClipboard, every representation.
    static void expectUserClipboard(FieldApp& app) {
        const std::map<QString, QByteArray> seen = app.clipboardOnceItHolds(kUserClipboard);
        for (const auto& [type, data] : kUserClipboard) {
            const auto it = seen.find(type);
            ASSERT_NE(it, seen.end()) << type.toStdString();
            EXPECT_EQ(it->second, data) << type.toStdString();
        }
    }

    // The test's own look at the field, and the manager's work on the worker's threads, each with
    // its own connection, as in the app.
    AtSpiAccessibility accessibility;
    AccessibilityWorker worker{[] { return std::make_unique<AtSpiAccessibility>(); }};
    ClipboardPasteboard pasteboard;
    FakeWorkspace workspace;
    x11::X11EventTap eventTap;
    QtScreens screens;
    TextSelectionManager manager{worker, pasteboard, workspace, eventTap, screens};
    FieldApp clipboardOwner;
};

// The field takes the accessibility write: the selection is replaced there and the clipboard is
// never touched.
TEST_F(TextReplacement, ReplacesThroughTheAccessibilityInterface) {
    giveClipboardToAnotherOwner();
    FieldApp app;
    openField(app, "lineedit");
    const qint64 changes = pasteboard.changeCount();

    ASSERT_NO_THROW(tamvo::test::run(manager.replaceSelection(kReplacement)));

    EXPECT_EQ(app.value(), kReplaced);
    EXPECT_EQ(pasteboard.changeCount(), changes);
    expectUserClipboard(app);
}

// The field reads over AT-SPI but refuses the write: the replacement is pasted with Ctrl+V into
// the focused window, and afterwards the other owner's clipboard is back in every representation.
TEST_F(TextReplacement, FallsBackToPastingAndPutsTheClipboardBack) {
    giveClipboardToAnotherOwner();
    FieldApp app;
    openField(app, "pasteonly");
    const qint64 changes = pasteboard.changeCount();

    ASSERT_NO_THROW(tamvo::test::run(manager.replaceSelection(kReplacement)));

    EXPECT_EQ(app.value(), kReplaced);
    // The paste route wrote the replacement and then the restore.
    EXPECT_GT(pasteboard.changeCount(), changes);
    expectUserClipboard(app);
    expectUserClipboard(clipboardOwner);
}

}  // namespace test_text_replacement

#include "capture_fixture.h"

#include "os/event_tap.h"
#include "support/test_env.h"

#include "kept/kept_work.h"

#include <QDir>

#include <QGuiApplication>

namespace tamvo::test {
namespace test_status_menu {

const QString kSep = QStringLiteral("---");

class StatusMenuTest : public CaptureFixture {
public:
    StatusMenuTest() {
        host->start();
        settle();
    }
    static QString quitRow() { return QStringLiteral("Quit ") + QGuiApplication::applicationDisplayName(); }
};

// One fresh coordinator per row of a table.
class MenuCase final : public StatusMenuTest {
public:
    MenuCase() = default;
    void TestBody() override {}
};

TEST_F(StatusMenuTest, RowsFollowTheStateOfTheEngines) {
    struct Case {
        const char* name;
        std::function<void(MenuCase&)> setUp;
        QStringList rows;
    };
    const QString quit = quitRow();
    const std::vector<Case> cases{
        {"signed out", [](MenuCase&) {},
         {"Open Desk…", kSep, "Ready", kSep, "Sign in to Tamvo Assistant…", kSep, quit}},
        {"signed out, dock hidden, update available",
         [](MenuCase& t) {
             t.defaults.set("tamvo.assistant.dock.hidden", true);
             t.host->applyUpdaterState("available", std::nullopt, false);
         },
         {"Open Desk…", "Show dock", kSep, "Ready", kSep, "Update available…", kSep, "Sign in to Tamvo Assistant…", kSep, quit}},
        {"signed in, idle",
         [](MenuCase& t) { t.signInAndGrant(); },
         {"Open Desk…", kSep, "assistant · idle", kSep, "Dictate · CLEAN", "Tamvo Assistant", "Record meeting",
          "Active preset · CLEAN", kSep, "Improve selected text", kSep, quit}},
        {"signed in, mandatory update",
         [](MenuCase& t) {
             t.signInAndGrant();
             t.host->applyUpdaterState("mandatory", QStringLiteral("9.0"), true);
         },
         {"Open Desk…", kSep, "assistant · idle", kSep, "Update required…", kSep, "Dictate · CLEAN", "Tamvo Assistant",
          "Record meeting", "Active preset · CLEAN", kSep, "Improve selected text", kSep, quit}},
        {"missing permissions",
         [](MenuCase& t) {
             t.signIn();
             t.system.setMicrophoneAuthorization(os::MicrophoneAuthorization::denied);
             // Authorised, but with alerts turned off.
             t.center.setSettings({os::NotificationAuthorization::authorized, false});
             t.center.setAuthorizationAnswer(true, os::NotificationError{});
             run(t.reminders.requestAuthorization());
             t.host->refreshTray();
         },
         {"Open Desk…", kSep, "Ready", kSep, "Allow Microphone…", "Allow Notifications…", kSep, "Dictate · CLEAN",
          "Tamvo Assistant", "Record meeting", "Active preset · CLEAN", kSep, "Improve selected text", kSep, quit}},
        {"meeting",
         [](MenuCase& t) {
             t.signInAndGrant();
             t.meeting.begin(65);
             t.host->refreshTray();
         },
         {"Open Desk…", kSep, "Meeting · 01:05", kSep, "Finish meeting", "Cancel", kSep, "Improve selected text", kSep, quit}},
        {"long meeting",
         [](MenuCase& t) {
             t.signInAndGrant();
             t.meeting.begin(7200);
             t.host->refreshTray();
         },
         {"Open Desk…", kSep, "Meeting · 120:00", kSep, "Finish meeting", "Cancel", kSep, "Improve selected text", kSep, quit}},
        {"dictating",
         [](MenuCase& t) {
             t.signInAndGrant();
             t.dictate->moveTo("listening");
         },
         {"Open Desk…", kSep, "CLEAN · listening", kSep, "Finish · CLEAN", "Cancel", kSep, "Improve selected text", kSep, quit}},
        {"transcribing",
         [](MenuCase& t) {
             t.signInAndGrant();
             t.dictate->moveTo("transcribing");
         },
         {"Open Desk…", kSep, "Transcribing…", kSep, "Cancel", kSep, "Improve selected text", kSep, quit}},
        {"assistant session",
         [](MenuCase& t) {
             t.signInAndGrant();
             t.assistant->moveTo("recording");
         },
         {"Open Desk…", kSep, "assistant · recording", kSep, "End Tamvo session", kSep, "Improve selected text", kSep, quit}},
        {"empty status",
         [](MenuCase& t) {
             t.signInAndGrant();
             t.host->note(QString());
         },
         {"Open Desk…", kSep, "Ready · CLEAN", kSep, "Dictate · CLEAN", "Tamvo Assistant", "Record meeting",
          "Active preset · CLEAN", kSep, "Improve selected text", kSep, quit}},
    };
    for (const Case& c : cases) {
        MenuCase fresh;
        c.setUp(fresh);
        EXPECT_EQ(fresh.menuTitles(), c.rows) << c.name;
    }
}

// What of the signed-in account waits to be sent is said on the status row; another account's is not.
TEST_F(StatusMenuTest, TheStatusLineSaysWhatWaitsToBeSent) {
    QDir(KeptWork::defaultFolder()).removeRecursively();
    signInAndGrant();
    host->note(QString());
    const auto statusRow = [this] { return menuTitles().value(2); };
    EXPECT_EQ(statusRow(), "Ready · CLEAN");
    meeting.waiting = 1;
    host->refreshTray();
    EXPECT_EQ(statusRow(), "Ready · CLEAN · 1 meeting waiting to be sent");

    const auto keepTake = [](const KeptOwner& owner) {
        KeptItem item;
        item.key = KeptWork::newKey();
        item.kind = KeptKind::take;
        item.owner = owner;
        EXPECT_TRUE(KeptWork().put(item));
    };
    const KeptOwner owner = auth.keptOwner();
    ASSERT_TRUE(owner.present());
    keepTake(owner);
    keepTake(owner);
    keepTake(KeptOwner{owner.backend, QStringLiteral("another"), QStringLiteral("another sign-in")});
    host->refreshTray();
    EXPECT_EQ(statusRow(), "Ready · CLEAN · 2 dictations and 1 meeting waiting to be sent");
    QDir(KeptWork::defaultFolder()).removeRecursively();
}

TEST_F(StatusMenuTest, TheMeetingStatusLineFollowsTheRecordedSeconds) {
    signInAndGrant();
    meeting.begin(59);
    EXPECT_NE(os::findMenuItem(statusItem.menu(), {"Meeting · 00:59"}), nullptr);
    // Each new second of the recording reaches the menu by itself.
    meeting.begin(60);
    EXPECT_NE(os::findMenuItem(statusItem.menu(), {"Meeting · 01:00"}), nullptr);
}

TEST_F(StatusMenuTest, RowsCarryTheirKeysAndActions) {
    signInAndGrant();
    const os::Menu& menu = statusItem.menu();
    const os::MenuItem* open = os::findMenuItem(menu, {"Open Desk…"});
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->action, "openDeskMenu");
    const os::MenuItem* improve = os::findMenuItem(menu, {"Improve selected text"});
    ASSERT_NE(improve, nullptr);
    // A tray menu's keys act only while it is open: no row offers one.
    const std::function<void(const os::Menu&)> noKeys = [&](const os::Menu& rows) {
        for (const os::MenuItem& item : rows) {
            EXPECT_TRUE(item.keyEquivalent.isEmpty()) << item.title.toStdString();
            EXPECT_EQ(item.keyModifiers, 0u) << item.title.toStdString();
            noKeys(item.submenu);
        }
    };
    noKeys(menu);
    // What the rows show instead is the global way to start them: the double taps by default.
    EXPECT_EQ(os::findMenuItem(menu, {"Dictate · CLEAN"})->shortcutText, "Alt ×2");
    EXPECT_EQ(os::findMenuItem(menu, {"Tamvo Assistant"})->shortcutText, hotkeys.assistantDoubleTapEnabled()
                                                                              ? QStringLiteral("Super ×2")
                                                                              : QString());
    EXPECT_TRUE(open->shortcutText.isEmpty());
    EXPECT_TRUE(os::findMenuItem(menu, {quitRow()})->shortcutText.isEmpty());
    const os::MenuItem* status = os::findMenuItem(menu, {"assistant · idle"});
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->enabled);

    const os::MenuItem* presets = os::findMenuItem(menu, {"Active preset · CLEAN"});
    ASSERT_NE(presets, nullptr);
    ASSERT_EQ(presets->submenu.size(), CapturePreset::builtIns().size());
    for (std::size_t i = 0; i < presets->submenu.size(); ++i) {
        const os::MenuItem& choice = presets->submenu[i];
        EXPECT_EQ(choice.title, CapturePreset::builtIns()[i].name);
        EXPECT_EQ(choice.representedObject.toString(), CapturePreset::builtIns()[i].id);
        EXPECT_EQ(choice.checked, CapturePreset::builtIns()[i].id == "local-clean");
        EXPECT_EQ(choice.action, "presetMenu");
    }
    ASSERT_TRUE(statusItem.choose({"Active preset · CLEAN", "To English"}));
    EXPECT_EQ(dictate->homePresetId(), "local-en");
    EXPECT_TRUE(menuTitles().contains("Active preset · →EN"));
}

TEST_F(StatusMenuTest, RowsShowTheGlobalShortcutsThatStartThem) {
    signInAndGrant();
    constexpr uint32_t control = 4096;
    constexpr uint32_t option = 2048;
    struct Case {
        const char* label;
        uiengine::EncodableMap settings;
        QString dictate;
        QString improve;
    };
    const keltrig::KeyChord chordD(2, control | option);
    const keltrig::KeyChord chordI(34, control | option);
    const std::vector<Case> cases{
        {"a recorded start chord", {{"voiceStart", chordD.toMap()}}, chordD.display(), QString()},
        {"the dictation double tap", {{"voiceStart", keltrig::KeyChord::empty().toMap()}, {"dictateDoubleTapEnabled", true}},
         QStringLiteral("Alt ×2"), QString()},
        {"dictation off shows none",
         {{"voiceStart", chordD.toMap()}, {"dictateEnabled", false}}, QString(), QString()},
        {"a rewrite chord", {{"dictateEnabled", true}, {"rewrite", chordI.toMap()}}, QString(), chordI.display()},
        {"rewrite off shows none", {{"rewrite", chordI.toMap()}, {"rewriteEnabled", false}}, QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        host->applyHotkeys(c.settings);
        const os::MenuItem* dictateRow = nullptr;
        for (const os::MenuItem& item : statusItem.menu())
            if (item.action == "dictateMenu") dictateRow = &item;
        ASSERT_NE(dictateRow, nullptr);
        if (!c.dictate.isNull()) {
            EXPECT_EQ(dictateRow->shortcutText, c.dictate);
        }
        if (c.label == std::string("dictation off shows none")) {
            EXPECT_TRUE(dictateRow->shortcutText.isEmpty());
        }
        const os::MenuItem* improve = os::findMenuItem(statusItem.menu(), {"Improve selected text"});
        ASSERT_NE(improve, nullptr);
        // The rewrite chord when rewriting is on (the default chord unless one was given).
        const QString rewrite = hotkeys.rewriteEnabled() ? hotkeys.rewrite().display() : QString();
        EXPECT_EQ(improve->shortcutText, c.improve.isEmpty() ? rewrite : c.improve);
    }
}

TEST_F(StatusMenuTest, ARequiredUpdateShowsTheCaptureRowsDisabled) {
    signInAndGrant();
    host->applyUpdaterState("blockedSupport", std::nullopt, false);
    const os::Menu& menu = statusItem.menu();
    for (const char* title : {"Dictate · CLEAN", "Tamvo Assistant", "Record meeting", "Active preset · CLEAN"}) {
        EXPECT_FALSE(os::findMenuItem(menu, {title})->enabled) << title;
    }
    EXPECT_TRUE(os::findMenuItem(menu, {"Update required…"})->enabled);
    EXPECT_TRUE(os::findMenuItem(menu, {"Improve selected text"})->enabled);
}

TEST_F(StatusMenuTest, TheIconIsATemplateWhileTheAssistantIsIdle) {
    EXPECT_EQ(statusItem.toolTip(), "Tamvo Assistant");
    EXPECT_TRUE(statusItem.imageIsTemplate());
    EXPECT_EQ(statusItem.image().size(), QSize(18, 18));
    signInAndGrant();
    assistant->moveTo("loading");
    EXPECT_FALSE(statusItem.imageIsTemplate());
    // The tinted icon is the template's shape in the active beige.
    const QImage& tinted = statusItem.image();
    const QImage shape = StatusItemController::templateIcon();
    bool sawBeige = false;
    for (int y = 0; y < shape.height(); ++y) {
        for (int x = 0; x < shape.width(); ++x) {
            const QColor s = shape.pixelColor(x, y);
            const QColor t = tinted.pixelColor(x, y);
            EXPECT_EQ(s.alpha(), t.alpha()) << x << "," << y;
            if (t.alpha() == 255) {
                EXPECT_EQ(t.rgb(), StatusItemController::activeBeige.rgb());
                sawBeige = true;
            }
        }
    }
    EXPECT_TRUE(sawBeige);
    assistant->moveTo("idle");
    EXPECT_TRUE(statusItem.imageIsTemplate());
}

}  // namespace
}  // namespace tamvo::test

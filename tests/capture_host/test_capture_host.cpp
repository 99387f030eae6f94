#include "capture_fixture.h"

#include "capture_log.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QFile>

namespace tamvo::test {
namespace test_capture_host {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

QString logText() {
    CaptureLog::waitUntilWritten();
    QFile log(CaptureLog::filePath());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

class CaptureHostTest : public CaptureFixture {};

TEST_F(CaptureHostTest, ASecondStartOnlyRereadsTheTokenAndRefreshesTheTray) {
    const os::RunningApplication editor{31, QStringLiteral("org.example.editor"), QStringLiteral("Editor")};
    workspace.addApplication(editor);
    workspace.bringToFront(editor.pid);
    EXPECT_FALSE(selection.lastForeignApp().has_value());
    host->start();
    settle();
    EXPECT_TRUE(host->started());
    EXPECT_FALSE(auth.deviceToken().has_value());
    EXPECT_EQ(statusItem.installCount(), 1);
    // The start began tracking the foreign application in front.
    EXPECT_EQ(selection.lastForeignApp(), std::optional<os::RunningApplication>(editor));
    EXPECT_EQ(menuTitles().indexOf("Sign in to Tamvo Assistant…") >= 0, true);
    const int readiesAfterFirst = static_cast<int>(eventsOfType("ready").size());
    EXPECT_GE(readiesAfterFirst, 1);

    storeToken(QStringLiteral("stored-token"));
    const auto menusBefore = statusItem.menuHistory().size();
    host->start();
    settle();
    EXPECT_EQ(auth.deviceToken(), std::optional<QString>(QStringLiteral("stored-token")));
    EXPECT_EQ(statusItem.installCount(), 1);
    // Tracking goes on; this application coming to front is not remembered.
    workspace.bringToFront(workspace.currentApplication().pid);
    EXPECT_EQ(selection.lastForeignApp(), std::optional<os::RunningApplication>(editor));
    EXPECT_GT(statusItem.menuHistory().size(), menusBefore);
    EXPECT_EQ(menuTitles().indexOf("Sign in to Tamvo Assistant…"), -1);
    // No second start-up task ran.
    EXPECT_EQ(static_cast<int>(eventsOfType("ready").size()), readiesAfterFirst);
    EXPECT_EQ(logText().count("TamvoCapture I host started"), 1);
    EXPECT_TRUE(logText().contains("hint=\"quit apps/macos so taps are not doubled\""));
}

TEST_F(CaptureHostTest, AHeldStartRunsOnceWhenReleased) {
    const auto startsBefore = logText().count("TamvoCapture I host started");
    host->holdStart();
    host->start();
    host->start();
    settle();
    EXPECT_FALSE(host->started());
    EXPECT_EQ(statusItem.installCount(), 0);
    EXPECT_TRUE(eventsOfType("ready").empty());

    storeToken(QStringLiteral("stored-token"));
    host->releaseStart();
    settle();
    EXPECT_TRUE(host->started());
    EXPECT_FALSE(host->startHeld());
    EXPECT_EQ(auth.deviceToken(), std::optional<QString>(QStringLiteral("stored-token")));
    EXPECT_EQ(statusItem.installCount(), 1);
    const size_t readies = eventsOfType("ready").size();
    EXPECT_GE(readies, 1u);
    EXPECT_EQ(logText().count("TamvoCapture I host started"), startsBefore + 1);

    // Released again, nothing more happens; a start now runs at once.
    host->releaseStart();
    settle();
    EXPECT_EQ(eventsOfType("ready").size(), readies);
    storeToken(QString());
    host->start();
    EXPECT_EQ(statusItem.installCount(), 1);
}

// The keyring answers beside the event loop: the two starts of a launch wait for it without
// holding anything up, and what a start does after its read (the tray, the arming) comes once the
// keyring answered, with the sign-in it holds.
TEST_F(CaptureHostTest, TheStartsOfALaunchGoOnOnceTheKeyringAnswers) {
    const auto startsBefore = logText().count("TamvoCapture I host started");
    storeToken(QStringLiteral("stored-token"));
    keychain.hold();
    // Posted before the starts: it runs inside a start that waits for the keyring in a loop of its
    // own, and then lets the keyring answer, so that such a start shows here instead of hanging.
    bool returned = false;
    bool ranWithinAStart = false;
    bool ran = false;
    QMetaObject::invokeMethod(host.get(), [&] {
        ran = true;
        if (returned) return;
        ranWithinAStart = true;
        keychain.release();
    }, Qt::QueuedConnection);
    host->start();
    host->start();
    returned = true;
    EXPECT_FALSE(ranWithinAStart) << "a start waited for the keyring in a loop of its own";
    settle([&] { return ran; });
    EXPECT_EQ(keychain.waiting(), 2);
    EXPECT_FALSE(host->started());
    EXPECT_FALSE(auth.deviceToken().has_value());
    EXPECT_EQ(statusItem.installCount(), 0);
    EXPECT_TRUE(eventsOfType("ready").empty());

    keychain.release();
    settle();
    EXPECT_TRUE(host->started());
    EXPECT_EQ(auth.deviceToken(), std::optional<QString>(QStringLiteral("stored-token")));
    EXPECT_EQ(statusItem.installCount(), 1);
    EXPECT_EQ(menuTitles().indexOf("Sign in to Tamvo Assistant…"), -1);
    EXPECT_FALSE(eventsOfType("ready").empty());
    EXPECT_EQ(logText().count("TamvoCapture I host started"), startsBefore + 1);
}

TEST_F(CaptureHostTest, AReleaseWithoutAStartAskedForStartsNothing) {
    host->holdStart();
    host->releaseStart();
    settle();
    EXPECT_FALSE(host->started());
    EXPECT_EQ(statusItem.installCount(), 0);
    host->start();
    settle();
    EXPECT_TRUE(host->started());
}

TEST_F(CaptureHostTest, AnEmptyStoredTokenLeavesTheSignInStateAlone) {
    signIn();
    storeToken(QString());
    host->start();
    EXPECT_EQ(auth.deviceToken(), std::optional<QString>(QStringLiteral("token-1")));
}

TEST_F(CaptureHostTest, AtLaunchTheClosedGateStandsTheEnginesDownUntilPermissionsAreReady) {
    storeToken(QStringLiteral("stored"));
    host->start();
    // Both start-up tasks run later, in order.
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(dictate->calls.isEmpty());
    settle([&] { return dictate->calls.contains("armDetector"); });
    // First the reload finds the permissions not ready yet and stands down; then the start-up
    // snapshot finds everything granted, and that change arms both detectors.
    ASSERT_GE(dictate->calls.size(), 2);
    EXPECT_EQ(dictate->calls.first(), "cancel(home)");
    EXPECT_EQ(dictate->calls.last(), "armDetector");
    // The assistant has no take to end: typing needs none of what the gate waits for.
    EXPECT_FALSE(assistant->calls.contains("cancel"));
    EXPECT_TRUE(permissions.ready());
    EXPECT_TRUE(dictate->detector().isRunning());
    EXPECT_TRUE(assistant->detector().isRunning());
    EXPECT_EQ(eventTypes(), (QStringList{"ready", "state", "captureBusy", "state", "captureBusy", "ready"}));
    EXPECT_TRUE(events.front().getBool("signedIn"));
    EXPECT_EQ(events[1].getString("mode"), "dictate");
    EXPECT_EQ(events[3].getString("mode"), "assistant");
}

TEST_F(CaptureHostTest, WithoutPermissionsTheEnginesStayDown) {
    system.setCanListenToEvents(false);
    storeToken(QStringLiteral("stored"));
    host->start();
    settle([&] { return !eventsOfType("ready").empty(); });
    settle();
    EXPECT_FALSE(permissions.ready());
    EXPECT_FALSE(dictate->calls.contains("armDetector"));
    EXPECT_FALSE(dictate->detector().isRunning());
    EXPECT_TRUE(eventsOfType("state").empty());
}

TEST_F(CaptureHostTest, TheGateNeedsAllFiveConditions) {
    struct Case {
        const char* name;
        std::function<void(CaptureHostTest&)> breakIt;
    };
    const std::vector<Case> cases{
        {"updater", [](CaptureHostTest& t) { t.host->setCaptureArmed(false); }},
        {"token", [](CaptureHostTest& t) { t.auth.setDeviceToken(std::nullopt); }},
        {"permissions ready",
         [](CaptureHostTest& t) {
             t.system.setCanCaptureScreen(false);
             run(t.permissions.snapshot());
             t.system.setCanCaptureScreen(true);
         }},
        {"accessibility", [](CaptureHostTest& t) { t.system.setAccessibilityTrusted(false); }},
        {"microphone", [](CaptureHostTest& t) { t.system.setMicrophoneAuthorization(os::MicrophoneAuthorization::denied); }},
    };
    for (const Case& c : cases) {
        signInAndGrant();
        host->setCaptureArmed(true);
        system.setAccessibilityTrusted(true);
        system.setMicrophoneAuthorization(os::MicrophoneAuthorization::authorized);
        run(permissions.snapshot());
        ASSERT_TRUE(host->captureAllowed()) << c.name;
        c.breakIt(*this);
        EXPECT_FALSE(host->captureAllowed()) << c.name;
        host->setCaptureArmed(true);
        settle();
    }
}

// A microphone that goes away ends a take, but a typed session (which needs none) goes on.
TEST_F(CaptureHostTest, LosingTheMicrophoneEndsATakeButNotATypedSession) {
    signInAndGrant();
    for (const char* state : {"typing", "recording"}) {
        SCOPED_TRACE(state);
        system.setMicrophoneAuthorization(os::MicrophoneAuthorization::authorized);
        run(permissions.snapshot());
        ASSERT_TRUE(host->captureAllowed());
        assistant->moveTo(QString::fromLatin1(state));
        assistant->calls.clear();
        system.setMicrophoneAuthorization(os::MicrophoneAuthorization::denied);
        run(permissions.snapshot());
        settle();
        ASSERT_FALSE(host->captureAllowed());
        EXPECT_TRUE(host->typingAllowed());
        EXPECT_EQ(assistant->calls.contains("cancel"), QString::fromLatin1(state) == QLatin1String("recording"));
        assistant->moveTo("idle");
    }
}

// The tray's Dictate and Record meeting without a microphone say so where the capture would
// show, instead of doing nothing; while something else keeps captures off they stay quiet.
TEST_F(CaptureHostTest, TheTraysCaptureRowsSayThatNoMicrophoneIsConnected) {
    struct Case {
        const char* name;
        std::function<void(CaptureHostTest&)> setUp;
        QString dictateCall;
        QString meetingCall;
    };
    const std::vector<Case> cases{
        {"a microphone", [](CaptureHostTest&) {}, QStringLiteral("startFromMenu"), QStringLiteral("startMeeting")},
        {"no microphone",
         [](CaptureHostTest& t) { t.system.setMicrophoneAuthorization(os::MicrophoneAuthorization::denied); },
         QStringLiteral("tellNoMicrophone"), QStringLiteral("tellNoMicrophone")},
        {"no microphone, an update required",
         [](CaptureHostTest& t) {
             t.system.setMicrophoneAuthorization(os::MicrophoneAuthorization::denied);
             t.host->setCaptureArmed(false);
         },
         QString(), QString()},
        {"no microphone, signed out",
         [](CaptureHostTest& t) {
             t.system.setMicrophoneAuthorization(os::MicrophoneAuthorization::denied);
             t.auth.setDeviceToken(std::nullopt);
         },
         QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signInAndGrant();
        host->setCaptureArmed(true);
        system.setMicrophoneAuthorization(os::MicrophoneAuthorization::authorized);
        run(permissions.snapshot());
        settle();
        c.setUp(*this);
        run(permissions.snapshot());
        dictate->calls.clear();
        meeting.calls.clear();
        host->dictateMenu();
        host->meetingMenu();
        EXPECT_EQ(dictate->calls, c.dictateCall.isEmpty() ? QStringList() : QStringList{c.dictateCall});
        EXPECT_EQ(meeting.calls, c.meetingCall.isEmpty() ? QStringList() : QStringList{c.meetingCall});
        host->setCaptureArmed(true);
        settle();
    }
}

// While a shortcut is recorded its keys are the recording's: the engines see the app's own
// recording and start nothing from a gesture.
TEST_F(CaptureHostTest, RecordingAShortcutHoldsTheEnginesStarts) {
    bool recording = false;
    host->setShortcutRecordingProbe([&recording] { return recording; });
    EXPECT_FALSE(dictate->hooks.formRecording());
    recording = true;
    EXPECT_TRUE(dictate->hooks.formRecording());
    EXPECT_TRUE(assistant->hooks.formRecording());
    EXPECT_TRUE(meeting.hooks.formRecording());
    host->setShortcutRecordingProbe(nullptr);
    EXPECT_FALSE(dictate->hooks.formRecording());
}

TEST_F(CaptureHostTest, DisarmingStandsDownButLetsARunningMeetingFinish) {
    signInAndGrant();
    meeting.begin(30);
    dictate->moveTo("listening");
    assistant->moveTo("recording");
    events.clear();
    dictate->calls.clear();

    host->setCaptureArmed(false);
    EXPECT_FALSE(host->updaterAllowsCapture());
    EXPECT_EQ(dictate->state(), "idle");
    EXPECT_EQ(assistant->state(), "idle");
    EXPECT_FALSE(dictate->detector().isRunning());
    EXPECT_FALSE(assistant->detector().isRunning());
    // The meeting keeps recording and its files stay.
    EXPECT_TRUE(meeting.isActive());
    EXPECT_FALSE(meeting.filesDeleted);
    EXPECT_FALSE(meeting.calls.contains("cancelMeeting"));
    // Every state change brings its own busy event; disarming adds exactly one more, last.
    const auto busy = eventsOfType("captureBusy");
    EXPECT_EQ(busy.size(), eventsOfType("state").size() + 1);
    const EncodableMap& last = events.back();
    EXPECT_EQ(last.getString("type"), "captureBusy");
    EXPECT_EQ(last, (EncodableMap{{"busy", true}, {"dictate", "idle"}, {"assistant", "idle"}, {"meeting", true}, {"type", "captureBusy"}}));

    // New captures stay blocked; the running meeting can still be finished.
    host->meetingMenu();
    host->dictateMenu();
    EXPECT_FALSE(dictate->calls.contains("startFromMenu"));
    host->finishMeetingMenu();
    EXPECT_FALSE(meeting.isActive());
    EXPECT_FALSE(meeting.filesDeleted);

    // Arming again re-arms from a task.
    events.clear();
    host->setCaptureArmed(true);
    EXPECT_TRUE(eventsOfType("ready").empty());
    settle([&] { return !eventsOfType("ready").empty(); });
    EXPECT_TRUE(dictate->detector().isRunning());
}

TEST_F(CaptureHostTest, IdleEnginesDisarmWithOneBusyEvent) {
    signInAndGrant();
    events.clear();
    host->setCaptureArmed(false);
    EXPECT_EQ(eventTypes(), QStringList{"captureBusy"});
    EXPECT_FALSE(events.front().getBool("busy", true));
}

TEST_F(CaptureHostTest, UpdaterPhasesShowTheirMenuRow) {
    signInAndGrant();
    host->start();
    struct Case {
        QString phase;
        QString row;
    };
    for (const Case& c : std::vector<Case>{{"mandatory", "Update required…"},
                                           {"blockedSupport", "Update required…"},
                                           {"available", "Update available…"},
                                           {"failed", ""},
                                           {"idle", ""}}) {
        host->applyUpdaterState(c.phase, QStringLiteral("2.0.0"), c.phase == "mandatory");
        EXPECT_EQ(host->updaterPhase(), c.phase);
        EXPECT_TRUE(host->updaterAllowsCapture()) << "the phase alone never disarms";
        const QStringList titles = menuTitles();
        const bool hasRequired = titles.contains("Update required…");
        const bool hasAvailable = titles.contains("Update available…");
        EXPECT_EQ(hasRequired, c.row == "Update required…") << c.phase.toStdString();
        EXPECT_EQ(hasAvailable, c.row == "Update available…") << c.phase.toStdString();
        if (!c.row.isEmpty()) {
            const int at = static_cast<int>(titles.indexOf(c.row));
            EXPECT_EQ(titles.value(at + 1), "---");
            EXPECT_LT(at, titles.indexOf("Dictate · CLEAN"));
        }
    }
}

TEST_F(CaptureHostTest, ForwardSendsAStateEventAndSetsTheStatusLine) {
    host->forward(EncodableMap{{"type", "other"}, {"state", "typing"}});
    ASSERT_EQ(eventTypes(), (QStringList{"state", "captureBusy"}));
    EXPECT_EQ(events[0], (EncodableMap{{"type", "state"}, {"state", "typing"}}));
    EXPECT_EQ(host->lastNote(), "capture · typing");

    host->forward(EncodableMap{{"mode", "dictate"}, {"state", 3}});
    EXPECT_EQ(host->lastNote(), "dictate · ");
}

TEST_F(CaptureHostTest, NotesReachTheUiLayerTheTrayAndTheLog) {
    host->start();
    host->note(QStringLiteral("Hello there"));
    EXPECT_EQ(events.back(), (EncodableMap{{"type", "note"}, {"message", "Hello there"}}));
    EXPECT_EQ(host->lastNote(), "Hello there");
    EXPECT_TRUE(menuTitles().contains("Hello there"));
    host->note(QStringLiteral("one"));
    EXPECT_TRUE(logText().contains("TamvoCapture I host note message=\"one\"\n"));
}

// Runs `task` to its end while the virtual clock moves on in small steps.
void runAdvancing(VirtualClock& clock, QCoro::Task<void> task) {
    bool done = false;
    auto watched = [](QCoro::Task<void> inner, bool* finished) -> QCoro::Task<void> {
        co_await std::move(inner);
        *finished = true;
    }(std::move(task), &done);
    for (int step = 0; step < 500 && !done; ++step) {
        clock.advance(std::chrono::milliseconds(10));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(done);
}

TEST_F(CaptureHostTest, PastingTrimsConfirmsAndReportsTheClipboardFallback) {
    // An editor in front whose focused field takes whatever Command-V pastes.
    const os::RunningApplication editor{31, QStringLiteral("org.example.editor"), QStringLiteral("Editor")};
    workspace.addApplication(editor);
    workspace.bringToFront(editor.pid);
    const os::AxElement field = accessibility.addTextField(accessibility.addApplication(editor.pid), QStringLiteral("Note: "), {6, 0});
    accessibility.setFocused(field);
    bool editorPastes = true;
    eventTap.setPostHook([&](const os::FakeEventTap::PostedKeyStroke& key) {
        if (editorPastes && key.keyCode == TextSelectionManager::pasteKeyCode && key.flags == os::EventFlags::command)
            accessibility.setAttribute(field, QStringLiteral("AXSelectedText"), pasteboard.string().value_or(QString()));
    });
    selection.setSource(editor);
    pasteboard.simulateExternalCopy(QStringLiteral("user clip"));
    events.clear();

    run(host->pasteText(QStringLiteral("  \n\t ")));
    EXPECT_TRUE(pasteboard.writes().isEmpty());
    EXPECT_TRUE(eventTap.posts().isEmpty());
    EXPECT_TRUE(events.empty());

    runAdvancing(clock, host->pasteText(QStringLiteral("  hi there\n")));
    EXPECT_EQ(accessibility.attribute(field, QStringLiteral("AXValue")).as<QString>(), QStringLiteral("Note: hi there"));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("user clip"));
    EXPECT_TRUE(eventsOfType("note").empty());

    editorPastes = false;
    runAdvancing(clock, host->pasteText(QStringLiteral("again")));
    ASSERT_EQ(eventsOfType("note").size(), 1u);
    EXPECT_EQ(eventsOfType("note").front().getString("message"), "Couldn't paste — text is on the clipboard");
    EXPECT_EQ(pasteboard.string(), QStringLiteral("again"));
}

TEST_F(CaptureHostTest, PresetsFollowThePushAndSignOutEmptiesThem) {
    signInAndGrant();
    const std::vector<CapturePreset> pushed{{"p1", "One", "ONE", "paste", 1}, {"p2", "Two", "TWO", "paste", 2}};
    using Known = DictateControl::AccountPresets;
    EXPECT_EQ(dictate->accountPresets(), Known::loading) << "nothing pushed yet";
    host->applyPresets("p1", pushed);
    EXPECT_EQ(dictate->presets(), pushed);
    EXPECT_EQ(dictate->homePresetId(), "p1");
    EXPECT_TRUE(dictate->calls.contains("recover"));
    EXPECT_EQ(dictate->accountPresets(), Known::some);

    // An empty id keeps the home preset, an empty list the current presets; the account has none.
    host->applyPresets("", {});
    EXPECT_EQ(dictate->homePresetId(), "p1");
    EXPECT_EQ(dictate->presets(), pushed);
    EXPECT_EQ(dictate->accountPresets(), Known::none);

    host->applyPresets("p2", pushed);
    run(host->reloadPrefsAndArm());
    EXPECT_EQ(dictate->presets(), pushed);
    EXPECT_EQ(dictate->homePresetId(), "p2");

    EXPECT_EQ(dictate->accountPresets(), Known::some);
    auth.setDeviceToken(std::nullopt);
    run(host->handleAuthChange(false));
    EXPECT_EQ(dictate->accountPresets(), Known::loading) << "another account's presets are not known yet";
    EXPECT_TRUE(host->syncedPresets().empty());
    EXPECT_EQ(host->syncedActiveId(), "");
    EXPECT_EQ(dictate->presets(), CapturePreset::builtIns());
    EXPECT_EQ(eventsOfType("ready").back().getBool("signedIn", true), false);
}

TEST_F(CaptureHostTest, AnUnchangedSignInStateIsNotActedOnTwice) {
    signIn();
    run(permissions.snapshot());
    const auto readies = eventsOfType("ready").size();
    ASSERT_EQ(readies, 1u);
    run(host->handleAuthChange(true));
    EXPECT_EQ(eventsOfType("ready").size(), readies);
    auth.setDeviceToken(std::nullopt);
    run(host->handleAuthChange(false));
    EXPECT_EQ(eventsOfType("ready").size(), readies + 1);
    EXPECT_EQ(host->lastSignedIn(), std::optional<bool>(false));
}

TEST_F(CaptureHostTest, SignOutClearsTheReminders) {
    signInAndGrant();
    reminders.start();
    reminders.apply({EncodableMap{{"id", "r1"}, {"message", "m"}, {"remindAt", "2030-01-01T00:00:00Z"}, {"status", "open"}}});
    settle([&] { return reminders.isIdle() && !center.pending().empty(); });
    ASSERT_FALSE(center.pending().empty());
    auth.setDeviceToken(std::nullopt);
    run(host->handleAuthChange(false));
    EXPECT_TRUE(center.pending().empty());
}

TEST_F(CaptureHostTest, HotkeysRearmThroughTheStoresChangeCallbackAndAgain) {
    host->start();
    signInAndGrant();
    dictate->calls.clear();
    host->applyHotkeys(EncodableMap{{"dictateGesture", "control"}});
    EXPECT_EQ(dictate->calls.count("recover"), 2);
    EXPECT_EQ(dictate->detector().primaryModifier(), VoiceGestureModifier::control);

    host->applyGestures(std::nullopt, QStringLiteral("option"));
    EXPECT_EQ(hotkeys.assistantGesture(), VoiceGestureModifier::option);
    EXPECT_EQ(assistant->detector().primaryModifier(), VoiceGestureModifier::option);
    EXPECT_EQ(hotkeys.dictateGesture(), VoiceGestureModifier::control);
}

TEST_F(CaptureHostTest, MacrosReplaceTheStoredList) {
    host->applyMacros({{"m1", "Shorter", "Make it shorter"}, {"m2", "Empty", ""}});
    ASSERT_EQ(macros.macros().size(), 2u);
    const auto stored = defaults.arrayValue(RewriteMacroStore::defaultsKey);
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 2u);
    RewriteMacroStore reread(defaults);
    EXPECT_EQ(reread.macros(), macros.macros());
}

TEST_F(CaptureHostTest, WakeRecoversAfterASettleOnlyWhileTheGateHolds) {
    host->start();
    signInAndGrant();
    dictate->calls.clear();
    assistant->calls.clear();
    const std::size_t continuousSleeps = clock.continuousSleepCount();
    workspace.simulateWake();
    settle();
    EXPECT_EQ(clock.continuousSleepCount(), continuousSleeps + 1) << "the settle counts time asleep too";
    EXPECT_FALSE(dictate->calls.contains("recover"));
    clock.advance(std::chrono::milliseconds(399));
    settle();
    EXPECT_FALSE(dictate->calls.contains("recover"));
    clock.advance(std::chrono::milliseconds(1));
    settle([&] { return dictate->calls.contains("recover"); });
    EXPECT_EQ(dictate->calls, QStringList{"recover"});
    EXPECT_EQ(assistant->calls, QStringList{"recover"});

    // The notification service went away during the sleep: the wake asks it again.
    ASSERT_TRUE(reminders.notificationsReady());
    center.setSettings({os::NotificationAuthorization::notDetermined, false});
    workspace.simulateWake();
    settle();
    clock.advance(std::chrono::milliseconds(400));
    settle([&] { return !reminders.notificationsReady(); });
    EXPECT_FALSE(reminders.notificationsReady()) << "the wake asked the notification service again";

    dictate->calls.clear();
    auth.setDeviceToken(std::nullopt);
    workspace.simulateWake();
    clock.advance(std::chrono::seconds(1));
    settle();
    EXPECT_TRUE(dictate->calls.isEmpty());
}

TEST_F(CaptureHostTest, OnlyActivatingThisAppRecovers) {
    host->start();
    signInAndGrant();
    dictate->calls.clear();
    workspace.addApplication({77, QStringLiteral("org.other.editor"), QStringLiteral("Editor")});
    workspace.bringToFront(77);
    settle();
    EXPECT_TRUE(dictate->calls.isEmpty());

    const auto menus = statusItem.menuHistory().size();
    workspace.addApplication(workspace.currentApplication());
    workspace.bringToFront(workspace.currentApplication().pid);
    settle([&] { return dictate->calls.contains("recover"); });
    EXPECT_EQ(dictate->calls, QStringList{"recover"});
    EXPECT_GT(statusItem.menuHistory().size(), menus);
}

TEST_F(CaptureHostTest, BusyCountsEveryEngine) {
    EXPECT_FALSE(host->captureBusySnapshot().getBool("busy", true));
    dictate->moveTo("transcribing");
    EXPECT_TRUE(host->captureBusySnapshot().getBool("busy"));
    EXPECT_EQ(host->captureBusySnapshot().getString("dictate"), "transcribing");
    dictate->moveTo("idle");
    meeting.begin(1);
    EXPECT_TRUE(host->captureBusySnapshot().getBool("meeting"));
    meeting.finishMeeting();
    bool forming = true;
    host->setFormRecordingProbe([&] { return forming; });
    EXPECT_TRUE(host->captureBusySnapshot().getBool("busy"));
    forming = false;
    EXPECT_FALSE(host->captureBusySnapshot().getBool("busy", true));
}

}  // namespace
}  // namespace tamvo::test

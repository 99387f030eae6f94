#include "capture_fixture.h"

#include "capture_log.h"
#include "capture_plugin.h"
#include "desk_chrome.h"
#include "product_bridge.h"
#include "capture/meeting_engine.h"

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "support/test_env.h"

#include <QFile>

namespace tamvo::test {
namespace test_capture_plugin {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

class CapturePluginTest : public CaptureFixture {
protected:
    CapturePluginTest() {
        ProductBridge::resetForTesting();
        plugin.registerWith(*engine.registrarForPlugin(QStringLiteral("CapturePlugin")));
    }
    ~CapturePluginTest() override { ProductBridge::resetForTesting(); }

    EncodableValue call(const QString& method, EncodableValue arguments = {}) {
        return run(capture.invokeMethod(method, std::move(arguments)));
    }
    // The error code and message of a call that must fail.
    std::pair<QString, QString> failure(const QString& method, EncodableValue arguments = {}) {
        try {
            call(method, std::move(arguments));
        } catch (const uiengine::PlatformException& error) {
            EXPECT_TRUE(error.details.isNull());
            return {error.code, error.message.value_or(QString())};
        }
        ADD_FAILURE() << method.toStdString() << " did not fail";
        return {};
    }
    void listen() {
        uiengine::EventChannel(engine.uiMessenger(), CapturePlugin::eventsChannel)
            .listen({[this](const EncodableValue& event) { received.push_back(event.toMap()); }, nullptr, nullptr});
        settle([&] { return plugin.hasListener(); });
    }

    static qsizetype cancelResets() {
        CaptureLog::waitUntilWritten();
        QFile log(CaptureLog::filePath());
        return log.open(QIODevice::ReadOnly) ? log.readAll().count("TamvoCapture I recorder hard-reset reason=cancel") : 0;
    }

    uiengine::Engine engine{QStringLiteral("tamvo.desk")};
    MeetingDefaultsSettings meetingDefaults{defaults};
    // Every form recorder made and its microphone; valid only while the plug-in keeps it.
    VoiceRecorder* formRecorder = nullptr;
    os::FakeAudioInput* formMicrophone = nullptr;
    int formRecordersMade = 0;
    // How many "cancel" resets the log held when each form recorder was destroyed.
    std::vector<qsizetype> cancelResetsAtDestruction;
    // Starts the next form recorder's microphone refuses (the recorder retries once).
    int nextStartFailures = 0;
    CapturePlugin plugin{CapturePlugin::Services{*host, auth, permissions, drag, system, reminders, hotkeys, meetingDefaults,
                                                 macros, [this] {
                                                     auto input = std::make_unique<os::FakeAudioInput>();
                                                     input->failStarts(nextStartFailures);
                                                     formMicrophone = input.get();
                                                     auto made = std::make_unique<VoiceRecorder>(std::move(input), system);
                                                     formRecorder = made.get();
                                                     ++formRecordersMade;
                                                     QObject::connect(made.get(), &QObject::destroyed, [this] {
                                                         cancelResetsAtDestruction.push_back(cancelResets());
                                                     });
                                                     return made;
                                                 }}};
    uiengine::MethodChannel capture{engine.uiMessenger(), CapturePlugin::captureChannel};
    uiengine::MethodChannel progress{engine.uiMessenger(), CapturePlugin::progressChannel};
    std::vector<EncodableMap> received;
};

TEST_F(CapturePluginTest, MethodsAnswerWithTheirDefaults) {
    host->start();
    signInAndGrant();
    EXPECT_EQ(call("start"), EncodableValue(EncodableMap{{"ok", true}}));
    EXPECT_TRUE(call("productReady").isNull());
    EXPECT_TRUE(ProductBridge::isReady());
    EXPECT_EQ(call("requestMicrophone"), EncodableValue(EncodableMap{{"granted", true}}));
    system.setMicrophoneAuthorization(os::MicrophoneAuthorization::notDetermined);
    EXPECT_EQ(call("requestMicrophone"), EncodableValue(EncodableMap{{"granted", false}}));
    EXPECT_EQ(system.microphonePromptCount(), 0);
    system.setMicrophoneAuthorization(os::MicrophoneAuthorization::authorized);
    EXPECT_EQ(call("requestNotifications"), EncodableValue(EncodableMap{{"granted", true}}));
    EXPECT_EQ(call("hotkeysSnapshot"), EncodableValue(hotkeys.snapshot()));
    EXPECT_EQ(call("captureBusy"), EncodableValue(EncodableMap{{"busy", false}, {"dictate", "idle"}, {"assistant", "idle"}, {"meeting", false}}));

    const EncodableValue snapshot = call("permissions");
    EXPECT_TRUE(snapshot.toMap().getMap("permissions").getBool("microphone"));
    EXPECT_TRUE(call("requestPermission").toMap().contains(QStringLiteral("resumeSetup")));

    // Missing arguments are never an error.
    host->setCaptureArmed(false);
    EXPECT_TRUE(call("setCaptureArmed").isNull());
    EXPECT_TRUE(host->updaterAllowsCapture());
    host->applyUpdaterState("mandatory", std::nullopt, true);
    EXPECT_TRUE(call("updaterState", 42).isNull());
    EXPECT_EQ(host->updaterPhase(), "idle");
    EXPECT_TRUE(call("updaterState", EncodableMap{{"phase", "available"}, {"version", 3}}).isNull());
    EXPECT_EQ(host->updaterPhase(), "available");
    EXPECT_TRUE(call("applyMacros", EncodableMap{{"macros", "nope"}}).isNull());
    EXPECT_TRUE(macros.macros().empty());
    EXPECT_EQ(call("macrosSnapshot"), EncodableValue(EncodableMap{{"macros", EncodableList{}}}));
    EXPECT_TRUE(call("pasteText").isNull());
    EXPECT_TRUE(pasteboard.writes().isEmpty());
    EXPECT_TRUE(call("startBindingAction").isNull());

    // Calls that drive the engines.
    dictate->calls.clear();
    assistant->calls.clear();
    EXPECT_TRUE(call("startDictate").isNull());
    EXPECT_TRUE(call("startAssistant").isNull());
    EXPECT_TRUE(call("startMeeting").isNull());
    EXPECT_TRUE(meeting.isActive());
    EXPECT_TRUE(call("cancel").isNull());
    EXPECT_EQ(dictate->calls, (QStringList{"startFromMenu", "cancel(home)"}));
    EXPECT_EQ(assistant->calls, (QStringList{"handleDoubleTap", "cancel"}));
    EXPECT_EQ(meeting.calls, (QStringList{"startMeeting", "cancelFromUser"}));
    EXPECT_TRUE(call("startBindingAction", EncodableMap{{"kind", "preset"}, {"arg", "local-raw"}}).isNull());
    EXPECT_TRUE(dictate->calls.contains("startDictate:local-raw"));
    events.clear();
    EXPECT_TRUE(call("reload").isNull());
    // With no source application to paste into, the trimmed text is left on the clipboard.
    EXPECT_TRUE(call("pasteText", EncodableMap{{"text", " hi "}}).isNull());
    EXPECT_EQ(pasteboard.string(), QStringLiteral("hi"));
    EXPECT_EQ(host->lastNote(), "Couldn't paste — text is on the clipboard");

    EXPECT_TRUE(call("openDesk").isNull());
    EXPECT_TRUE(DeskChrome::wantsDesk());
    EXPECT_TRUE(call("hideDesk").isNull());
    EXPECT_FALSE(DeskChrome::wantsDesk());
}

TEST_F(CapturePluginTest, SettingsReachTheirStores) {
    host->start();
    signInAndGrant();
    call("applyPresets", EncodableMap{{"activeId", "b"},
                                      {"presets", EncodableList{EncodableMap{{"id", ""}, {"name", "Empty"}},
                                                                EncodableMap{{"id", "a"}, {"name", "A"}, {"shortLabel", "AA"}, {"slot", 1}},
                                                                EncodableMap{{"name", "No id"}},
                                                                EncodableMap{{"id", "b"}, {"name", "B"}, {"intent", "compose"}, {"slot", 2.0}}}}});
    const std::vector<CapturePreset> expected{{"a", "A", "AA", "paste", 1}, {"b", "B", "", "compose", 2}};
    EXPECT_EQ(host->syncedPresets(), expected);
    EXPECT_EQ(dictate->homePresetId(), "b");
    // One element that is not a map voids the whole list.
    call("applyPresets", EncodableMap{{"presets", EncodableList{EncodableMap{{"id", "z"}}, 3}}});
    EXPECT_TRUE(host->syncedPresets().empty());

    call("applyMacros", EncodableMap{{"macros", EncodableList{EncodableMap{{"id", "m"}, {"name", ""}},
                                                              EncodableMap{{"id", 4}, {"name", "bad"}},
                                                              EncodableMap{{"id", "n"}, {"name", "N"}, {"instruction", "Do"}}}}});
    EXPECT_EQ(macros.macros(), (std::vector<RewriteMacro>{{"m", "", ""}, {"n", "N", "Do"}}));
    EXPECT_EQ(call("macrosSnapshot"),
              EncodableValue(EncodableMap{{"macros", EncodableList{EncodableMap{{"id", "m"}, {"name", ""}, {"instruction", ""}},
                                                                   EncodableMap{{"id", "n"}, {"name", "N"}, {"instruction", "Do"}}}}}));
    // A list holding anything but text-keyed maps counts as no list: every macro goes.
    EncodableMap numberKeyed{{"id", "o"}, {"name", "O"}};
    numberKeyed.set(EncodableValue(7), EncodableValue("seven"));
    call("applyMacros", EncodableMap{{"macros", EncodableList{EncodableMap{{"id", "k"}, {"name", "K"}}, numberKeyed}}});
    EXPECT_TRUE(macros.macros().empty());
    call("applyMacros", EncodableMap{{"macros", EncodableList{EncodableMap{{"id", "k"}, {"name", "K"}}}}});
    call("applyMacros", EncodableMap{{"macros", EncodableList{EncodableMap{{"id", "k"}, {"name", "K"}}, 3}}});
    EXPECT_TRUE(macros.macros().empty());
    EXPECT_EQ(defaults.arrayValue(RewriteMacroStore::defaultsKey), std::optional<os::StoredValue::Array>(os::StoredValue::Array{}));

    call("applyHotkeys", EncodableMap{{"rewriteEnabled", false}});
    EXPECT_FALSE(hotkeys.rewriteEnabled());
    call("applyGestures", EncodableMap{{"dictate", "command"}, {"assistant", 5}});
    EXPECT_EQ(hotkeys.dictateGesture(), VoiceGestureModifier::command);

    call("applyMeetingDefaults", EncodableMap{{"meetingType", "standup"}, {"summaryLanguage", ""}, {"summaryInstructions", ""},
                                              {"spokenLanguageHint", 3}});
    EXPECT_EQ(meetingDefaults.meetingType(), "standup");
    EXPECT_EQ(meetingDefaults.summaryLanguage(), "same_as_meeting");
    EXPECT_EQ(MeetingDefaultsSettings(defaults).meetingType(), "standup");
    call("applyMeetingDefaults", EncodableMap{{"meetingType", ""}, {"summaryInstructions", "Bullets"}});
    EXPECT_EQ(meetingDefaults.meetingType(), "standup");
    EXPECT_EQ(meetingDefaults.summaryInstructions(), "Bullets");

    reminders.start();
    call("applyReminders", EncodableMap{{"reminders", EncodableList{EncodableMap{{"id", "r"}, {"message", "m"},
                                                                                 {"remindAt", "2031-01-01T00:00:00Z"},
                                                                                 {"status", "open"}}}}});
    settle([&] { return !center.pending().empty(); });
    EXPECT_EQ(center.pending().size(), 1u);
}

TEST_F(CapturePluginTest, FormRecordingKeepsOneRecorderAtATime) {
    // Signed out: no recorder is left behind.
    EXPECT_EQ(failure("startFormRecording"), (std::pair<QString, QString>{"microphone", "Microphone access is required."}));
    EXPECT_FALSE(plugin.isFormRecording());
    EXPECT_EQ(failure("stopFormRecording"), (std::pair<QString, QString>{"microphone", "Not currently recording."}));
    EXPECT_TRUE(call("cancelFormRecording").isNull());

    signIn();
    EXPECT_TRUE(call("startFormRecording").isNull());
    EXPECT_TRUE(plugin.isFormRecording());
    EXPECT_TRUE(host->captureBusySnapshot().getBool("busy"));
    EXPECT_EQ(failure("startFormRecording"), (std::pair<QString, QString>{"busy", "Finish the current recording first."}));
    ASSERT_NE(formRecorder, nullptr);
    EXPECT_TRUE(formRecorder->isRecording());
    // One second of speech at 48 kHz becomes a one-second 16 kHz WAV.
    ASSERT_TRUE(formMicrophone->feedTone(440, 0.5f, 48000));
    const EncodableValue wav = call("stopFormRecording");
    ASSERT_TRUE(wav.isBytes());
    EXPECT_EQ(wav.toBytes().size(), 44 + 32000);
    EXPECT_TRUE(wav.toBytes().startsWith("RIFF"));
    EXPECT_FALSE(plugin.isFormRecording());

    // A busy engine blocks it before any recorder is made.
    dictate->moveTo("listening");
    const int made = formRecordersMade;
    EXPECT_EQ(failure("startFormRecording").first, "busy");
    EXPECT_EQ(formRecordersMade, made);
    dictate->moveTo("idle");

    // The microphone refuses the start and the retry on a fresh connection: its own reason shows.
    nextStartFailures = 2;
    EXPECT_EQ(failure("startFormRecording"), (std::pair<QString, QString>{"microphone", os::AudioInputError{}.description()}));
    EXPECT_FALSE(plugin.isFormRecording());
    nextStartFailures = 0;

    // Stopped before any audio arrived.
    EXPECT_TRUE(call("startFormRecording").isNull());
    EXPECT_EQ(failure("stopFormRecording"),
              (std::pair<QString, QString>{"microphone", "No audio was captured. Try speaking a little longer."}));
    EXPECT_FALSE(plugin.isFormRecording());

    EXPECT_TRUE(call("startFormRecording").isNull());
    const qsizetype resetsBefore = cancelResets();
    const auto destroyedBefore = cancelResetsAtDestruction.size();
    EXPECT_TRUE(call("cancelFormRecording").isNull());
    // Cancelling resets the running recorder and then destroys it.
    ASSERT_EQ(cancelResetsAtDestruction.size(), destroyedBefore + 1);
    EXPECT_EQ(cancelResetsAtDestruction.back(), resetsBefore + 1);
    EXPECT_FALSE(plugin.isFormRecording());
}

TEST_F(CapturePluginTest, ErrorsCarryTheirCodes) {
    EXPECT_EQ(failure("dragPermissionApp"),
              (std::pair<QString, QString>{"drag", "Drag the Tamvo icon while holding the mouse button."}));
    signIn();
    EXPECT_EQ(failure("dragPermissionApp").first, "drag");
    installer.fail(os::FakeAppInstaller::Call::relaunch, os::InstallerError{QStringLiteral("relaunch"), QStringLiteral("Cannot start again")});
    EXPECT_EQ(failure("restartAfterPermissions"), (std::pair<QString, QString>{"restart", "Cannot start again"}));
}

TEST_F(CapturePluginTest, UnknownMethodsAreNotImplementedOnBothChannels) {
    EXPECT_THROW(call("Start"), uiengine::MethodNotImplementedException);
    EXPECT_THROW(call("nothing"), uiengine::MethodNotImplementedException);
    EXPECT_THROW(run(progress.invokeMethod(QStringLiteral("events"))), uiengine::MethodNotImplementedException);
}

TEST_F(CapturePluginTest, ProgressFramesAreAnsweredAtOnceAndAppliedInOrder) {
    EXPECT_TRUE(run(progress.invokeMethod(QStringLiteral("event"), EncodableMap{{"type", "run"}, {"runId", "r1"}})).isNull());
    EXPECT_TRUE(run(progress.invokeMethod(QStringLiteral("event"), QStringLiteral("not a map"))).isNull());
    settle([&] { return assistant->frames.size() == 2; });
    ASSERT_EQ(assistant->frames.size(), 2u);
    EXPECT_EQ(assistant->frames[0], (EncodableMap{{"type", "run"}, {"runId", "r1"}}));
    EXPECT_EQ(assistant->frames[1], EncodableMap{});
}

TEST_F(CapturePluginTest, EventsGoOutOnlyWhileTheUiLayerListens) {
    // The fixture's own recorder was replaced by the plug-in's hook once its task ran.
    settle();
    host->note(QStringLiteral("before anyone listens"));
    listen();
    host->note(QStringLiteral("heard"));
    host->emitCaptureBusy();
    settle([&] { return received.size() == 2; });
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], (EncodableMap{{"type", "note"}, {"message", "heard"}}));
    EXPECT_EQ(received[1].getString("type"), "captureBusy");

    uiengine::EventChannel(engine.uiMessenger(), CapturePlugin::eventsChannel).cancel();
    settle([&] { return !plugin.hasListener(); });
    host->note(QStringLiteral("after cancel"));
    settle();
    EXPECT_EQ(received.size(), 2u);
}

TEST_F(CapturePluginTest, TheEventHookIsInstalledByALaterTask) {
    uiengine::Engine other(QStringLiteral("other"));
    events.clear();
    CapturePlugin second{CapturePlugin::Services{*host, auth, permissions, drag, system, reminders, hotkeys, meetingDefaults,
                                                 macros, [this] {
                                                     return std::make_unique<VoiceRecorder>(
                                                         std::make_unique<os::FakeAudioInput>(), system);
                                                 }}};
    host->onEvent = [this](const EncodableMap& event) { events.push_back(event); };
    second.attach(other.nativeMessenger());
    host->note(QStringLiteral("still the old hook"));
    EXPECT_EQ(events.size(), 1u);
    settle();
    host->note(QStringLiteral("now the plug-in's"));
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(CapturePluginTest, AwaitingMethodsMayAnswerOutOfOrder) {
    signInAndGrant();
    SleepCanceller hold;
    assistant->holdDoubleTap = hold;
    std::vector<QString> answers;
    capture.invokeMethod(QStringLiteral("startAssistant"), {},
                         [&](const uiengine::MethodResponse&, bool) { answers.push_back("startAssistant"); });
    capture.invokeMethod(QStringLiteral("captureBusy"), {},
                         [&](const uiengine::MethodResponse&, bool) { answers.push_back("captureBusy"); });
    settle([&] { return answers.size() == 1; });
    EXPECT_EQ(answers, std::vector<QString>{"captureBusy"});
    hold.cancel();
    settle([&] { return answers.size() == 2; });
    EXPECT_EQ(answers, (std::vector<QString>{"captureBusy", "startAssistant"}));
}

}  // namespace
}  // namespace tamvo::test

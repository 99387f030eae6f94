#include "native/app_audio_recorder.h"
#include "native/capture_channel.h"
#include "support/test_env.h"
#include "ui_channel_fixture.h"

#include <gtest/gtest.h>

namespace test_capture_channel {

using tamvo::AppAudioRecorder;
using tamvo::CaptureChannel;
using tamvo::ChannelTypeError;
using tamvo::test::FakeMethodEnd;
using tamvo::test::run;
using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodCall;
using uiengine::MethodResult;

const QString kCapture = QStringLiteral("com.tamvo.desktop/capture");

class CaptureChannelTest : public tamvo::test::UiChannelTest {
protected:
    FakeMethodEnd capture{native(), kCapture};

    void failWith(const QString& code) {
        capture.answer([code](const MethodCall&, MethodResult result) { result.error(code, QStringLiteral("native says no")); });
    }
};

struct SendCase {
    const char* name;
    std::function<QCoro::Task<void>()> operation;
    QString method;
    EncodableValue arguments;
};

QCoro::Task<void> discard(QCoro::Task<EncodableMap> task) { co_await std::move(task); }
QCoro::Task<void> discard(QCoro::Task<EncodableValue> task) { co_await std::move(task); }
QCoro::Task<void> discard(QCoro::Task<EncodableList> task) { co_await std::move(task); }
QCoro::Task<void> discard(QCoro::Task<std::optional<QByteArray>> task) { co_await std::move(task); }

std::vector<SendCase> sendCases() {
    const EncodableList presets{EncodableMap{{QStringLiteral("id"), QStringLiteral("p1")},
                                             {QStringLiteral("name"), QStringLiteral("Raw")},
                                             {QStringLiteral("shortLabel"), QStringLiteral("RAW")},
                                             {QStringLiteral("intent"), QStringLiteral("paste")},
                                             {QStringLiteral("slot"), EncodableValue()}}};
    const EncodableList macros{EncodableMap{{QStringLiteral("id"), QStringLiteral("m1")},
                                            {QStringLiteral("name"), QStringLiteral("Tidy")},
                                            {QStringLiteral("instruction"), QStringLiteral("Tidy it")}}};
    const EncodableList reminders{EncodableMap{{QStringLiteral("id"), QStringLiteral("r1")},
                                               {QStringLiteral("message"), QStringLiteral("Call")},
                                               {QStringLiteral("remindAt"), QStringLiteral("2026-01-01T10:00:00Z")},
                                               {QStringLiteral("status"), QStringLiteral("open")},
                                               {QStringLiteral("notifiedAt"), EncodableValue()}}};
    const EncodableMap defaults{{QStringLiteral("meetingType"), QStringLiteral("general")},
                                {QStringLiteral("summaryLanguage"), QStringLiteral("same_as_meeting")},
                                {QStringLiteral("summaryInstructions"), QString()},
                                {QStringLiteral("spokenLanguageHint"), QStringLiteral("en")}};
    const EncodableValue none;
    return {
        {"productReady", [] { return CaptureChannel::productReady(); }, QStringLiteral("productReady"), none},
        {"start", [] { return CaptureChannel::start(); }, QStringLiteral("start"), none},
        {"permissions", [] { return discard(CaptureChannel::permissions()); }, QStringLiteral("permissions"), none},
        {"requestPermission", [] { return discard(CaptureChannel::requestPermission(QStringLiteral("microphone"))); },
         QStringLiteral("requestPermission"), EncodableMap{{QStringLiteral("permission"), QStringLiteral("microphone")}}},
        {"dragPermissionApp", [] { return CaptureChannel::dragPermissionApp(); }, QStringLiteral("dragPermissionApp"), none},
        {"restartAfterPermissions", [] { return CaptureChannel::restartAfterPermissions(); },
         QStringLiteral("restartAfterPermissions"), none},
        {"openDesk", [] { return CaptureChannel::openDesk(); }, QStringLiteral("openDesk"), none},
        {"startAssistant", [] { return CaptureChannel::startAssistant(); }, QStringLiteral("startAssistant"), none},
        {"cancel", [] { return CaptureChannel::cancel(); }, QStringLiteral("cancel"), none},
        {"pasteText", [] { return CaptureChannel::pasteText(QStringLiteral("Hello there")); }, QStringLiteral("pasteText"),
         EncodableMap{{QStringLiteral("text"), QStringLiteral("Hello there")}}},
        {"applyGestures both", [] { return CaptureChannel::applyGestures(QStringLiteral("command"), QStringLiteral("option")); },
         QStringLiteral("applyGestures"),
         EncodableMap{{QStringLiteral("dictate"), QStringLiteral("option")}, {QStringLiteral("assistant"), QStringLiteral("command")}}},
        {"applyGestures none", [] { return CaptureChannel::applyGestures(std::nullopt, std::nullopt); },
         QStringLiteral("applyGestures"),
         EncodableMap{{QStringLiteral("dictate"), EncodableValue()}, {QStringLiteral("assistant"), EncodableValue()}}},
        {"applyPresets", [presets] { return CaptureChannel::applyPresets(QStringLiteral("p1"), presets); },
         QStringLiteral("applyPresets"), EncodableMap{{QStringLiteral("activeId"), QStringLiteral("p1")}, {QStringLiteral("presets"), presets}}},
        {"applyMacros", [macros] { return CaptureChannel::applyMacros(macros); }, QStringLiteral("applyMacros"),
         EncodableMap{{QStringLiteral("macros"), macros}}},
        {"applyReminders", [reminders] { return CaptureChannel::applyReminders(reminders); }, QStringLiteral("applyReminders"),
         EncodableMap{{QStringLiteral("reminders"), reminders}}},
        {"applyMeetingDefaults", [defaults] { return CaptureChannel::applyMeetingDefaults(defaults); },
         QStringLiteral("applyMeetingDefaults"), defaults},
        {"hotkeysSnapshot", [] { return discard(CaptureChannel::hotkeysSnapshot()); }, QStringLiteral("hotkeysSnapshot"), none},
        {"macrosSnapshot", [] { return discard(CaptureChannel::macrosSnapshot()); }, QStringLiteral("macrosSnapshot"), none},
        {"startBindingAction without arg", [] { return CaptureChannel::startBindingAction(QStringLiteral("refine")); },
         QStringLiteral("startBindingAction"), EncodableMap{{QStringLiteral("kind"), QStringLiteral("refine")}, {QStringLiteral("arg"), EncodableValue()}}},
        {"startBindingAction with arg", [] { return CaptureChannel::startBindingAction(QStringLiteral("macro"), QStringLiteral("m1")); },
         QStringLiteral("startBindingAction"), EncodableMap{{QStringLiteral("kind"), QStringLiteral("macro")}, {QStringLiteral("arg"), QStringLiteral("m1")}}},
        {"captureBusy", [] { return discard(CaptureChannel::captureBusy()); }, QStringLiteral("captureBusy"), none},
        {"setCaptureArmed", [] { return CaptureChannel::setCaptureArmed(); }, QStringLiteral("setCaptureArmed"),
         EncodableMap{{QStringLiteral("armed"), false}}},
        {"updaterState", [] { return CaptureChannel::updaterState(true, QStringLiteral("mandatory"), QStringLiteral("2.1.0")); },
         QStringLiteral("updaterState"),
         EncodableMap{{QStringLiteral("phase"), QStringLiteral("mandatory")}, {QStringLiteral("version"), QStringLiteral("2.1.0")},
                      {QStringLiteral("mandatory"), true}}},
        {"updaterState without version", [] { return CaptureChannel::updaterState(false, QStringLiteral("idle"), std::nullopt); },
         QStringLiteral("updaterState"),
         EncodableMap{{QStringLiteral("phase"), QStringLiteral("idle")}, {QStringLiteral("version"), EncodableValue()},
                      {QStringLiteral("mandatory"), false}}},
        {"startFormRecording", [] { return CaptureChannel::startFormRecording(); }, QStringLiteral("startFormRecording"), none},
        {"stopFormRecording", [] { return discard(CaptureChannel::stopFormRecording()); }, QStringLiteral("stopFormRecording"), none},
        {"cancelFormRecording", [] { return CaptureChannel::cancelFormRecording(); }, QStringLiteral("cancelFormRecording"), none},
    };
}

TEST_F(CaptureChannelTest, EachOperationSendsItsMethodAndExactArguments) {
    for (const SendCase& c : sendCases()) {
        const size_t before = capture.calls().size();
        run(c.operation());
        ASSERT_EQ(capture.calls().size(), before + 1) << c.name;
        const MethodCall& call = capture.calls().back();
        EXPECT_EQ(call.method, c.method) << c.name;
        EXPECT_EQ(call.arguments, c.arguments) << c.name << ": " << call.arguments.debugString().toStdString();
    }
}

TEST_F(CaptureChannelTest, OnlyTheShieldedOperationsSwallowFailures) {
    const QStringList shielded{QStringLiteral("captureBusy"), QStringLiteral("setCaptureArmed"), QStringLiteral("updaterState")};
    for (const bool missing : {false, true}) {
        if (missing) capture.remove();
        else failWith(QStringLiteral("busy"));
        for (const SendCase& c : sendCases()) {
            bool threw = false;
            try {
                run(c.operation());
            } catch (const uiengine::MissingPluginException&) {
                threw = true;
                EXPECT_TRUE(missing) << c.name;
            } catch (const uiengine::PlatformException& error) {
                threw = true;
                EXPECT_FALSE(missing) << c.name;
                EXPECT_EQ(error.code, QStringLiteral("busy"));
            }
            EXPECT_EQ(threw, !shielded.contains(c.method)) << c.name << (missing ? " (missing)" : " (error)");
        }
    }
}

TEST_F(CaptureChannelTest, CaptureBusyWithoutANativeEndAnswersIdle) {
    capture.remove();
    const EncodableMap idle{{QStringLiteral("busy"), false},
                            {QStringLiteral("dictate"), QStringLiteral("idle")},
                            {QStringLiteral("assistant"), QStringLiteral("idle")},
                            {QStringLiteral("meeting"), false}};
    EXPECT_EQ(run(CaptureChannel::captureBusy()), idle);
    EXPECT_EQ(CaptureChannel::idleBusyMap(), idle);
}

TEST_F(CaptureChannelTest, CaptureBusyCountsANativeErrorAsBusy) {
    failWith(QStringLiteral("error"));
    const EncodableMap answer = run(CaptureChannel::captureBusy());
    EXPECT_TRUE(answer.getBool(QStringLiteral("busy"))) << "a restart must not cut a capture it could not ask about";
}

TEST_F(CaptureChannelTest, CaptureBusyCopiesTheNativeAnswer) {
    const EncodableMap busy{{QStringLiteral("busy"), true},
                            {QStringLiteral("dictate"), QStringLiteral("listening")},
                            {QStringLiteral("assistant"), QStringLiteral("idle")},
                            {QStringLiteral("meeting"), false}};
    capture.answerMethod(QStringLiteral("captureBusy"), busy);
    EXPECT_EQ(run(CaptureChannel::captureBusy()), busy);
    capture.answerMethod(QStringLiteral("captureBusy"), EncodableValue());
    EXPECT_EQ(run(CaptureChannel::captureBusy()), EncodableMap{});
    capture.answerMethod(QStringLiteral("captureBusy"), EncodableValue(true));
    EXPECT_THROW(run(CaptureChannel::captureBusy()), ChannelTypeError) << "a malformed answer is no platform error";
}

TEST_F(CaptureChannelTest, MapAnswersAreCopiedAndNoneIsEmpty) {
    const EncodableMap snapshot{{QStringLiteral("permissions"), EncodableMap{{QStringLiteral("microphone"), true}}},
                                {QStringLiteral("restart"), false}};
    capture.answerMethod(QStringLiteral("permissions"), snapshot);
    EXPECT_EQ(run(CaptureChannel::permissions()), snapshot);
    capture.answerMethod(QStringLiteral("permissions"), EncodableValue());
    EXPECT_EQ(run(CaptureChannel::permissions()), EncodableMap{});
    capture.answerMethod(QStringLiteral("hotkeysSnapshot"), EncodableValue());
    EXPECT_EQ(run(CaptureChannel::hotkeysSnapshot()), EncodableMap{});
    EncodableMap numberKeyed;
    numberKeyed.set(EncodableValue(1), EncodableValue(true));
    capture.answerMethod(QStringLiteral("hotkeysSnapshot"), numberKeyed);
    EXPECT_THROW(run(CaptureChannel::hotkeysSnapshot()), ChannelTypeError);
    capture.answerMethod(QStringLiteral("requestPermission"), EncodableValue(QStringLiteral("anything")));
    EXPECT_EQ(run(CaptureChannel::requestPermission(QStringLiteral("screen"))), EncodableValue(QStringLiteral("anything")));
}

TEST_F(CaptureChannelTest, MacrosSnapshotGivesTheListOrEmpty) {
    const EncodableMap macro{{QStringLiteral("id"), QStringLiteral("m1")}, {QStringLiteral("name"), QStringLiteral("Tidy")},
                             {QStringLiteral("instruction"), QStringLiteral("Tidy it")}};
    capture.answerMethod(QStringLiteral("macrosSnapshot"), EncodableMap{{QStringLiteral("macros"), EncodableList{macro, macro}}});
    EXPECT_EQ(run(CaptureChannel::macrosSnapshot()), (EncodableList{macro, macro}));
    for (const EncodableValue& empty : {EncodableValue(), EncodableValue(EncodableMap{}),
                                        EncodableValue(EncodableMap{{QStringLiteral("macros"), EncodableValue()}})}) {
        capture.answerMethod(QStringLiteral("macrosSnapshot"), empty);
        EXPECT_EQ(run(CaptureChannel::macrosSnapshot()), EncodableList{}) << empty.debugString().toStdString();
    }
    capture.answerMethod(QStringLiteral("macrosSnapshot"),
                         EncodableMap{{QStringLiteral("macros"), EncodableList{macro, EncodableValue(QStringLiteral("x"))}}});
    EXPECT_THROW(run(CaptureChannel::macrosSnapshot()), ChannelTypeError);
}

TEST_F(CaptureChannelTest, FormRecordingGivesTheWavBytes) {
    const QByteArray wav("RIFF\x24\x00\x00\x00WAVE", 12);
    capture.answerMethod(QStringLiteral("stopFormRecording"), wav);
    EXPECT_EQ(run(CaptureChannel::stopFormRecording()), std::optional<QByteArray>(wav));
    capture.answerMethod(QStringLiteral("stopFormRecording"), EncodableValue());
    EXPECT_EQ(run(CaptureChannel::stopFormRecording()), std::nullopt);
    capture.answerMethod(QStringLiteral("stopFormRecording"), EncodableList{EncodableValue(1)});
    EXPECT_THROW(run(CaptureChannel::stopFormRecording()), ChannelTypeError);
}

TEST_F(CaptureChannelTest, EventsArriveAsMaps) {
    tamvo::test::FakeEventSource source(native(), QStringLiteral("com.tamvo.desktop/capture_events"));
    std::vector<EncodableMap> seen;
    auto subscription = CaptureChannel::events([&](const EncodableMap& event) { seen.push_back(event); });
    settle();
    const EncodableMap fired{{QStringLiteral("type"), QStringLiteral("reminderFired")}, {QStringLiteral("id"), QStringLiteral("r1")}};
    source.send(fired);
    settle();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], fired);
}

TEST_F(CaptureChannelTest, HotkeyCaptureGoesThroughTheHotkeyPlugin) {
    FakeMethodEnd keltrig(native(), QStringLiteral("keltrig/methods"));
    const EncodableMap chord{{QStringLiteral("keyCode"), 34}, {QStringLiteral("carbonModifiers"), 768},
                             {QStringLiteral("tapCount"), 1}, {QStringLiteral("display"), QStringLiteral("Shift+Super+I")}};
    keltrig.answerMethod(QStringLiteral("captureHotkey"), chord);
    EXPECT_EQ(run(CaptureChannel::captureHotkey()), chord);
    keltrig.answerMethod(QStringLiteral("captureHotkey"), EncodableValue());
    EXPECT_EQ(run(CaptureChannel::captureHotkey()), EncodableMap{});
    run(CaptureChannel::cancelHotkeyCapture());
    EXPECT_EQ(keltrig.methods(), (QStringList{QStringLiteral("captureHotkey"), QStringLiteral("captureHotkey"),
                                              QStringLiteral("cancelCapture")}));
    EXPECT_TRUE(capture.calls().empty());

    keltrig.answer([](const MethodCall&, MethodResult result) { result.error(QStringLiteral("x")); });
    EXPECT_NO_THROW(run(CaptureChannel::cancelHotkeyCapture()));
    EXPECT_THROW(run(CaptureChannel::captureHotkey()), uiengine::PlatformException);
    keltrig.remove();
    EXPECT_NO_THROW(run(CaptureChannel::cancelHotkeyCapture()));
}

TEST_F(CaptureChannelTest, AppAudioRecorderKeepsItsFlagWithTheNativeCalls) {
    AppAudioRecorder recorder;
    run(recorder.cancel());
    EXPECT_TRUE(capture.calls().empty()) << "cancelling while not recording sends nothing";

    failWith(QStringLiteral("busy"));
    EXPECT_THROW(run(recorder.start()), uiengine::PlatformException);
    EXPECT_FALSE(recorder.recording());

    capture.answerMethod(QStringLiteral("stopFormRecording"), QByteArray("RIFF", 4));
    EXPECT_TRUE(run(recorder.start()));
    EXPECT_TRUE(recorder.recording());
    const tamvo::AudioRecordResult result = run(recorder.stop());
    EXPECT_FALSE(recorder.recording());
    EXPECT_TRUE(result.hasContent());
    EXPECT_EQ(result.fileName, QStringLiteral("speech.wav"));

    run(recorder.start());
    failWith(QStringLiteral("error"));
    EXPECT_THROW(run(recorder.cancel()), uiengine::PlatformException);
    EXPECT_FALSE(recorder.recording()) << "a failed cancel still clears the flag";

    capture.answer([](const MethodCall&, MethodResult result) { result.success(); });
    run(recorder.start());
    failWith(QStringLiteral("error"));
    EXPECT_NO_THROW(run(recorder.dispose()));
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(capture.methods().filter(QStringLiteral("cancelFormRecording")).size(), 2);

    EXPECT_FALSE((tamvo::AudioRecordResult{QByteArray()}).hasContent());
    EXPECT_FALSE(tamvo::AudioRecordResult{}.hasContent());
}

}  // namespace

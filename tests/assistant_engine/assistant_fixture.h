#pragma once

#include "capture/assistant_engine.h"
#include "capture/capture_bubble.h"
#include "capture/dictate_engine.h"
#include "capture/reply_speech_player.h"
#include "capture/text_selection_manager.h"
#include "capture/voice_recorder.h"
#include "app_hotkeys_settings.h"
#include "channels_product/channel_fakes.h"

#include "clock/virtual_clock.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "os/accessibility_worker.h"
#include "os/fake/fake_accessibility.h"
#include "os/fake/fake_audio_input.h"
#include "os/fake/fake_audio_player.h"
#include "os/fake/fake_event_tap.h"
#include "os/fake/fake_pasteboard.h"
#include "os/fake/fake_permissions.h"
#include "os/fake/fake_screens.h"
#include "os/fake/fake_user_defaults.h"
#include "os/fake/fake_workspace.h"

#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "support/qt_printers.h"

namespace tamvo::test {

// The panel hosts: keeps the assistant bubble's model and counts its showings and hides. Only the
// dictation engine draws in the dictate panel.
class AssistantBubbleHosts final : public CaptureBubbleHosts {
public:
    void showAssistant(std::shared_ptr<CaptureBubbleModel> model, VoiceRecorder& recorder) override;
    void hideAssistant() override;
    void showDictate(std::shared_ptr<CaptureBubbleModel> model, VoiceRecorder& recorder) override;
    void hideDictate() override;

    bool visible = false;
    int shows = 0;
    int hides = 0;
    std::shared_ptr<CaptureBubbleModel> model;
};

// The UI layer's end of the product channel. Every call is recorded; a method answers with its
// entry in `answers` (null without one), fails with its entry in `errors`, or, while it is in
// `holding`, keeps the result for the test to answer with release().
class AssistantProductEnd : public FakeMethodEnd {
public:
    explicit AssistantProductEnd(uiengine::BinaryMessenger* messenger);

    std::map<QString, uiengine::EncodableValue> answers;
    std::map<QString, QString> errors;
    // The code of those errors: "unreachable" for a backend out of reach.
    QString errorCode = QStringLiteral("failed");
    QSet<QString> holding;
    // Answers the oldest held call of `method` with `value`, or fails it with `error`.
    void release(const QString& method, uiengine::EncodableValue value = {}, std::optional<QString> error = std::nullopt);
    int heldCount(const QString& method) const;
    int count(const QString& method) const;

private:
    std::map<QString, std::vector<uiengine::MethodResult>> _held;
};

// The assistant engine over the fakes: a scripted 16 kHz microphone feeding the real recorder,
// scripted input, an editor in front, the real selection manager and tracker, and the product
// channel answered by a fake UI layer. Capture is allowed unless a test says otherwise. A
// dictation engine shares the recorder when a test makes one.
class AssistantFixture : public ::testing::Test {
public:
    AssistantFixture();
    ~AssistantFixture() override;

    static constexpr int sampleRate = 16000;
    static constexpr int framesPerBuffer = 160;  // 10 ms, 320 bytes of PCM

    void makeDictation();
    // Runs queued events.
    void settle();
    // Moves the clock on by `ms` in 1 ms steps, running queued events after each.
    void run(int ms);
    // Waits in real time (at most 5 s) until `done`, running events: the chunk pump has a thread.
    bool waitUntil(const std::function<bool()>& done);
    // Lets the pump's queue and the main thread answer each other for a while.
    void drainFor(int realMs);
    // `ms` of microphone buffers at root mean square `level`, moving the clock with them.
    void feed(int ms, float level = 0.05f);
    // One buffer of `frames` frames.
    void feedFrames(int frames, float level = 0.05f);
    void doubleTap(quint64 flag = os::EventFlags::command);
    // A tap, then a press held for `heldMs`, then the release.
    void tapAndHold(int heldMs, quint64 flag = os::EventFlags::command);
    // One press and release of `flag`.
    void tapOnce(quint64 flag = os::EventFlags::command);
    void pressEscape();
    // Starts a free-talk take with a double tap and waits until it records.
    void startTake();
    // Waits in real time, without moving the clock, until the engine is in `state`: the end of a
    // take waits for the pump's queue, and virtual time passing meanwhile would be silence.
    bool waitUntilState(const QString& state);
    // Runs until the engine reports `state` (at most `limitMs` of virtual time).
    bool runUntilState(const QString& state, int limitMs = 3000);

    // Answers the typed turn, its commit, card actions and undo with empty maps, unless the test
    // already gave them an answer: the product bridge takes a null answer for a failure.
    void answerAssistantCalls();
    // Opens a session in the composer from the dock.
    void openComposer();
    // Sends `text` as the composer does, and runs the events that queues.
    void sendTyped(const QString& text);
    // A typed turn (in a session opened from the dock when none runs) whose commit answers
    // `result`; true once its reply shows.
    bool typedTurn(const QString& text, const uiengine::EncodableMap& result);

    QStringList states() const;
    // The bytes of every "appendAssistantAudio" call, in order.
    std::vector<QByteArray> chunks() const;
    // The argument map of the last call of `method`.
    uiengine::EncodableMap lastArguments(const QString& method) const;
    // The indexes of the calls named `method`.
    std::vector<int> positionsOf(const QString& method) const;

    VirtualClock clock;
    ScopedClock scopedClock{clock};
    // Where a request that could not go is kept, for this test alone.
    QTemporaryDir keptFolder;
    // Who is signed in: kept requests are this account's.
    KeptOwner keptOwner{QStringLiteral("http://127.0.0.1:8787/api/v1"), QStringLiteral("user-ada"), QStringLiteral("sign-in-ada")};
    os::FakePermissions permissions;
    os::FakeAudioInput* microphone = nullptr;
    std::unique_ptr<VoiceRecorder> recorder;
    os::FakeEventTap events;
    os::FakeWorkspace workspace;
    os::FakeAccessibility accessibility;
    // The reads run from the event loop, as they would on the worker's threads.
    os::AccessibilityWorker accessibilityWorker{accessibility};
    os::FakePasteboard pasteboard;
    os::FakeScreens screens;
    os::FakeUserDefaults defaults;
    AppHotkeysSettings hotkeys{defaults};
    TextSelectionManager selection{accessibilityWorker, pasteboard, workspace, events, screens};
    AssistantBubbleHosts hosts;
    // The spoken replies: a player that plays until the test ends the sound.
    os::FakeAudioPlayer audio;
    ReplySpeechPlayer speech{audio};
    std::pair<std::unique_ptr<uiengine::BinaryMessenger>, std::unique_ptr<uiengine::BinaryMessenger>> messengers;
    std::unique_ptr<AssistantProductEnd> product;
    std::unique_ptr<DictateEngine> dictation;
    std::unique_ptr<capture::AssistantEngine> engine;

    const os::RunningApplication editor{31, QStringLiteral("org.example.editor"), QStringLiteral("Editor")};
    bool captureAllowed = true;
    bool formRecording = false;
    bool panelKeyTap = false;
    int deskShown = 0;
    QStringList notes;
    std::vector<uiengine::EncodableMap> reports;
};

}  // namespace tamvo::test

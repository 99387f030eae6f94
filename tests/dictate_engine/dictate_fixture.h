#pragma once

#include "capture/capture_bubble.h"
#include "capture/dictate_engine.h"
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
#include "os/fake/fake_event_tap.h"
#include "os/fake/fake_pasteboard.h"
#include "os/fake/fake_permissions.h"
#include "os/fake/fake_screens.h"
#include "os/fake/fake_user_defaults.h"
#include "os/fake/fake_workspace.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "support/qt_printers.h"

namespace tamvo::test {

// One showing of the dictate bubble, as the panel host received it (or a hide).
struct BubbleShot {
    bool hidden = false;
    VoiceBubblePhase::Case phase = VoiceBubblePhase::Case::listening;
    QString message;
    QString label;
    int selectionPartCount = 0;
    bool isHold = false;
    bool latchOpen = false;
    int latchIndex = 1;
    int latchCount = 0;
    bool canRetry = false;
    QString heldText;
    bool canCopy = false;
    bool canPasteHere = false;
    bool operator==(const BubbleShot&) const = default;
};
void PrintTo(const BubbleShot& shot, std::ostream* os);

// The panel hosts: records every show and hide of the dictate bubble and keeps the model, so a
// test can press its buttons as the panel would.
class RecordingBubbleHosts final : public CaptureBubbleHosts {
public:
    void showAssistant(std::shared_ptr<CaptureBubbleModel> model, VoiceRecorder& recorder) override;
    void hideAssistant() override;
    void showDictate(std::shared_ptr<CaptureBubbleModel> model, VoiceRecorder& recorder) override;
    void hideDictate() override;

    // The last shot, or a hidden one when nothing was shown yet.
    BubbleShot last() const;
    bool visible() const { return !shots.empty() && !shots.back().hidden; }
    // The panel's buttons.
    void tap();
    void retry();
    void copy();
    void pasteHere();

    std::vector<BubbleShot> shots;
    std::shared_ptr<CaptureBubbleModel> model;
};

// The UI layer's end of the product channel: records every call; answers "runDictate" with
// `answer` (or an error when `errorMessage` is set); while `hold` is true keeps the result for
// the test to answer later.
class ProductEnd : public FakeMethodEnd {
public:
    explicit ProductEnd(uiengine::BinaryMessenger* messenger);

    uiengine::EncodableMap answer;
    std::optional<QString> errorMessage;
    QString errorCode = QStringLiteral("failed");
    bool hold = false;
};

// The dictation engine over the fakes: a scripted 16 kHz microphone feeding the real recorder,
// scripted input, an editor in front whose focused field takes a Command-V paste, the real
// selection manager and tracker, recording bubble hosts and the product channel answered by a
// fake UI layer. Capture is allowed and the user signed in unless a test says otherwise.
class DictateFixture : public ::testing::Test {
public:
    DictateFixture();
    ~DictateFixture() override;

    static constexpr int sampleRate = 16000;
    static constexpr int framesPerBuffer = 160;  // 10 ms

    // A new engine with the fixture's hooks, neither configured nor armed.
    void makeEngine();
    // Runs queued events.
    void settle();
    // Moves the clock on by `ms` in 1 ms steps, running queued events after each.
    void run(int ms);
    // Feeds `ms` milliseconds of microphone buffers at root mean square `level` (0: digital
    // silence), 10 ms a buffer, moving the clock with them.
    void feed(int ms, float level);
    // Quiet, then voice: what the speech detector takes for speech.
    void speak(int quietMs = 200, int voiceMs = 300);
    // Two quick taps of the gesture modifier, then time for the gesture and its task to land.
    void doubleTap(quint64 flag = os::EventFlags::option);
    // A tap, then a press held for `heldMs`, then the release.
    void tapAndHold(int heldMs, quint64 flag = os::EventFlags::option);
    void pressKey(quint16 keyCode, bool isRepeat = false,
                  os::FakeEventTap::Destination destination = os::FakeEventTap::Destination::otherApplication);
    // Presets whose ids do not begin with "local-", as the UI layer syncs them.
    static std::vector<CapturePreset> syncedPresets();
    static CapturePreset preset(const QString& id, const QString& label, std::optional<int64_t> slot);
    void applySynced(const QString& activeId = QStringLiteral("s-clean"));

    // Starts a free-talk take with a double tap and records `voiceMs` of speech.
    void startTakeAndSpeak(int voiceMs = 600);
    // The states reported so far, in order.
    QStringList states() const;
    QString fieldValue();
    const uiengine::EncodableMap* lastRequest() const;
    // Waits (at most `limitMs`) until the engine reports `state`.
    bool runUntilState(const QString& state, int limitMs = 3000);

    VirtualClock clock;
    ScopedClock scopedClock{clock};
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
    RecordingBubbleHosts hosts;
    // Where the engine made by makeEngine() shows its bubble.
    CaptureBubbleHosts* engineHosts = &hosts;
    std::pair<std::unique_ptr<uiengine::BinaryMessenger>, std::unique_ptr<uiengine::BinaryMessenger>> messengers;
    std::unique_ptr<ProductEnd> product;
    int pickerViews = 0;
    std::unique_ptr<DictateEngine> engine;

    const os::RunningApplication editor{31, QStringLiteral("org.example.editor"), QStringLiteral("Editor")};
    os::AxElement field = 0;
    // Whether the editor pastes on Command-V.
    bool editorPastes = true;

    bool captureAllowed = true;
    bool signedIn = true;
    // Who is signed in while `signedIn`: kept takes are this account's.
    KeptOwner keptOwner{QStringLiteral("http://127.0.0.1:8787/api/v1"), QStringLiteral("user-ada"), QStringLiteral("sign-in-ada")};
    bool formRecording = false;
    int deskShown = 0;
    int signInsOpened = 0;
    int dictateSettingsOpened = 0;
    QStringList notes;
    std::vector<uiengine::EncodableMap> reports;
};

}  // namespace tamvo::test

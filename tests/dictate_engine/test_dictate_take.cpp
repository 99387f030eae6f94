#include "dictate_fixture.h"

#include "capture/kept_dictation_takes.h"
#include "capture/voice_recorder.h"
#include "capture_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <functional>

namespace tamvo::test {
namespace test_dictate_take {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using Phase = VoiceBubblePhase::Case;

constexpr quint64 kOpt = os::EventFlags::option;
constexpr quint16 kEsc = 53;
constexpr quint16 kRight = 124;
constexpr quint16 kKeyD = 2;

const QString kListening = QStringLiteral("listening");
const QString kTranscribing = QStringLiteral("transcribing");
const QString kSuccess = QStringLiteral("success");
const QString kError = QStringLiteral("error");
const QString kIdle = QStringLiteral("idle");

QString desktopLog() {
    CaptureLog::waitUntilWritten();
    QFile log(CaptureLog::filePath());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// Collects the free-text system-log lines written while it lives.
class SystemLines {
public:
    SystemLines() {
        s_current = this;
        _previous = qInstallMessageHandler(&SystemLines::collect);
    }
    ~SystemLines() {
        qInstallMessageHandler(_previous);
        s_current = nullptr;
    }
    QStringList lines;

private:
    static void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
        if (s_current) s_current->lines << message;
    }
    static inline SystemLines* s_current = nullptr;
    QtMessageHandler _previous = nullptr;
};

BubbleShot shot(Phase phase, const QString& label, int parts, bool latchOpen, int latchIndex, int latchCount,
                const QString& message = {}) {
    BubbleShot s;
    s.phase = phase;
    s.label = label;
    s.message = message;
    s.selectionPartCount = parts;
    s.latchOpen = latchOpen;
    s.latchIndex = latchIndex;
    s.latchCount = latchCount;
    s.canRetry = phase == Phase::error;
    return s;
}

BubbleShot hiddenShot() {
    BubbleShot s;
    s.hidden = true;
    return s;
}

class DictateTakeTest : public DictateFixture {
public:
    // The bubble says no microphone is connected, nothing records, and the failure goes by itself.
    void expectNoMicrophoneShownThenGone() {
        EXPECT_EQ(engine->state(), kError);
        ASSERT_FALSE(hosts.shots.empty());
        EXPECT_EQ(hosts.last().phase, Phase::error);
        EXPECT_EQ(hosts.last().message, DictateEngine::noMicrophoneMessage);
        EXPECT_FALSE(recorder->isRecording());
        run(8100);
        EXPECT_EQ(engine->state(), kIdle);
        EXPECT_FALSE(hosts.visible());
    }
    qint64 nowMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic()).count(); }
    // The shots with repeats of the same picture in a row left out.
    std::vector<BubbleShot> distinctShots() const {
        std::vector<BubbleShot> distinct;
        for (const BubbleShot& s : hosts.shots) {
            if (distinct.empty() || !(distinct.back() == s)) distinct.push_back(s);
        }
        return distinct;
    }
    int dictateRequests() const {
        int count = 0;
        for (const auto& call : product->calls()) count += call.method == QLatin1String("runDictate") ? 1 : 0;
        return count;
    }
    // One press and release of the gesture key: the free-talk stop.
    void tapGestureOnce() {
        events.setModifiers(kOpt);
        run(40);
        events.setModifiers(0);
        run(20);
    }
    // A tap, then a press held until the hold take starts.
    void beginHold() {
        events.setModifiers(kOpt);
        run(80);
        events.setModifiers(0);
        run(150);
        events.setModifiers(kOpt);
        run(260);
    }
    void releaseHold() {
        events.setModifiers(0);
        run(40);
    }
    void clearRecords() {
        reports.clear();
        notes.clear();
        hosts.shots.clear();
    }
    // Ends whatever runs and lets every pending wait pass.
    void reset() {
        product->hold = false;
        product->held().clear();
        product->errorMessage.reset();
        editorPastes = true;
        engine->cancel(true);
        run(20);
        clearRecords();
    }
};

// ---- the whole take ----

TEST_F(DictateTakeTest, DoubleTapTakeIsTranscribedPastedAndReturnsToTheHomePreset) {
    applySynced();
    clearRecords();
    std::vector<qint64> reportedAt;
    engine->onState = [&](const EncodableMap& snapshot) {
        reports.push_back(snapshot);
        reportedAt.push_back(nowMs());
    };
    product->answer = EncodableMap{{QStringLiteral("text"), QStringLiteral("  Hello world.\n")},
                                   {QStringLiteral("presetShortLabel"), QStringLiteral("EN+")}};

    doubleTap();
    ASSERT_EQ(states(), QStringList{kListening});
    EXPECT_EQ(reports[0], (EncodableMap{{QStringLiteral("mode"), QStringLiteral("dictate")},
                                        {QStringLiteral("state"), kListening},
                                        {QStringLiteral("presetLabel"), QStringLiteral("CLEAN")},
                                        {QStringLiteral("presetId"), QStringLiteral("s-clean")},
                                        {QStringLiteral("selectionCount"), 0}}));
    EXPECT_EQ(notes, QStringList{"CLEAN · 1-3 / ←→ switch · speak · Alt to send"});
    EXPECT_EQ(engine->drive(), DictateEngine::Drive::freeTalk);
    EXPECT_EQ(engine->targetAppName(), std::optional<QString>(QStringLiteral("Editor")));
    EXPECT_EQ(selection.sourceAppPID, std::optional<qint64>(editor.pid));
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_TRUE(engine->ownsTake());

    // The latch switches this take's preset; the editor's selection became the first part.
    pressKey(kRight);
    EXPECT_EQ(notes.last(), "Preset · EN · speak when ready");
    EXPECT_EQ(reports.back().getString(QStringLiteral("presetId")), "s-en");
    EXPECT_EQ(reports.back().getInt(QStringLiteral("selectionCount")), 1);

    speak(200, 600);
    EXPECT_FALSE(engine->latchOpen()) << "speech closes the latch";
    doubleTap();
    ASSERT_TRUE(runUntilState(kSuccess));

    const EncodableMap* request = lastRequest();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(dictateRequests(), 1);
    const QByteArray wav = request->getBytes(QStringLiteral("wav"));
    EXPECT_EQ(wav.size(), 44 + 2 * 16 * 800) << "800 ms at 16 kHz, 16-bit";
    EXPECT_TRUE(wav.startsWith("RIFF"));
    EXPECT_EQ(request->getString(QStringLiteral("appLabel")), "Editor");
    EXPECT_EQ(request->getString(QStringLiteral("presetId")), "s-en");
    const EncodableList& parts = request->getList(QStringLiteral("selectedParts"));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].toMap().getString(QStringLiteral("text")), "please review");
    EXPECT_EQ(fieldValue(), "Dear team, Hello world.");
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(engine->ownsTake());

    run(1500);
    EXPECT_EQ(states(), (QStringList{kListening, kListening, kTranscribing, kSuccess, kIdle}));
    ASSERT_EQ(reportedAt.size(), 5u);
    EXPECT_EQ(reportedAt[4] - reportedAt[3], 900) << "success shows for 0.9 s";
    EXPECT_EQ(reports.back().getString(QStringLiteral("presetId")), "s-clean") << "back to the home preset";
    EXPECT_EQ(engine->lastRetryWav(), std::nullopt);

    const std::vector<BubbleShot> expected{
        shot(Phase::listening, "CLEAN", 0, false, 2, 3),
        shot(Phase::listening, "CLEAN", 0, true, 2, 3),
        shot(Phase::listening, "CLEAN", 1, true, 2, 3),
        shot(Phase::listening, "EN", 1, true, 3, 3),
        shot(Phase::listening, "EN", 1, false, 3, 3),
        shot(Phase::transcribing, "EN", 1, false, 3, 3),
        shot(Phase::success, "EN+", 1, false, 3, 3),
        hiddenShot(),
    };
    EXPECT_EQ(distinctShots(), expected);
}

TEST_F(DictateTakeTest, EveryWayOfEndingAFreeTalkTakeSendsIt) {
    applySynced();
    hotkeys.apply(EncodableMap{{QStringLiteral("voiceStart"), keltrig::KeyChord(kKeyD, 256 | 2048).toMap()}});
    product->answer = EncodableMap{{QStringLiteral("text"), QStringLiteral("ok")}};
    struct Case {
        const char* name;
        std::function<void(DictateTakeTest&)> end;
    };
    const std::vector<Case> cases{
        {"double tap", [](DictateTakeTest& t) { t.doubleTap(); }},
        {"one press and release of the gesture key", [](DictateTakeTest& t) { t.tapGestureOnce(); }},
        {"the start chord once armed",
         [](DictateTakeTest& t) {
             t.pressKey(kKeyD);
             EXPECT_EQ(t.engine->state(), kListening) << "not before the coordinator arms the watch";
             t.engine->chordStop().arm();
             t.pressKey(kKeyD);
             t.run(20);
         }},
        {"the bubble", [](DictateTakeTest& t) {
             t.hosts.tap();
             t.run(20);
         }},
        {"the status menu", [](DictateTakeTest& t) {
             t.engine->finishFromMenu();
             t.run(20);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = dictateRequests();
        doubleTap();
        ASSERT_EQ(engine->state(), kListening);
        feed(500, 0.05f);
        c.end(*this);
        ASSERT_TRUE(runUntilState(kSuccess));
        EXPECT_EQ(dictateRequests(), before + 1);
        EXPECT_EQ(lastRequest()->getBytes(QStringLiteral("wav")).size(), 44 + 2 * 16 * 500);
        run(1000);
        EXPECT_EQ(engine->state(), kIdle);
    }
}

// Alt is the gesture key and the window switcher's: Alt+Tab (or Alt with another modifier) during
// a take is a chord of it and leaves the take running; the gesture key alone still ends it.
TEST_F(DictateTakeTest, AChordOfTheGestureKeyLeavesTheTakeRunning) {
    applySynced();
    product->answer = EncodableMap{{QStringLiteral("text"), QStringLiteral("ok")}};
    doubleTap();
    ASSERT_EQ(engine->state(), kListening);
    feed(400, 0.05f);
    constexpr quint16 kTab = 48;
    events.pressChord(kTab, kOpt);
    run(40);
    EXPECT_EQ(engine->state(), kListening) << "Alt+Tab ended the take";
    events.setModifiers(kOpt | os::EventFlags::shift);
    run(40);
    events.setModifiers(0);
    run(40);
    EXPECT_EQ(engine->state(), kListening) << "Alt+Shift ended the take";
    feed(300, 0.05f);
    tapGestureOnce();
    ASSERT_TRUE(runUntilState(kSuccess));
    EXPECT_EQ(dictateRequests(), 1);
}

// While a take records, Esc is the take's: it never reaches the application in front, even where
// another client holds the key (the whole keyboard is taken then), and the user is told why the
// take ended.
TEST_F(DictateTakeTest, EscIsTakenFromTheApplicationInFrontAndTheCancelSaysWhy) {
    applySynced();
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "the key held by another client" : "the key grabbed");
        if (held) events.failGrabs(os::EventTapError{os::EventTapError::Code::unavailable, QStringLiteral("held")});
        doubleTap();
        ASSERT_EQ(engine->state(), kListening);
        speak(200, 800);  // speech closes the latch, whose interceptor takes Esc as well
        run(100);
        ASSERT_FALSE(engine->latchOpen());
        os::InputEvent esc;
        esc.type = os::InputEventType::keyDown;
        esc.keyCode = kEsc;
        EXPECT_FALSE(events.inject(esc)) << "Esc reached the application in front";
        settle();
        EXPECT_EQ(engine->state(), kIdle);
        EXPECT_EQ(notes.last(), "Dictation cancelled — Esc was pressed.");
        EXPECT_TRUE(events.inject(esc)) << "the take's tap outlived it";
        clearRecords();
    }
    events.failGrabs(std::nullopt);
}

// The user types in a field of ours (the desk's filter) after using another application: the
// text goes into our field, spaced, and no other application is brought over it.
TEST_F(DictateTakeTest, AFieldOfOursWithTheKeyboardGetsTheTextAndNothingIsActivated) {
    applySynced();
    product->answer = EncodableMap{{QStringLiteral("text"), QStringLiteral("please write")}};
    QWidget window;
    auto* filter = new QLineEdit(QStringLiteral("notes"), &window);
    window.show();
    window.activateWindow();
    filter->setFocus();
    ASSERT_TRUE(processEventsUntil([&] { return QGuiApplication::focusObject() == filter; }));
    // The window system says so too: this application has the keyboard.
    workspace.addApplication(workspace.currentApplication());
    workspace.bringToFront(workspace.currentApplication().pid);
    const int postsBefore = static_cast<int>(events.posts().size());
    const QString editorBefore = fieldValue();
    startTakeAndSpeak();
    doubleTap();
    ASSERT_TRUE(runUntilState(kSuccess));
    EXPECT_EQ(filter->text(), QStringLiteral("notes please write"));
    EXPECT_TRUE(workspace.activations().isEmpty()) << "another application was brought to front";
    EXPECT_EQ(static_cast<int>(events.posts().size()), postsBefore) << "a key was sent";
    EXPECT_EQ(fieldValue(), editorBefore) << "the editor got the text";

    // The user went on to the editor: the window system says so before the toolkit has heard that
    // its window lost the keyboard. The editor gets the text, not the field it left.
    workspace.bringToFront(editor.pid);
    run(1000);
    startTakeAndSpeak();
    doubleTap();
    ASSERT_TRUE(runUntilState(kSuccess));
    EXPECT_EQ(filter->text(), QStringLiteral("notes please write")) << "the field the user left got the text";
    EXPECT_NE(fieldValue(), editorBefore) << "the editor did not get the text";
    const QString editorAfterFirst = fieldValue();

}

// The desk has the keyboard on a control that takes no text (a button of its sidebar, a read-only
// field): no other window is brought over it and nothing is pasted anywhere; the text waits in
// the bubble with Copy and Paste here. Paste here puts it where the keyboard is once the user
// clicked into a text field.
TEST_F(DictateTakeTest, OurWindowWithoutATextFieldHoldsTheTextInTheBubble) {
    applySynced();
    product->answer = EncodableMap{{QStringLiteral("text"), QStringLiteral("please write")}};
    QWidget window;
    auto* tasks = new QPushButton(QStringLiteral("Tasks"), &window);
    auto* readOnly = new QLineEdit(QStringLiteral("notes"), &window);
    readOnly->setReadOnly(true);
    window.show();
    window.activateWindow();
    workspace.addApplication(workspace.currentApplication());
    pasteboard.simulateExternalCopy(QStringLiteral("the user's words"));
    for (QWidget* control : std::initializer_list<QWidget*>{tasks, readOnly}) {
        SCOPED_TRACE(control->metaObject()->className());
        control->setFocus();
        ASSERT_TRUE(processEventsUntil([&] { return QGuiApplication::focusObject() == control; }));
        workspace.bringToFront(workspace.currentApplication().pid);
        const int postsBefore = static_cast<int>(events.posts().size());
        const QString editorBefore = fieldValue();
        startTakeAndSpeak();
        doubleTap();
        ASSERT_TRUE(runUntilState(kIdle));
        EXPECT_EQ(hosts.last().phase, Phase::held);
        EXPECT_EQ(hosts.last().message, DictateEngine::clickIntoFieldMessage);
        EXPECT_EQ(hosts.last().heldText, QStringLiteral("please write"));
        EXPECT_TRUE(hosts.last().canCopy && hosts.last().canPasteHere);
        EXPECT_TRUE(workspace.activations().isEmpty()) << "another window was brought over ours";
        EXPECT_EQ(static_cast<int>(events.posts().size()), postsBefore) << "a key was sent";
        EXPECT_EQ(fieldValue(), editorBefore);
        EXPECT_EQ(readOnly->text(), QStringLiteral("notes"));
        EXPECT_EQ(pasteboard.string(), std::optional<QString>(QStringLiteral("the user's words")));
        // It stays until the user acts: no failure's timeout puts it away.
        run(10000);
        EXPECT_EQ(hosts.last().phase, Phase::held);

        // Paste here while the keyboard is still where nothing takes text: it keeps waiting.
        hosts.pasteHere();
        run(50);
        EXPECT_EQ(hosts.last().phase, Phase::held);
        EXPECT_EQ(hosts.last().message, DictateEngine::clickIntoFieldMessage);
        EXPECT_EQ(static_cast<int>(events.posts().size()), postsBefore);
        hosts.tap();
        run(50);
        EXPECT_FALSE(hosts.visible());
        EXPECT_FALSE(engine->held());
    }

    // Copy puts it on the clipboard, and the bubble says so.
    startTakeAndSpeak();
    doubleTap();
    ASSERT_TRUE(runUntilState(kIdle));
    hosts.copy();
    EXPECT_EQ(pasteboard.string(), std::optional<QString>(QStringLiteral("please write")));
    EXPECT_EQ(hosts.last().message, DictateEngine::copiedMessage);
    EXPECT_EQ(hosts.last().phase, Phase::held);

    // The user clicks into the editor and presses Paste here: it lands there, and nothing was
    // brought to front for it.
    workspace.bringToFront(editor.pid);
    hosts.pasteHere();
    ASSERT_TRUE(runUntilState(kSuccess));
    EXPECT_TRUE(fieldValue().contains(QStringLiteral("please write"))) << fieldValue().toStdString();
    EXPECT_TRUE(workspace.activations().isEmpty());
    run(1000);
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_FALSE(hosts.visible());
    EXPECT_FALSE(engine->held());
}

TEST_F(DictateTakeTest, AHoldTakeRunsWhileTheKeyIsHeldAndNeverOpensTheLatch) {
    applySynced();
    product->answer = EncodableMap{{QStringLiteral("text"), QStringLiteral("held words")}};
    clearRecords();
    beginHold();
    ASSERT_EQ(engine->state(), kListening);
    EXPECT_EQ(engine->drive(), DictateEngine::Drive::hold);
    EXPECT_FALSE(engine->latchOpen());
    EXPECT_TRUE(hosts.last().isHold);
    EXPECT_TRUE(notes.isEmpty()) << "no hint for a hold take";
    feed(500, 0.05f);
    EXPECT_EQ(engine->state(), kListening);
    releaseHold();
    ASSERT_TRUE(runUntilState(kSuccess));
    EXPECT_EQ(lastRequest()->getBytes(QStringLiteral("wav")).size(), 44 + 2 * 16 * 500);
    EXPECT_EQ(fieldValue(), "Dear team, held words");
}

// ---- refusals ----

TEST_F(DictateTakeTest, TakesShorterThanThirtyFiveHundredthsOfASecondAreRefused) {
    applySynced();
    product->answer = EncodableMap{{QStringLiteral("text"), QStringLiteral("ok")}};
    const keltrig::KeyChord chord(kKeyD, 256 | 2048);
    const QString chordText = chord.display();
    struct Case {
        const char* name;
        bool hold;
        bool chordSet;
        int ms;
        std::optional<QString> refusal;
    };
    const std::vector<Case> cases{
        {"free talk, 0.34 s", false, false, 340, QStringLiteral("Too short — double-tap Alt, speak, Alt to send.")},
        {"free talk, 0.35 s", false, false, 350, std::nullopt},
        {"hold, 0.34 s", true, false, 340, QStringLiteral("Too short — double-tap Alt and hold, speak, release.")},
        {"hold, 0.35 s", true, false, 350, std::nullopt},
        {"free talk with a start chord", false, true, 200,
         QStringLiteral("Too short — double-tap ") + chordText + QStringLiteral(", speak, ") + chordText +
             QStringLiteral(" to send.")},
        {"hold with a start chord names the glyph", true, true, 200,
         QStringLiteral("Too short — double-tap Alt and hold, speak, release.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hotkeys.apply(EncodableMap{{QStringLiteral("voiceStart"), (c.chordSet ? chord : keltrig::KeyChord()).toMap()}});
        const int before = dictateRequests();
        if (c.hold) {
            beginHold();
            ASSERT_EQ(engine->state(), kListening);
            feed(c.ms, 0.05f);
            releaseHold();
        } else {
            doubleTap();
            ASSERT_EQ(engine->state(), kListening);
            feed(c.ms, 0.05f);
            tapGestureOnce();
        }
        if (c.refusal) {
            EXPECT_EQ(engine->state(), kError);
            EXPECT_EQ(engine->lastErrorMessage(), *c.refusal);
            EXPECT_EQ(notes.last(), *c.refusal);
            BubbleShot refused = shot(Phase::error, "CLEAN", 0, false, 2, 3, *c.refusal);
            refused.isHold = c.hold;
            EXPECT_EQ(hosts.last(), refused);
            EXPECT_EQ(engine->lastRetryWav(), std::nullopt);
            EXPECT_EQ(dictateRequests(), before);
        } else {
            ASSERT_TRUE(runUntilState(kSuccess));
            EXPECT_EQ(dictateRequests(), before + 1);
            EXPECT_EQ(lastRequest()->getBytes(QStringLiteral("wav")).size(), 44 + 11200);
        }
        reset();
    }
}

TEST_F(DictateTakeTest, ASilentTakeIsRefusedLoggedAndRetryStartsANewTake) {
    applySynced();
    doubleTap();
    feed(800, 0.0f);
    tapGestureOnce();
    ASSERT_EQ(engine->state(), kError);
    EXPECT_EQ(engine->lastErrorMessage(), DictateEngine::silenceMessage);
    EXPECT_EQ(notes.last(),
              "The microphone gave only silence. Check in the sound settings that the right input is chosen and not "
              "muted, then try again.");
    EXPECT_EQ(dictateRequests(), 0);
    EXPECT_EQ(engine->lastRetryWav(), std::nullopt);
    EXPECT_TRUE(desktopLog().contains(QStringLiteral(
        "TamvoCapture E dictate refuse-silent-wav bufs=80 empty=0 inPeak=0.00000 ms=800 pcm=25600 rmsMax=0.00000")))
        << desktopLog().toStdString();

    clearRecords();
    hosts.retry();
    settle();
    EXPECT_EQ(states(), QStringList{kListening}) << "the pass through idle is not reported";
    EXPECT_TRUE(recorder->isRecording());
}

TEST_F(DictateTakeTest, BuiltInPresetsWhileSignedInKeepTheWavForEveryRetry) {
    // No synced presets: the built-ins are active.
    doubleTap();
    speak(200, 500);
    tapGestureOnce();
    ASSERT_EQ(engine->state(), kError);
    EXPECT_EQ(engine->lastErrorMessage(), "Presets still loading — wait a moment and try Dictate again.");
    ASSERT_TRUE(engine->lastRetryWav());
    const QByteArray kept = *engine->lastRetryWav();
    EXPECT_EQ(kept.size(), 44 + 2 * 16 * 700);

    clearRecords();
    hosts.retry();
    EXPECT_EQ(engine->state(), kTranscribing);
    settle();
    EXPECT_EQ(states(), (QStringList{kTranscribing, kError}));
    EXPECT_EQ(notes, QStringList{DictateEngine::presetsLoadingMessage});
    EXPECT_EQ(engine->lastRetryWav(), std::optional<QByteArray>(kept));
    EXPECT_EQ(dictateRequests(), 0);
}

TEST_F(DictateTakeTest, AnAccountWithoutPresetsIsToldWhereToMakeOneBeforeItSpeaks) {
    // The account's configuration arrived with no presets: the built-ins stay for the picker,
    // but nothing could be sent.
    engine->setAccountPresets(DictateControl::AccountPresets::none);
    doubleTap();
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_FALSE(recorder->isRecording());
    ASSERT_FALSE(notes.isEmpty());
    EXPECT_EQ(notes.last(), DictateEngine::noPresetsMessage);
    EXPECT_NE(notes.last(), DictateEngine::presetsLoadingMessage);
    EXPECT_EQ(dictateSettingsOpened, 1);
    EXPECT_EQ(dictateRequests(), 0);

    // Once the account has presets, the same gesture dictates.
    applySynced();
    engine->setAccountPresets(DictateControl::AccountPresets::some);
    doubleTap();
    EXPECT_EQ(engine->state(), kListening);
    EXPECT_EQ(dictateSettingsOpened, 1);
}

TEST_F(DictateTakeTest, PresetsFoundMissingDuringATakeSayWhereToMakeOneAndKeepTheWav) {
    // Still loading when the take starts; the configuration says "none" before it ends.
    doubleTap();
    speak(200, 500);
    engine->setAccountPresets(DictateControl::AccountPresets::none);
    tapGestureOnce();
    ASSERT_EQ(engine->state(), kError);
    EXPECT_EQ(engine->lastErrorMessage(), DictateEngine::noPresetsMessage);
    EXPECT_EQ(dictateSettingsOpened, 1);
    EXPECT_TRUE(engine->lastRetryWav().has_value());
    EXPECT_EQ(dictateRequests(), 0);
}

TEST_F(DictateTakeTest, ProductFailuresDecideWhatRetryDoes) {
    applySynced();
    struct Case {
        const char* name;
        std::optional<QString> error;
        EncodableMap answer;
        QString message;
        bool resendsTheTake;
    };
    const std::vector<Case> cases{
        {"the product layer fails", QStringLiteral("Backend unavailable"), {}, QStringLiteral("Backend unavailable"), true},
        {"blank text", std::nullopt, EncodableMap{{QStringLiteral("text"), QStringLiteral(" \n ")}},
         QStringLiteral("No words were returned. Try again."), false},
        {"text that is not a text", std::nullopt, EncodableMap{{QStringLiteral("text"), 42}},
         QStringLiteral("No words were returned. Try again."), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        product->errorMessage = c.error;
        product->answer = c.answer;
        doubleTap();
        feed(500, 0.05f);
        tapGestureOnce();
        ASSERT_TRUE(runUntilState(kError));
        EXPECT_EQ(engine->lastErrorMessage(), c.message);
        EXPECT_EQ(notes.last(), c.message);
        EXPECT_TRUE(hosts.last().canRetry);
        const QByteArray sent = lastRequest()->getBytes(QStringLiteral("wav"));
        EXPECT_EQ(engine->lastRetryWav().has_value(), c.resendsTheTake);

        const int before = dictateRequests();
        product->errorMessage.reset();
        product->answer = EncodableMap{{QStringLiteral("text"), QStringLiteral("second try")}};
        clearRecords();
        hosts.retry();
        settle();
        if (c.resendsTheTake) {
            ASSERT_TRUE(runUntilState(kSuccess));
            EXPECT_EQ(dictateRequests(), before + 1);
            EXPECT_EQ(lastRequest()->getBytes(QStringLiteral("wav")), sent) << "the same take again";
            EXPECT_EQ(states(), (QStringList{kTranscribing, kSuccess}));
        } else {
            EXPECT_EQ(states(), QStringList{kListening}) << "a new take, without a reported idle";
            EXPECT_EQ(dictateRequests(), before);
        }
        reset();
    }
}

// A start pressed while the last take is still on its way starts a new take, whether it comes
// from the gesture or from the menu and the dictation chord: the last one goes on by itself and
// lands, and the bubble shows only the take that records.
TEST_F(DictateTakeTest, AStartDuringTheLastTakesUploadStartsANewTakeAndBothLand) {
    applySynced();
    const std::vector<std::pair<const char*, std::function<void()>>> starts{
        {"a double tap", [this] { doubleTap(); }},
        {"the menu or the dictation chord",
         [this] {
             engine->startFromMenu();
             run(60);
         }},
    };
    for (const auto& [name, startAgain] : starts) {
        SCOPED_TRACE(name);
        const QString first = QStringLiteral("first words of ") + QLatin1String(name);
        const QString second = QStringLiteral("second words of ") + QLatin1String(name);
        product->hold = true;
        startTakeAndSpeak();
        doubleTap();
        ASSERT_EQ(engine->state(), kTranscribing);
        ASSERT_EQ(product->held().size(), 1u);
        clearRecords();

        // Half a second after the stop, as a user starts the next sentence. The bubble shows the
        // new take before its start asks whether it may run, which asks other processes.
        run(500);
        std::optional<BubbleShot> shownWhenAsked;
        engine->hooks.captureAllowed = [this, &shownWhenAsked] {
            if (!shownWhenAsked) shownWhenAsked = hosts.last();
            return captureAllowed;
        };
        startAgain();
        engine->hooks.captureAllowed = [this] { return captureAllowed; };
        ASSERT_EQ(engine->state(), kListening) << "the start was dropped";
        EXPECT_EQ(hosts.last().phase, Phase::listening);
        ASSERT_TRUE(shownWhenAsked);
        EXPECT_TRUE(!shownWhenAsked->hidden && shownWhenAsked->phase == Phase::listening)
            << "the bubble did not show the new take while its start asked: " << testing::PrintToString(*shownWhenAsked);
        // The first take's words arrive while the second records: they land, nothing else moves.
        product->held().front().success(EncodableMap{{QStringLiteral("text"), first}});
        product->held().clear();
        run(1500);
        EXPECT_TRUE(fieldValue().contains(first)) << fieldValue().toStdString();
        EXPECT_EQ(engine->state(), kListening);
        EXPECT_EQ(hosts.last().phase, Phase::listening) << "the bubble showed the first take's end";
        EXPECT_FALSE(states().contains(kSuccess));

        product->hold = false;
        product->answer = EncodableMap{{QStringLiteral("text"), second}};
        speak(200, 600);
        doubleTap();
        ASSERT_TRUE(runUntilState(kSuccess));
        EXPECT_TRUE(fieldValue().contains(first));
        EXPECT_TRUE(fieldValue().contains(second));
        ASSERT_TRUE(runUntilState(kIdle));
    }
}

// The tray's Dictate with no microphone connected: the bubble says so, and nothing records.
TEST_F(DictateTakeTest, WithoutAMicrophoneTheBubbleSaysSo) {
    applySynced();
    engine->tellNoMicrophone();
    expectNoMicrophoneShownThenGone();
}

// A start refused after the bubble already showed it (signed out meanwhile) puts the bubble away;
// the take before it still lands.
TEST_F(DictateTakeTest, AStartRefusedAfterTheBubbleShowedItLeavesNothingBehind) {
    applySynced();
    product->hold = true;
    startTakeAndSpeak();
    doubleTap();
    ASSERT_EQ(engine->state(), kTranscribing);
    run(500);
    signedIn = false;
    doubleTap();
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_FALSE(hosts.visible());
    EXPECT_EQ(signInsOpened, 1);
    signedIn = true;
    product->held().front().success(EncodableMap{{QStringLiteral("text"), QStringLiteral("earlier words")}});
    product->held().clear();
    run(1500);
    EXPECT_TRUE(fieldValue().contains(QStringLiteral("earlier words"))) << fieldValue().toStdString();
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_FALSE(hosts.visible());
}

// The double tap that ends a take reaches the app in one burst while it is busy, and the app gets
// to the stop only later: its second tap starts nothing (nor counts as a second stop), and a start
// half a second after the stop is a new take all the same.
TEST_F(DictateTakeTest, TheStopsSecondTapStartsNothingHoweverLateTheStopRuns) {
    applySynced();
    product->hold = true;
    startTakeAndSpeak();
    events.setModifiers(os::EventFlags::option);
    events.setModifiers(0);
    events.setModifiers(os::EventFlags::option);
    events.setModifiers(0);
    clock.advance(std::chrono::milliseconds(200));
    settle();
    ASSERT_EQ(engine->state(), kTranscribing);
    run(100);
    EXPECT_EQ(engine->state(), kTranscribing) << "the rest of the stopping double tap started a take";
    EXPECT_EQ(product->held().size(), 1u);

    // Half a second after the user pressed the stop, which the app got to only a moment ago.
    doubleTap();
    EXPECT_EQ(engine->state(), kListening) << "the start half a second after the stop was dropped";
}

// A take whose server could not be reached is kept (on disk, privately) until it is delivered:
// Retry sends it while the failure shows, and once the bubble is gone it is sent again by itself
// as soon as the server answers, landing where it was meant to.
TEST_F(DictateTakeTest, ATakeTheServerDidNotGetIsKeptAndSentAgainByItself) {
    applySynced();
    product->errorMessage = QStringLiteral("Cannot reach the server.");
    product->errorCode = QStringLiteral("unreachable");
    startTakeAndSpeak();
    doubleTap();
    ASSERT_TRUE(runUntilState(kError));
    EXPECT_TRUE(hosts.last().canRetry);
    ASSERT_EQ(engine->keptTakeIds().size(), 1u);
    const QString id = engine->keptTakeIds().front();
    const QString wavPath = KeptDictationTakes::wavPath(id);
    ASSERT_TRUE(QFile::exists(wavPath));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(wavPath) & others, QFile::Permissions()) << "the take is open to others";
    EXPECT_EQ(QFileInfo(KeptWork::defaultFolder()).permissions() & others, QFile::Permissions());
    const QByteArray sent = lastRequest()->getBytes(QStringLiteral("wav"));

    // The failure hides; the take stays, and is tried again while the server stays away.
    run(8100);
    EXPECT_EQ(engine->state(), kIdle);
    const int before = dictateRequests();
    run(static_cast<int>(DictateEngine::resendInterval.count()) * 2 + 100);
    EXPECT_GT(dictateRequests(), before) << "the kept take was not tried again";
    EXPECT_EQ(engine->keptTakeIds().size(), 1u);
    EXPECT_EQ(engine->state(), kIdle) << "a quiet retry changed the state";

    // The server answers again: the take lands in the editor, once, and is no longer kept.
    product->errorMessage.reset();
    product->answer = EncodableMap{{QStringLiteral("text"), QStringLiteral("kept words")}};
    const int answered = dictateRequests();
    run(static_cast<int>(DictateEngine::resendInterval.count()) + 2000);
    EXPECT_EQ(dictateRequests(), answered + 1);
    EXPECT_EQ(lastRequest()->getBytes(QStringLiteral("wav")), sent);
    EXPECT_TRUE(fieldValue().contains(QStringLiteral("kept words"))) << fieldValue().toStdString();
    EXPECT_TRUE(engine->keptTakeIds().empty());
    EXPECT_FALSE(QFile::exists(wavPath));
    run(static_cast<int>(DictateEngine::resendInterval.count()) * 2);
    EXPECT_EQ(dictateRequests(), answered + 1) << "a delivered take was sent again";
}

// A kept take is its account's: another account signed in sends none of it, and it goes, with the
// key it first went with, once its own account is back.
TEST_F(DictateTakeTest, AKeptTakeGoesOnlyForItsOwnAccountWithItsKey) {
    applySynced();
    product->errorMessage = QStringLiteral("Cannot reach the server.");
    product->errorCode = QStringLiteral("unreachable");
    startTakeAndSpeak();
    doubleTap();
    ASSERT_TRUE(runUntilState(kError));
    const QString key = lastRequest()->getString(QStringLiteral("idempotencyKey"));
    ASSERT_FALSE(key.isEmpty());
    ASSERT_EQ(engine->keptTakeIds(), std::vector<QString>{key});
    run(8100);
    product->errorMessage.reset();
    product->answer = EncodableMap{{QStringLiteral("text"), QStringLiteral("kept words")}};

    const KeptOwner ada = keptOwner;
    keptOwner = KeptOwner{ada.backend, QStringLiteral("user-bob"), QStringLiteral("sign-in-bob")};
    const int before = dictateRequests();
    run(static_cast<int>(DictateEngine::resendInterval.count()) * 3);
    EXPECT_EQ(dictateRequests(), before) << "sent under another account";

    keptOwner = KeptOwner{ada.backend, ada.account, QStringLiteral("sign-in-ada-again")};
    run(static_cast<int>(DictateEngine::resendInterval.count()) + 2000);
    EXPECT_EQ(dictateRequests(), before + 1);
    EXPECT_EQ(lastRequest()->getString(QStringLiteral("idempotencyKey")), key);
    EXPECT_TRUE(engine->keptTakeIds().empty());
}

// A kept take that goes later is pasted only while the user is still in the window it was made
// for (its process, class and window). Once the user moved on (another application, another
// window of the same one, or a restart that forgot the window) its text waits in the bubble with
// Copy and Paste here, and nothing is brought to front or typed into.
TEST_F(DictateTakeTest, AKeptTakeLandsOnlyWhereTheUserStillIs) {
    // Takes other tests kept on disk would come back with the restart.
    QDir(KeptWork::defaultFolder()).removeRecursively();
    applySynced();
    const os::RunningApplication editorWindow{editor.pid, editor.bundleIdentifier, editor.localizedName, 7001};
    const os::RunningApplication mail{41, QStringLiteral("org.example.mail"), QStringLiteral("Mail"), 7101};
    enum class Then { stays, otherApplication, otherWindow, restart };
    struct Case {
        const char* name;
        Then then;
        bool lands;
    };
    const std::vector<Case> cases{
        {"the user stays in the editor", Then::stays, true},
        {"the user went to another application", Then::otherApplication, false},
        {"the user went to another window of the editor", Then::otherWindow, false},
        {"the app started again meanwhile", Then::restart, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString words = QStringLiteral("kept words ") + QString::fromLatin1(c.name);
        workspace.addApplication(editorWindow);
        workspace.bringToFront(editor.pid);
        product->errorMessage = QStringLiteral("Cannot reach the server.");
        product->errorCode = QStringLiteral("unreachable");
        startTakeAndSpeak();
        doubleTap();
        ASSERT_TRUE(runUntilState(kError));
        run(8100);
        ASSERT_EQ(engine->state(), kIdle);
        ASSERT_EQ(engine->keptTakeIds().size(), 1u);
        // The server is back; the user is somewhere by the time the take goes again.
        const QString editorBefore = fieldValue();
        const int postsBefore = static_cast<int>(events.posts().size());
        const qsizetype activationsBefore = workspace.activations().size();
        pasteboard.simulateExternalCopy(QStringLiteral("the user's words"));
        product->errorMessage.reset();
        product->answer = EncodableMap{{QStringLiteral("text"), words}};
        const int answered = dictateRequests();

        switch (c.then) {
        case Then::stays: break;
        case Then::otherApplication:
            workspace.addApplication(mail);
            workspace.bringToFront(mail.pid);
            break;
        case Then::otherWindow:
            workspace.addApplication(os::RunningApplication{editor.pid, editor.bundleIdentifier, editor.localizedName, 7002});
            break;
        case Then::restart:
            makeEngine();
            applySynced();
            engine->restoreKeptTakes();
            break;
        }
        run(static_cast<int>(DictateEngine::resendInterval.count()) + 2000);
        ASSERT_EQ(dictateRequests(), answered + 1);
        EXPECT_TRUE(engine->keptTakeIds().empty());
        EXPECT_EQ(workspace.activations().size(), activationsBefore) << "a window was brought to front";
        if (c.lands) {
            EXPECT_TRUE(fieldValue().contains(words)) << fieldValue().toStdString();
            EXPECT_FALSE(engine->held());
        } else {
            EXPECT_EQ(fieldValue(), editorBefore);
            EXPECT_EQ(static_cast<int>(events.posts().size()), postsBefore) << "a key was sent";
            EXPECT_EQ(pasteboard.string(), std::optional<QString>(QStringLiteral("the user's words")));
            ASSERT_TRUE(engine->held());
            EXPECT_EQ(engine->held()->text, words);
            EXPECT_EQ(hosts.last().phase, Phase::held);
            EXPECT_EQ(hosts.last().message, DictateEngine::movedOnMessage);
            EXPECT_EQ(hosts.last().heldText, words);
            hosts.tap();
            run(50);
        }
        EXPECT_FALSE(engine->held());
    }
}

// The server answers again while the failure still shows: the take goes again by itself within a
// few seconds and the bubble follows it to its success; a Retry pressed while it is on its way
// follows that send instead of sending the take twice; a dismissal meanwhile drops it for good.
TEST_F(DictateTakeTest, AKeptTakeGoesAgainByItselfWhileItsFailureShows) {
    applySynced();
    enum class Meanwhile { nothing, retry, dismiss };
    for (const Meanwhile meanwhile : {Meanwhile::nothing, Meanwhile::retry, Meanwhile::dismiss}) {
        const char* name = meanwhile == Meanwhile::retry     ? "Retry pressed meanwhile"
                           : meanwhile == Meanwhile::dismiss ? "dismissed meanwhile"
                                                             : "left alone";
        SCOPED_TRACE(name);
        const QString words = QStringLiteral("words when ") + QLatin1String(name);
        product->errorMessage = QStringLiteral("Cannot reach the server.");
        product->errorCode = QStringLiteral("unreachable");
        product->hold = false;
        startTakeAndSpeak();
        doubleTap();
        ASSERT_TRUE(runUntilState(kError));
        ASSERT_EQ(engine->keptTakeIds().size(), 1u);

        // Back two seconds later; its answer waits, so that the user can act meanwhile.
        run(2000);
        ASSERT_EQ(engine->state(), kError);
        product->errorMessage.reset();
        product->hold = true;
        const int before = dictateRequests();
        run(static_cast<int>(DictateEngine::resendInterval.count()) + 100);
        ASSERT_EQ(dictateRequests(), before + 1) << "the take was not sent again while its failure showed";
        ASSERT_EQ(product->held().size(), 1u);
        EXPECT_EQ(engine->state(), kError) << "the bubble left the failure before anything came back";
        if (meanwhile == Meanwhile::retry) {
            hosts.retry();
            run(50);
            EXPECT_EQ(engine->state(), kTranscribing);
            EXPECT_EQ(hosts.last().phase, Phase::transcribing);
            EXPECT_EQ(dictateRequests(), before + 1) << "Retry sent the take a second time";
        } else if (meanwhile == Meanwhile::dismiss) {
            pressKey(kEsc);
            EXPECT_EQ(engine->state(), kIdle);
            EXPECT_TRUE(engine->keptTakeIds().empty());
        }
        product->held().front().success(EncodableMap{{QStringLiteral("text"), words}});
        product->held().clear();
        if (meanwhile == Meanwhile::dismiss) {
            run(1500);
            EXPECT_FALSE(fieldValue().contains(words)) << "a dismissed take landed";
            EXPECT_EQ(engine->state(), kIdle);
        } else {
            ASSERT_TRUE(runUntilState(kSuccess));
            EXPECT_EQ(hosts.last().phase, Phase::success);
            EXPECT_TRUE(fieldValue().contains(words)) << fieldValue().toStdString();
            ASSERT_TRUE(runUntilState(kIdle));
        }
        EXPECT_TRUE(engine->keptTakeIds().empty());
        EXPECT_FALSE(hosts.visible());
        run(static_cast<int>(DictateEngine::resendInterval.count()) * 2);
        EXPECT_EQ(dictateRequests(), before + 1) << "the take was sent again";
    }
}

// Dismissing a failure discards the take it kept; a failure that would only repeat keeps nothing.
TEST_F(DictateTakeTest, ADismissedOrHopelessFailureKeepsNoTake) {
    applySynced();
    product->errorMessage = QStringLiteral("Cannot reach the server.");
    product->errorCode = QStringLiteral("unreachable");
    startTakeAndSpeak();
    doubleTap();
    ASSERT_TRUE(runUntilState(kError));
    ASSERT_EQ(engine->keptTakeIds().size(), 1u);
    const QString wavPath = KeptDictationTakes::wavPath(engine->keptTakeIds().front());
    ASSERT_TRUE(QFile::exists(wavPath));
    pressKey(kEsc);
    EXPECT_TRUE(engine->keptTakeIds().empty());
    EXPECT_FALSE(QFile::exists(wavPath));

    product->errorCode = QStringLiteral("failed");
    product->errorMessage = QStringLiteral("Bad request");
    startTakeAndSpeak();
    doubleTap();
    ASSERT_TRUE(runUntilState(kError));
    EXPECT_TRUE(engine->keptTakeIds().empty());
    EXPECT_TRUE(hosts.last().canRetry) << "Retry still resends it while shown";
}

// A kept take the server refuses when it goes again by itself is still the user's: the bubble
// says why with Retry, it is not sent again unasked, Retry sends it, a bubble that hid leaves it
// kept for the next start, and only a dismissal lets it go.
TEST_F(DictateTakeTest, AKeptTakeTheServerRefusesWaitsForTheUser) {
    applySynced();
    enum class Then { retry, hideAndRestart, dismiss };
    // The restart comes last: takes on the engine made anew would need the fixture's set-up again.
    for (const Then then : {Then::retry, Then::dismiss, Then::hideAndRestart}) {
        SCOPED_TRACE(static_cast<int>(then));
        product->errorMessage = QStringLiteral("Cannot reach the server.");
        product->errorCode = QStringLiteral("unreachable");
        startTakeAndSpeak();
        doubleTap();
        ASSERT_TRUE(runUntilState(kError));
        run(8100);
        ASSERT_EQ(engine->state(), kIdle);
        ASSERT_EQ(engine->keptTakeIds().size(), 1u);
        const QString wavPath = KeptDictationTakes::wavPath(engine->keptTakeIds().front());

        product->errorCode = QStringLiteral("failed");
        product->errorMessage = QStringLiteral("The audio could not be read.");
        const int before = dictateRequests();
        ASSERT_TRUE(runUntilState(kError));
        EXPECT_EQ(dictateRequests(), before + 1);
        EXPECT_EQ(engine->lastErrorMessage(), "An earlier dictation could not be sent: The audio could not be read.");
        EXPECT_TRUE(hosts.last().canRetry);
        ASSERT_EQ(engine->keptTakeIds().size(), 1u) << "the refused take was thrown away";
        EXPECT_TRUE(QFile::exists(wavPath));
        run(static_cast<int>(DictateEngine::resendInterval.count()) * 2);
        EXPECT_EQ(dictateRequests(), before + 1) << "a refused take went again unasked";

        switch (then) {
        case Then::retry:
            product->errorMessage.reset();
            product->answer = EncodableMap{{QStringLiteral("text"), QStringLiteral("readable at last")}};
            hosts.retry();
            ASSERT_TRUE(runUntilState(kSuccess));
            EXPECT_EQ(dictateRequests(), before + 2);
            EXPECT_TRUE(fieldValue().contains(QStringLiteral("readable at last"))) << fieldValue().toStdString();
            run(3000);
            break;
        case Then::hideAndRestart:
            run(static_cast<int>(DictateEngine::failureDisplay.count()));
            ASSERT_EQ(engine->state(), kIdle);
            EXPECT_EQ(engine->keptTakeIds().size(), 1u) << "the hidden bubble took the take with it";
            run(static_cast<int>(DictateEngine::resendInterval.count()) * 3);
            EXPECT_EQ(dictateRequests(), before + 1);
            // The next start offers it again: refused again, the user lets it go.
            makeEngine();
            applySynced();
            engine->restoreKeptTakes();
            ASSERT_TRUE(runUntilState(kError));
            EXPECT_EQ(dictateRequests(), before + 2);
            pressKey(kEsc);
            break;
        case Then::dismiss:
            pressKey(kEsc);
            break;
        }
        EXPECT_TRUE(engine->keptTakeIds().empty());
        EXPECT_FALSE(QFile::exists(wavPath));
    }
}

TEST_F(DictateTakeTest, AnUnconfirmedPasteLeavesTheTextOnTheClipboard) {
    applySynced();
    editorPastes = false;
    product->answer = EncodableMap{{QStringLiteral("text"), QStringLiteral("lost words")}};
    startTakeAndSpeak(400);
    tapGestureOnce();
    ASSERT_TRUE(runUntilState(kError));
    EXPECT_EQ(notes.last(), "Could not confirm insertion. Text copied to clipboard.");
    EXPECT_EQ(pasteboard.string(), std::optional<QString>(QStringLiteral("lost words")));
    EXPECT_EQ(fieldValue(), "Dear team, please review");
    EXPECT_EQ(engine->lastRetryWav(), std::nullopt);
}

TEST_F(DictateTakeTest, AFailureHidesAfterEightSecondsUnlessRetried) {
    applySynced();
    product->errorMessage = QStringLiteral("Backend unavailable");
    startTakeAndSpeak(400);
    pressKey(kRight);  // this take only
    tapGestureOnce();
    ASSERT_TRUE(runUntilState(kError));
    // Retry 7 s later: the pending hide goes, the new failure gets a fresh 8 s.
    run(7000);
    hosts.retry();
    ASSERT_TRUE(runUntilState(kError));
    run(1500);
    EXPECT_EQ(engine->state(), kError) << "the first failure's hide was cancelled";
    run(6480);
    EXPECT_EQ(engine->state(), kError);
    clearRecords();
    run(40);
    EXPECT_EQ(states(), QStringList{kIdle});
    EXPECT_EQ(reports.back().getString(QStringLiteral("presetId")), "s-clean");
    EXPECT_TRUE(hosts.last().hidden);
    EXPECT_EQ(engine->lastRetryWav(), std::nullopt);
}

// ---- cancel ----

TEST_F(DictateTakeTest, ACancelWhileTheProductLayerWorksDropsTheLateAnswer) {
    applySynced();
    product->hold = true;
    startTakeAndSpeak(400);
    tapGestureOnce();
    ASSERT_EQ(product->held().size(), 1u);
    const quint64 generation = engine->generation();
    pressKey(kEsc);
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_EQ(engine->generation(), generation + 1);
    EXPECT_TRUE(hosts.last().hidden);

    clearRecords();
    product->held()[0].success(EncodableMap{{QStringLiteral("text"), QStringLiteral("late words")}});
    run(2000);
    EXPECT_EQ(fieldValue(), "Dear team, please review") << "nothing is pasted";
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(notes.isEmpty());
    EXPECT_TRUE(hosts.shots.empty());
    EXPECT_EQ(engine->lastRetryWav(), std::nullopt);
}

TEST_F(DictateTakeTest, EscAbandonsTheTakeInEveryStateAndReturnsHome) {
    applySynced();
    product->answer = EncodableMap{{QStringLiteral("text"), QStringLiteral("ok")}};
    struct Case {
        QString state;
        std::function<void(DictateTakeTest&)> reach;
    };
    const auto end = [](DictateTakeTest& t) {
        t.feed(400, 0.05f);
        t.tapGestureOnce();
    };
    const std::vector<Case> cases{
        {kListening, [](DictateTakeTest&) {}},
        {kTranscribing, [end](DictateTakeTest& t) {
             t.product->hold = true;
             end(t);
         }},
        {kSuccess, [end](DictateTakeTest& t) {
             end(t);
             t.runUntilState(kSuccess);
         }},
        {kError, [end](DictateTakeTest& t) {
             t.product->errorMessage = QStringLiteral("Backend unavailable");
             end(t);
             t.runUntilState(kError);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state.toStdString());
        doubleTap();
        pressKey(kRight);
        c.reach(*this);
        ASSERT_EQ(engine->state(), c.state);
        EXPECT_EQ(engine->preset().id, "s-en");
        clearRecords();
        // This application's own Esc is swallowed.
        pressKey(kEsc, false, os::FakeEventTap::Destination::thisApplication);
        EXPECT_EQ(states(), QStringList{kIdle});
        EXPECT_EQ(engine->preset().id, "s-clean");
        EXPECT_TRUE(hosts.last().hidden);
        EXPECT_FALSE(recorder->isRecording());
        run(1000);
        EXPECT_EQ(states(), QStringList{kIdle}) << "nothing of the abandoned take comes back";
        reset();
    }
}

TEST_F(DictateTakeTest, TheBubbleButtonFinishesListensCancelsOrWaits) {
    applySynced();
    product->answer = EncodableMap{{QStringLiteral("text"), QStringLiteral("ok")}};
    // The answer waits, so that the take is seen between its send and its paste.
    product->hold = true;
    doubleTap();
    feed(400, 0.05f);
    hosts.tap();
    settle();
    EXPECT_EQ(engine->state(), kTranscribing) << "listening: the tap sends";
    reset();

    product->hold = true;
    doubleTap();
    feed(400, 0.05f);
    tapGestureOnce();
    ASSERT_EQ(engine->state(), kTranscribing);
    hosts.tap();
    EXPECT_EQ(engine->state(), kIdle) << "transcribing: the tap cancels";
    reset();

    product->errorMessage = QStringLiteral("Backend unavailable");
    doubleTap();
    feed(400, 0.05f);
    tapGestureOnce();
    ASSERT_TRUE(runUntilState(kError));
    clearRecords();
    hosts.tap();
    settle();
    EXPECT_EQ(engine->state(), kError) << "error: the tap does nothing";
    EXPECT_TRUE(reports.empty());
}

TEST_F(DictateTakeTest, StartingFromTheMenuAgainAbandonsTheRunningTake) {
    applySynced();
    engine->startFromMenu();
    settle();
    ASSERT_EQ(engine->state(), kListening);
    pressKey(kRight);
    feed(300, 0.05f);
    const quint64 generation = engine->generation();
    clearRecords();
    engine->startFromMenu();
    settle();
    EXPECT_EQ(engine->generation(), generation + 1);
    EXPECT_EQ(states(), (QStringList{kIdle, kListening}));
    EXPECT_EQ(engine->preset().id, "s-clean");
    ASSERT_GE(hosts.shots.size(), 2u);
    EXPECT_NE(std::find(hosts.shots.begin(), hosts.shots.end(), hiddenShot()), hosts.shots.end());
    EXPECT_EQ(hosts.last().phase, Phase::listening);
    // The new take starts empty.
    feed(400, 0.05f);
    product->answer = EncodableMap{{QStringLiteral("text"), QStringLiteral("ok")}};
    tapGestureOnce();
    ASSERT_TRUE(runUntilState(kSuccess));
    EXPECT_EQ(lastRequest()->getBytes(QStringLiteral("wav")).size(), 44 + 2 * 16 * 400);
}

TEST_F(DictateTakeTest, RefusalsBeforeATakeStartsAreNotesOnly) {
    applySynced();
    struct Case {
        const char* name;
        std::function<void(DictateTakeTest&)> setup;
        QStringList notes;
        int deskShown;
        int signIns;
    };
    const QString micDenied = VoiceRecorderError(VoiceRecorderError::Code::microphonePermissionDenied).description();
    const std::vector<Case> cases{
        {"dictation is off",
         [](DictateTakeTest& t) { t.engine->apply(VoiceGestureModifier::option, {}, {}, true, false); },
         {DictateControl::offNote}, 0, 0},
        {"the capture gate fails", [](DictateTakeTest& t) { t.captureAllowed = false; }, {}, 1, 0},
        {"a form recording runs", [](DictateTakeTest& t) { t.formRecording = true; }, {}, 0, 0},
        {"the microphone is not allowed",
         [](DictateTakeTest& t) { t.permissions.setMicrophoneAuthorization(os::MicrophoneAuthorization::denied); },
         {micDenied}, 0, 0},
        {"signed out meanwhile", [](DictateTakeTest& t) { t.signedIn = false; },
         {QStringLiteral("Signed out — click Dev sign-in in Desk, then dictate again.")}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup(*this);
        clearRecords();
        deskShown = 0;
        signInsOpened = 0;
        engine->startFromMenu();
        settle();
        EXPECT_EQ(engine->state(), kIdle);
        EXPECT_TRUE(reports.empty());
        EXPECT_TRUE(hosts.shots.empty());
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(deskShown, c.deskShown);
        EXPECT_EQ(signInsOpened, c.signIns);
        EXPECT_FALSE(recorder->isRecording());
        captureAllowed = true;
        signedIn = true;
        formRecording = false;
        permissions.setMicrophoneAuthorization(os::MicrophoneAuthorization::authorized);
        applySynced();
    }
}

TEST_F(DictateTakeTest, ARecorderThatFailsToStartTwiceIsANote) {
    applySynced();
    microphone->failStarts(100, os::AudioInputError{os::AudioInputError::Code::startFailed, QStringLiteral("device busy")});
    clearRecords();
    engine->startFromMenu();
    settle();
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_TRUE(reports.empty());
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0], VoiceRecorderError(VoiceRecorderError::Code::engineStartFailed,
                                           os::AudioInputError{os::AudioInputError::Code::startFailed, QStringLiteral("device busy")}.description())
                            .description());
    EXPECT_FALSE(engine->ownsTake());
}

// A microphone unplugged since the checks last heard from the sound server: the recorder finds no
// device, and the bubble says so as the tray's Dictate does when the checks know.
TEST_F(DictateTakeTest, AMicrophoneGoneSinceTheChecksIsSaidOnTheBubble) {
    applySynced();
    microphone->setInputFormat(os::AudioFormat{0, 0, os::SampleFormat::float32});
    microphone->setFormatAfterRebuild(os::AudioFormat{0, 0, os::SampleFormat::float32});
    microphone->setDeviceName(std::nullopt);
    clearRecords();
    engine->startFromMenu();
    settle();
    expectNoMicrophoneShownThenGone();
}

// ---- the shared recorder ----

TEST_F(DictateTakeTest, NoTakeStartsWhileAnotherTakeHoldsTheRecorder) {
    applySynced();
    SystemLines log;
    recorder->start(true);  // the assistant's take
    feed(200, 0.05f);
    clearRecords();
    doubleTap();
    engine->startFromMenu();
    settle();
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(notes.isEmpty());
    EXPECT_TRUE(hosts.shots.empty());
    EXPECT_TRUE(log.lines.contains(QStringLiteral("DictateEngine: not starting — the recorder is busy with another take")));
    ASSERT_TRUE(recorder->isRecording());
    feed(100, 0.05f);
    EXPECT_EQ(recorder->stop().size(), 44 + 2 * 16 * 300) << "the other take was not reset";
}

TEST_F(DictateTakeTest, CancelsAndFailuresLeaveAnotherEnginesTakeAlone) {
    applySynced();
    const auto waitForText = [](DictateTakeTest& t) {
        t.product->hold = true;
        t.startTakeAndSpeak(400);
        t.tapGestureOnce();
        ASSERT_EQ(t.engine->state(), kTranscribing);
    };
    struct Case {
        const char* name;
        std::function<void(DictateTakeTest&)> before;
        std::function<void(DictateTakeTest&)> end;
        QString state;
    };
    const std::vector<Case> cases{
        {"a cancel while idle", [](DictateTakeTest&) {}, [](DictateTakeTest& t) { t.engine->cancel(true); }, kIdle},
        {"Esc while transcribing", waitForText, [](DictateTakeTest& t) { t.pressKey(kEsc); }, kIdle},
        {"a product failure while transcribing", waitForText,
         [](DictateTakeTest& t) {
             ASSERT_EQ(t.product->held().size(), 1u);
             t.product->held()[0].error(QStringLiteral("failed"), QStringLiteral("Backend unavailable"));
             t.run(20);
         },
         kError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before(*this);
        // The assistant takes the free recorder.
        recorder->start(true);
        feed(200, 0.05f);
        c.end(*this);
        EXPECT_EQ(engine->state(), c.state);
        ASSERT_TRUE(recorder->isRecording());
        feed(100, 0.05f);
        EXPECT_EQ(recorder->stop().size(), 44 + 2 * 16 * 300) << "the other take kept all its audio";
        reset();
    }
}

TEST_F(DictateTakeTest, AnInterruptionFailsOnlyATakeOfThisEngineThatRecords) {
    applySynced();
    const os::AudioFormat format{DictateFixture::sampleRate, 1, os::SampleFormat::float32};

    // Another engine's take is cut.
    recorder->start(true);
    clearRecords();
    microphone->changeConfiguration(format);
    run(20);
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_TRUE(notes.isEmpty());
    EXPECT_TRUE(reports.empty());

    // Dictation waits for its text while another take is cut.
    product->hold = true;
    startTakeAndSpeak(400);
    tapGestureOnce();
    ASSERT_EQ(engine->state(), kTranscribing);
    recorder->start(true);
    clearRecords();
    microphone->changeConfiguration(format);
    run(20);
    EXPECT_EQ(engine->state(), kTranscribing);
    EXPECT_TRUE(notes.isEmpty());
    reset();

    // Dictation's own take is cut.
    doubleTap();
    feed(300, 0.05f);
    clearRecords();
    microphone->changeConfiguration(format);
    run(20);
    EXPECT_EQ(states(), QStringList{kError});
    EXPECT_EQ(notes, QStringList{"Microphone was interrupted."});
    EXPECT_EQ(hosts.last(), shot(Phase::error, "CLEAN", 0, false, 2, 3, QStringLiteral("Microphone was interrupted.")));
}

TEST_F(DictateTakeTest, RecoverRearmsOrFailsAStoppedTake) {
    applySynced();
    engine->detector().stop();
    engine->recover();
    EXPECT_TRUE(engine->detector().isRunning()) << "idle: recover re-arms";

    // A live take is left alone.
    doubleTap();
    feed(300, 0.05f);
    engine->recover();
    EXPECT_EQ(engine->state(), kListening);
    EXPECT_TRUE(recorder->isRecording());
    feed(200, 0.05f);
    product->answer = EncodableMap{{QStringLiteral("text"), QStringLiteral("ok")}};
    tapGestureOnce();
    ASSERT_TRUE(runUntilState(kSuccess));
    EXPECT_EQ(lastRequest()->getBytes(QStringLiteral("wav")).size(), 44 + 2 * 16 * 500);
    run(1000);

    // The recorder stopped under the take.
    doubleTap();
    feed(300, 0.05f);
    recorder->stop();
    engine->recover();
    EXPECT_EQ(engine->state(), kError);
    EXPECT_EQ(notes.last(), "Microphone stopped — try Dictate again.");
    reset();

    // The recorder was interrupted and nobody heard it.
    doubleTap();
    feed(300, 0.05f);
    {
        const QSignalBlocker quiet(recorder.get());
        microphone->changeConfiguration(os::AudioFormat{DictateFixture::sampleRate, 1, os::SampleFormat::float32});
        settle();
    }
    ASSERT_TRUE(recorder->wasInterrupted());
    engine->recover();
    EXPECT_EQ(engine->state(), kError);
    EXPECT_EQ(notes.last(), "Microphone recovered — try Dictate again.");
}

}  // namespace test_dictate_take
}  // namespace tamvo::test

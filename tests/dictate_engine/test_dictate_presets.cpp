#include "dictate_fixture.h"

#include "capture_log.h"

#include <QFile>

#include <functional>

namespace tamvo::test {
namespace test_dictate_presets {

using uiengine::EncodableMap;

constexpr quint64 kOpt = os::EventFlags::option;
constexpr quint64 kCtl = os::EventFlags::control;
constexpr quint16 kEsc = 53;
constexpr quint16 kLeft = 123;
constexpr quint16 kRight = 124;
constexpr quint16 kDown = 125;
constexpr quint16 kUp = 126;
constexpr quint16 kReturn = 36;
constexpr quint16 kSpace = 49;
constexpr quint16 kDigit0 = 29;
constexpr quint16 kDigit1 = 18;
constexpr quint16 kDigit2 = 19;
constexpr quint16 kDigit3 = 20;

const QString kListening = QStringLiteral("listening");
const QString kIdle = QStringLiteral("idle");

QStringList idsOf(const std::vector<CapturePreset>& presets) {
    QStringList ids;
    for (const CapturePreset& p : presets) ids << p.id;
    return ids;
}

QString desktopLog() {
    CaptureLog::waitUntilWritten();
    QFile log(CaptureLog::filePath());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

class DictatePresetsTest : public DictateFixture {
public:
    qint64 nowMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic()).count(); }
    void clearRecords() {
        reports.clear();
        notes.clear();
        hosts.shots.clear();
    }
    void applyPresets(const std::vector<CapturePreset>& list, const QString& activeId = {}) {
        engine->apply(VoiceGestureModifier::option, activeId, list, true, true);
    }
    // A free-talk take with `presetId`, as a preset chord starts it.
    void startWith(const QString& presetId) {
        engine->startDictate(presetId);
        settle();
        ASSERT_EQ(engine->state(), kListening);
    }
    // Option and control held together long enough for the picker.
    void pickerChord() {
        events.setModifiers(kOpt | kCtl);
        run(520);
        events.setModifiers(0);
        run(20);
    }
    // Starts a free-talk take by double tap and answers when its latch opened.
    qint64 startAndTimeLatch() {
        std::optional<qint64> openedAt;
        engine->onState = [&](const EncodableMap& snapshot) {
            reports.push_back(snapshot);
            if (!openedAt && engine->latchOpen()) openedAt = nowMs();
        };
        doubleTap();
        EXPECT_TRUE(openedAt.has_value());
        engine->onState = [this](const EncodableMap& snapshot) { reports.push_back(snapshot); };
        return openedAt.value_or(0);
    }
    // The two taps of a double tap, nothing run after the second release: what comes next is
    // handled at the moment the take is recognised, before it begins.
    void doubleTapWithoutPause() {
        events.setModifiers(kOpt);
        run(80);
        events.setModifiers(0);
        run(150);
        events.setModifiers(kOpt);
        run(80);
        events.setModifiers(0);
    }
    // Runs in 1 ms steps until the latch closes; answers when (at most `limitMs`).
    std::optional<qint64> runUntilLatchCloses(int limitMs) {
        for (int step = 0; step < limitMs && engine->latchOpen(); ++step) run(1);
        if (engine->latchOpen()) return std::nullopt;
        return nowMs();
    }

    const std::vector<CapturePreset> abc{preset(QStringLiteral("a"), QStringLiteral("A"), 1),
                                         preset(QStringLiteral("b"), QStringLiteral("B"), 2),
                                         preset(QStringLiteral("c"), QStringLiteral("C"), 3)};
};

// ---- settings ----

TEST_F(DictatePresetsTest, ApplySettlesTheHomePreset) {
    using Apply = std::pair<QString, std::vector<CapturePreset>>;
    const std::vector<CapturePreset> noSlotTwo{preset(QStringLiteral("x"), QStringLiteral("X"), 3),
                                               preset(QStringLiteral("y"), QStringLiteral("Y"), std::nullopt)};
    const std::vector<CapturePreset> otherSlotTwo{preset(QStringLiteral("p"), QStringLiteral("P"), 1),
                                                  preset(QStringLiteral("q"), QStringLiteral("Q"), 2)};
    struct Case {
        const char* name;
        std::vector<Apply> applies;
        QStringList presets;
        QString home;
    };
    const std::vector<Case> cases{
        {"nothing ever sent: the built-ins, home in slot 2",
         {{QString(), {}}},
         {"local-raw", "local-clean", "local-en", "local-write", "local-term"},
         "local-clean"},
        {"a known active id", {{"s-en", syncedPresets()}}, {"s-raw", "s-clean", "s-en"}, "s-en"},
        {"an unknown active id: slot 2", {{"zzz", syncedPresets()}}, {"s-raw", "s-clean", "s-en"}, "s-clean"},
        {"no slot 2: the first preset", {{"zzz", noSlotTwo}}, {"x", "y"}, "x"},
        {"an empty active id keeps the home", {{"s-en", syncedPresets()}, {QString(), syncedPresets()}},
         {"s-raw", "s-clean", "s-en"}, "s-en"},
        {"an empty list keeps the stored presets", {{"s-en", syncedPresets()}, {QString(), {}}},
         {"s-raw", "s-clean", "s-en"}, "s-en"},
        {"a home that left the list", {{"s-en", syncedPresets()}, {QString(), otherSlotTwo}}, {"p", "q"}, "q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeEngine();
        for (const Apply& a : c.applies) engine->apply(VoiceGestureModifier::option, a.first, a.second, true, true);
        EXPECT_EQ(idsOf(engine->presets()), c.presets);
        EXPECT_EQ(engine->homePresetId(), c.home);
        EXPECT_EQ(engine->preset().id, c.home);
        EXPECT_FALSE(engine->detector().isRunning()) << "apply never starts the detector";
    }
}

TEST_F(DictatePresetsTest, ApplyDuringATakeChangesOnlyWhereItReturns) {
    applySynced();
    doubleTap();
    ASSERT_EQ(engine->state(), kListening);
    engine->apply(VoiceGestureModifier::option, QStringLiteral("s-en"), syncedPresets(), true, false);
    EXPECT_EQ(engine->preset().id, "s-clean");
    EXPECT_EQ(engine->homePresetId(), "s-en");
    EXPECT_TRUE(engine->detector().isRunning()) << "switching off stops the detector only while idle";
    engine->cancel(true);
    EXPECT_EQ(engine->preset().id, "s-en");
    engine->apply(VoiceGestureModifier::option, QString(), {}, true, false);
    EXPECT_FALSE(engine->detector().isRunning());
}

TEST_F(DictatePresetsTest, ArmingFollowsTheStartChordAndTheSwitches) {
    struct Case {
        const char* name;
        keltrig::KeyChord chord;
        bool doubleTapEnabled;
        bool enabled;
        bool running;
        VoiceGestureModifier watched;
    };
    const std::vector<Case> cases{
        {"the gesture", keltrig::KeyChord(), true, true, true, VoiceGestureModifier::control},
        {"a double tap of command as the start chord", keltrig::KeyChord(55, 256, 2), true, true, true,
         VoiceGestureModifier::command},
        {"the double tap switched off", keltrig::KeyChord(), false, true, false, VoiceGestureModifier::control},
        {"a modifier start chord overrides the switch", keltrig::KeyChord(55, 256, 2), false, true, true,
         VoiceGestureModifier::command},
        {"dictation off", keltrig::KeyChord(55, 256, 2), true, false, false, VoiceGestureModifier::control},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeEngine();
        hotkeys.apply(EncodableMap{{QStringLiteral("voiceStart"), c.chord.toMap()}});
        engine->apply(VoiceGestureModifier::control, QString(), syncedPresets(), c.doubleTapEnabled, c.enabled);
        engine->armDetector();
        EXPECT_EQ(engine->detector().isRunning(), c.running);
        EXPECT_EQ(engine->gesture(), c.watched);
        EXPECT_EQ(engine->detector().primaryModifier(), c.watched);
    }
}

TEST_F(DictatePresetsTest, SelectPresetMovesTheHomeAndReportsOnlyWhileIdle) {
    applySynced();
    clearRecords();
    engine->selectPreset(QStringLiteral("nope"));
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(engine->homePresetId(), "s-clean");

    engine->selectPreset(QStringLiteral("s-raw"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].getString(QStringLiteral("presetId")), "s-raw");
    EXPECT_EQ(reports[0].getString(QStringLiteral("presetLabel")), "RAW");
    EXPECT_EQ(reports[0].getString(QStringLiteral("state")), kIdle);

    doubleTap();
    ASSERT_EQ(engine->preset().id, "s-raw");
    clearRecords();
    engine->selectPreset(QStringLiteral("s-en"));
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(engine->preset().id, "s-raw") << "the running take keeps its preset";
    EXPECT_EQ(engine->homePresetId(), "s-en");
    engine->cancel(true);
    EXPECT_EQ(engine->preset().id, "s-en");
}

TEST_F(DictatePresetsTest, PresetChordsStartATakeWithThatPreset) {
    applySynced();
    startWith(QStringLiteral("s-en"));
    EXPECT_EQ(engine->preset().id, "s-en");
    EXPECT_EQ(engine->homePresetId(), "s-clean");
    EXPECT_EQ(notes.last(), "EN · 1-3 / ←→ switch · speak · Alt to send");
    // A second chord abandons the take and starts another.
    startWith(QStringLiteral("unknown"));
    EXPECT_EQ(engine->preset().id, "s-clean") << "an unknown id falls back to the home preset";
}

TEST_F(DictatePresetsTest, WithoutPresetsNothingSwitchesAndTheCurrentPresetStays) {
    makeEngine();
    engine->startFromMenu();
    settle();
    ASSERT_EQ(engine->state(), kListening);
    EXPECT_EQ(engine->preset().id, "local-clean");
    EXPECT_EQ(notes.last(), "CLEAN · 1-0 / ←→ switch · speak · Alt to send");
    clearRecords();
    pressKey(kRight);
    pressKey(kLeft);
    EXPECT_TRUE(reports.empty());
    pressKey(kDigit1);
    EXPECT_EQ(notes, QStringList{"No preset in slot 1"});
    engine->cancel(true);
    EXPECT_EQ(engine->preset().id, "local-clean");
}

TEST_F(DictatePresetsTest, TheHintCountsAtMostTenPresets) {
    std::vector<CapturePreset> many;
    for (int i = 1; i <= 12; ++i) many.push_back(preset(QStringLiteral("p%1").arg(i), QStringLiteral("P%1").arg(i), i));
    applyPresets(many, QStringLiteral("p2"));
    doubleTap();
    EXPECT_EQ(notes.last(), "P2 · 1-10 / ←→ switch · speak · Alt to send");
    EXPECT_EQ(hosts.last().latchCount, 12);
}

// ---- the latch ----

TEST_F(DictatePresetsTest, OrderedPresetsPutSlotsFirstThenNames) {
    applyPresets({preset(QStringLiteral("three"), QStringLiteral("T"), 3),
                  CapturePreset{QStringLiteral("beta"), QStringLiteral("beta"), QStringLiteral("BE"), QStringLiteral("paste"), std::nullopt},
                  preset(QStringLiteral("one"), QStringLiteral("O"), 1),
                  CapturePreset{QStringLiteral("alpha"), QStringLiteral("Alpha"), QStringLiteral("AL"), QStringLiteral("paste"), std::nullopt}});
    EXPECT_EQ(idsOf(engine->orderedPresets()), (QStringList{"one", "three", "alpha", "beta"}));
    // The bubble counts positions in that order.
    startWith(QStringLiteral("alpha"));
    EXPECT_EQ(hosts.last().latchIndex, 3);
    EXPECT_EQ(hosts.last().latchCount, 4);
}

TEST_F(DictatePresetsTest, ArrowsStepThroughThePresetsAndWrap) {
    struct Case {
        const char* name;
        QString start;
        std::vector<std::pair<quint16, bool>> keys;
        QString expected;
        QString note;
    };
    const std::vector<Case> cases{
        {"right from the last wraps to the first", "c", {{kRight, false}}, "a", "Preset · A · speak when ready"},
        {"left from the first wraps to the last", "a", {{kLeft, false}}, "c", "Preset · C · speak when ready"},
        {"down steps forward", "a", {{kDown, false}}, "b", "Preset · B · speak when ready"},
        {"up steps back", "b", {{kUp, false}}, "a", "Preset · A · speak when ready"},
        {"a held arrow steps on every repeat", "a", {{kRight, false}, {kRight, true}, {kRight, true}}, "a",
         "Preset · A · speak when ready"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        applyPresets(abc, QStringLiteral("b"));
        startWith(c.start);
        clearRecords();
        for (const auto& [key, isRepeat] : c.keys) pressKey(key, isRepeat);
        EXPECT_EQ(engine->preset().id, c.expected);
        EXPECT_EQ(notes.last(), c.note);
        EXPECT_EQ(reports.size(), c.keys.size()) << "every step reports";
        EXPECT_EQ(reports.back().getString(QStringLiteral("presetId")), c.expected);
        EXPECT_EQ(reports.back().getString(QStringLiteral("state")), kListening);
        EXPECT_EQ(hosts.last().label, engine->preset().shortLabel);
        EXPECT_EQ(engine->homePresetId(), "b") << "the latch chooses for this take only";
        engine->cancel(true);
    }
}

TEST_F(DictatePresetsTest, ACurrentPresetMissingFromTheListCountsAsTheFirst) {
    for (const quint16 key : {kRight, kLeft}) {
        applyPresets(abc, QStringLiteral("b"));
        startWith(QStringLiteral("b"));
        // New presets arrive during the take; its preset is no longer among them.
        const std::vector<CapturePreset> others{preset(QStringLiteral("p"), QStringLiteral("P"), 1),
                                                preset(QStringLiteral("q"), QStringLiteral("Q"), 2),
                                                preset(QStringLiteral("r"), QStringLiteral("R"), 3)};
        applyPresets(others, QStringLiteral("q"));
        ASSERT_EQ(engine->preset().id, "b");
        pressKey(key);
        EXPECT_EQ(engine->preset().id, key == kRight ? "q" : "r");
        engine->cancel(true);
    }
}

TEST_F(DictatePresetsTest, DigitsPickBySlotThenByPosition) {
    const std::vector<CapturePreset> oneAndFive{preset(QStringLiteral("one"), QStringLiteral("ONE"), 1),
                                                preset(QStringLiteral("five"), QStringLiteral("FIVE"), 5)};
    const std::vector<CapturePreset> withTen{preset(QStringLiteral("one"), QStringLiteral("ONE"), 1),
                                             preset(QStringLiteral("ten"), QStringLiteral("TEN"), 10)};
    struct Case {
        const char* name;
        std::vector<CapturePreset> presets;
        quint16 key;
        bool isRepeat;
        QString expected;
        QStringList notes;
    };
    const std::vector<Case> cases{
        {"a slot that exists", oneAndFive, kDigit1, false, "one", {"Preset 1 · ONE · speak when ready"}},
        {"slot 2 is the second preset in order", oneAndFive, kDigit2, false, "five", {"Preset 2 · FIVE · speak when ready"}},
        {"no slot 3 and only two presets", oneAndFive, kDigit3, false, "five", {"No preset in slot 3"}},
        {"0 is slot 10", withTen, kDigit0, false, "ten", {"Preset 10 · TEN · speak when ready"}},
        {"0 with no slot 10", oneAndFive, kDigit0, false, "five", {"No preset in slot 10"}},
        {"a held digit acts once", oneAndFive, kDigit1, true, "five", {}},
        {"Return means nothing", oneAndFive, kReturn, false, "five", {}},
        {"Space means nothing", oneAndFive, kSpace, false, "five", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        applyPresets(c.presets, c.presets.back().id);
        startWith(c.presets.back().id);
        clearRecords();
        pressKey(c.key, c.isRepeat);
        EXPECT_EQ(engine->preset().id, c.expected);
        EXPECT_EQ(notes, c.notes);
        engine->cancel(true);
    }
}

TEST_F(DictatePresetsTest, TheLatchTakesItsKeysAwayFromOtherApplicationsWhileItCan) {
    applyPresets(abc, QStringLiteral("b"));
    startWith(QStringLiteral("b"));
    os::InputEvent right;
    right.type = os::InputEventType::keyDown;
    right.keyCode = kRight;
    EXPECT_FALSE(events.inject(right)) << "the tap swallows latch keys";
    settle();
    EXPECT_EQ(engine->preset().id, "c");
    engine->cancel(true);

    // Where no tap can be made, the monitors still route the keys, which then also reach the
    // application in front.
    events.failTapCreation(os::TapLocation::session, os::EventTapError{});
    events.failTapCreation(os::TapLocation::hid, os::EventTapError{});
    startWith(QStringLiteral("b"));
    EXPECT_TRUE(events.inject(right));
    settle();
    EXPECT_EQ(engine->preset().id, "c");
    // This application's own latch keys are swallowed.
    right.keyCode = kLeft;
    EXPECT_FALSE(events.inject(right, os::FakeEventTap::Destination::thisApplication));
    EXPECT_EQ(engine->preset().id, "b");
    clearRecords();
    pressKey(kEsc);
    EXPECT_EQ(engine->state(), kIdle) << "Esc closes the take through the latch too";
    EXPECT_EQ(reports.size(), 1u) << "one cancel, not one per monitor";
}

// The keys of a take are taken the moment its double tap is recognised, before the take begins:
// a digit pressed right after the second tap never reaches the application in front and chooses
// the take's preset, and every key of the take is decided on the input thread.
TEST_F(DictatePresetsTest, TheTakesKeysAreTakenFromTheMomentItsDoubleTapIsRecognised) {
    applyPresets(abc, QStringLiteral("a"));
    engine->armDetector();
    os::InputEvent two;
    two.type = os::InputEventType::keyDown;
    two.keyCode = kDigit2;
    // The digit at once after the second tap, before anything else runs.
    doubleTapWithoutPause();
    EXPECT_EQ(engine->state(), kIdle) << "the take has not begun yet";
    EXPECT_FALSE(events.inject(two)) << "the digit went to the application in front";
    two.type = os::InputEventType::keyUp;
    EXPECT_FALSE(events.inject(two));
    ASSERT_TRUE(runUntilState(kListening));
    settle();
    EXPECT_EQ(engine->preset().id, "b");
    EXPECT_TRUE(notes.contains(QStringLiteral("Preset 2 · B · speak when ready"))) << notes.join(u'|').toStdString();
    ASSERT_FALSE(events.activeTapThreads().isEmpty());
    for (const os::TapHandlerThread thread : events.activeTapThreads()) EXPECT_EQ(thread, os::TapHandlerThread::input);

    // A key the latch does not take goes on, and the latch keys stay taken.
    os::InputEvent k;
    k.keyCode = 40;
    EXPECT_TRUE(events.inject(k));
    two.type = os::InputEventType::keyDown;
    EXPECT_FALSE(events.inject(two));
    engine->cancel(true);
}

// An Esc pressed between the double tap and the start of the take never reaches the application
// and cancels the take as it begins; keys taken for a take that does not begin go back.
TEST_F(DictatePresetsTest, AnEscRightAfterTheDoubleTapCancelsAndRefusedTakesGiveTheKeysBack) {
    applyPresets(abc, QStringLiteral("a"));
    engine->armDetector();
    const auto doubleTapThen = [this](quint16 keyCode) {
        doubleTapWithoutPause();
        os::InputEvent key;
        key.type = os::InputEventType::keyDown;
        key.keyCode = keyCode;
        return events.inject(key);
    };
    EXPECT_FALSE(doubleTapThen(kEsc)) << "Esc went to the application in front";
    run(400);
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_TRUE(notes.contains(QStringLiteral("Dictation cancelled — Esc was pressed."))) << notes.join(u'|').toStdString();
    EXPECT_TRUE(events.activeTapThreads().isEmpty());

    // Signed out: the take does not begin, and the digit taken meanwhile was the last.
    signedIn = false;
    EXPECT_FALSE(doubleTapThen(kDigit1));
    run(400);
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_TRUE(events.activeTapThreads().isEmpty());
    os::InputEvent one;
    one.type = os::InputEventType::keyDown;
    one.keyCode = kDigit1;
    EXPECT_TRUE(events.inject(one));
}

// A take's taps hold their keys a moment after it starts (on X11 another thread grabs them): a
// latch key or Esc pressed in a window of ours before then is still the take's, and goes no further.
TEST_F(DictatePresetsTest, KeysThatReachOurWindowBeforeTheTapsHoldThemAreStillTheTakes) {
    applyPresets(abc, QStringLiteral("a"));
    events.holdBackTaps(true);
    startWith(QStringLiteral("a"));
    const auto pressInOurWindow = [this](quint16 keyCode) {
        os::InputEvent key;
        key.type = os::InputEventType::keyDown;
        key.keyCode = keyCode;
        const bool reachedWindow = events.inject(key, os::FakeEventTap::Destination::thisApplication);
        key.type = os::InputEventType::keyUp;
        events.inject(key, os::FakeEventTap::Destination::thisApplication);
        settle();
        return reachedWindow;
    };
    EXPECT_FALSE(pressInOurWindow(kDigit2)) << "the digit went on to our window";
    EXPECT_EQ(engine->preset().id, "b") << "the digit did not choose the preset of slot 2";
    // Speech closes the latch: Esc is then the take's own.
    speak(200, 800);
    run(100);
    ASSERT_FALSE(engine->latchOpen());
    EXPECT_FALSE(pressInOurWindow(kEsc)) << "Esc went on to our window";
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_TRUE(notes.contains(QStringLiteral("Dictation cancelled — Esc was pressed."))) << notes.join(u'|').toStdString();
    events.holdBackTaps(false);
}

TEST_F(DictatePresetsTest, EscInTheLatchAbandonsTheTake) {
    applyPresets(abc, QStringLiteral("b"));
    startWith(QStringLiteral("c"));
    clearRecords();
    pressKey(kEsc);
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_EQ(engine->preset().id, "b");
    EXPECT_TRUE(hosts.last().hidden);
    EXPECT_FALSE(engine->latchOpen());
}

TEST_F(DictatePresetsTest, SpeechBeforeTheGraceClosesTheLatchAtTheGrace) {
    applySynced();
    const qint64 openedAt = startAndTimeLatch();
    EXPECT_TRUE(desktopLog().contains(QStringLiteral("TamvoCapture I dictate preset-latch count=3 open=y")));
    speak(160, 60);
    ASSERT_TRUE(recorder->hasDetectedSpeech());
    ASSERT_LT(nowMs() - openedAt, 349);
    run(static_cast<int>(openedAt + 349 - nowMs()));
    EXPECT_TRUE(engine->latchOpen());
    EXPECT_TRUE(hosts.last().latchOpen);
    run(1);
    EXPECT_FALSE(engine->latchOpen());
    EXPECT_FALSE(hosts.last().latchOpen);
    EXPECT_EQ(engine->state(), kListening);
    // Keys no longer switch presets.
    pressKey(kRight);
    EXPECT_EQ(engine->preset().id, "s-clean");
}

TEST_F(DictatePresetsTest, LaterSpeechClosesTheLatchAtTheNextCheck) {
    applySynced();
    const qint64 openedAt = startAndTimeLatch();
    feed(1000, 0.002f);
    EXPECT_TRUE(engine->latchOpen());
    for (int buffers = 0; buffers < 20 && !recorder->hasDetectedSpeech(); ++buffers) feed(10, 0.05f);
    ASSERT_TRUE(recorder->hasDetectedSpeech());
    const qint64 speechAt = nowMs();
    const std::optional<qint64> closedAt = runUntilLatchCloses(200);
    ASSERT_TRUE(closedAt);
    EXPECT_LE(*closedAt - speechAt, 80);
    EXPECT_EQ((*closedAt - openedAt - 350) % 80, 0) << "closed at one of the checks";
}

TEST_F(DictatePresetsTest, WithoutSpeechTheLatchClosesAfterTwelveSeconds) {
    applySynced();
    const qint64 openedAt = startAndTimeLatch();
    const std::optional<qint64> closedAt = runUntilLatchCloses(13000);
    ASSERT_TRUE(closedAt);
    EXPECT_GE(*closedAt - openedAt, 12000);
    EXPECT_LE(*closedAt - openedAt, 12080);
    EXPECT_EQ(engine->state(), kListening);
}

// ---- the picker ----

TEST_F(DictatePresetsTest, ThePickerChordWhileIdleStartsATakeWithTheChosenPreset) {
    const std::vector<CapturePreset> received{preset(QStringLiteral("c"), QStringLiteral("C"), 3),
                                              preset(QStringLiteral("a"), QStringLiteral("A"), 1),
                                              preset(QStringLiteral("b"), QStringLiteral("B"), 2)};
    applyPresets(received, QStringLiteral("a"));
    pickerChord();
    ASSERT_TRUE(engine->picker().isShown());
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_EQ(pickerViews, 1);
    EXPECT_EQ(idsOf(engine->picker().presets()), (QStringList{"c", "a", "b"})) << "in the order received";
    EXPECT_EQ(engine->picker().index(), 1) << "on the current preset";

    pressKey(kDown);
    pressKey(kReturn);
    EXPECT_FALSE(engine->picker().isShown());
    EXPECT_EQ(engine->state(), kListening);
    EXPECT_EQ(engine->preset().id, "b");
    EXPECT_EQ(engine->homePresetId(), "a");
    EXPECT_TRUE(engine->latchOpen());
}

TEST_F(DictatePresetsTest, ThePickerWithoutReceivedPresetsListsTheCurrentOne) {
    makeEngine();
    engine->armDetector();
    pickerChord();
    ASSERT_TRUE(engine->picker().isShown());
    EXPECT_EQ(idsOf(engine->picker().presets()), QStringList{"local-clean"});
}

TEST_F(DictatePresetsTest, ThePickerChordDuringATakeDoesNothing) {
    applySynced();
    product->hold = true;
    startTakeAndSpeak(400);
    events.setModifiers(kOpt);
    run(40);
    events.setModifiers(0);
    run(20);
    ASSERT_EQ(engine->state(), QStringLiteral("transcribing"));
    pickerChord();
    EXPECT_FALSE(engine->picker().isShown());
    EXPECT_EQ(pickerViews, 0);
}

TEST_F(DictatePresetsTest, AConfirmWhileDictationIsOffOnlyNotes) {
    applySynced();
    pickerChord();
    ASSERT_TRUE(engine->picker().isShown());
    engine->apply(VoiceGestureModifier::option, QString(), {}, true, false);
    clearRecords();
    pressKey(kReturn);
    EXPECT_EQ(notes, QStringList{"Dictate is off — turn it on in Settings → Dictate"});
    EXPECT_EQ(engine->state(), kIdle);
    EXPECT_TRUE(reports.empty());
}

TEST_F(DictatePresetsTest, AFreeTalkTakeClosesAnOpenPicker) {
    applySynced();
    pickerChord();
    ASSERT_TRUE(engine->picker().isShown());
    engine->startFromMenu();
    settle();
    EXPECT_EQ(engine->state(), kListening);
    EXPECT_FALSE(engine->picker().isShown());
    EXPECT_EQ(engine->picker().monitorCount(), 0);
}

}  // namespace test_dictate_presets
}  // namespace tamvo::test

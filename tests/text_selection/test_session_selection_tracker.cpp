#include "selection_fixture.h"

#include "capture/session_selection_tracker.h"
#include "product_wire.h"

namespace tamvo::test {
namespace test_session_selection_tracker {

using namespace std::chrono_literals;
using os::AxRange;
using os::InputEvent;
using os::InputEventType;

class TrackerTest : public SelectionFixture {
protected:
    TrackerTest() {
        openEditor(QString(), AxRange{0, 0});
        tracker.onPartsChanged = [this](int count) { partCounts.push_back(count); };
    }
    // The editor's field now holds `text`, all of it selected.
    void select(const QString& text) {
        accessibility.tree.put(field, QStringLiteral("AXValue"), text);
        accessibility.tree.put(field, QStringLiteral("AXSelectedTextRange"), AxRange{0, text.size()});
    }
    void deselect() { accessibility.tree.put(field, QStringLiteral("AXSelectedTextRange"), AxRange{0, 0}); }
    void start() {
        tracker.start();
        settle();
    }
    // Moves on until `ms` after the fixture began, a millisecond at a time: each look answers
    // through the event loop, at the moment it was asked.
    void advanceTo(qint64 ms) {
        ASSERT_GE(ms, nowMs());
        while (nowMs() < ms) advance(1ms);
    }
    void press(InputEventType type, quint16 keyCode = 0, quint64 flags = 0) {
        InputEvent event;
        event.type = type;
        event.keyCode = keyCode;
        event.flags = flags;
        eventTap.inject(event);
    }
    QList<SessionSelectionPart> stop() {
        auto stopped = launch(tracker.stopAsync());
        settle();
        EXPECT_TRUE(stopped->done);
        return stopped->value.value_or(QList<SessionSelectionPart>{});
    }
    QStringList trackerLog() const { return log.containing(QStringLiteral("SessionSelection:")); }
    qsizetype logCount(const QString& needle) const { return log.containing(needle).size(); }

    SessionSelectionTracker tracker{manager, eventTap};
    std::vector<int> partCounts;
};

SessionSelectionPart part(int64_t index, const QString& text, int64_t elapsedMs) {
    SessionSelectionPart p;
    p.index = index;
    p.text = text;
    p.elapsedMs = elapsedMs;
    return p;
}

TEST_F(TrackerTest, AStableSelectionCommitsOnce) {
    start();
    EXPECT_EQ(logCount(QStringLiteral("SessionSelection: capture empty (reason=start)")), 1);
    advanceTo(50);
    select(QStringLiteral("  Dear team \n"));
    advanceTo(399);
    EXPECT_TRUE(tracker.parts().isEmpty());
    advanceTo(400);
    EXPECT_EQ(tracker.parts(), (QList<SessionSelectionPart>{part(1, QStringLiteral("Dear team"), 400)}));
    advanceTo(2000);
    EXPECT_EQ(tracker.parts().size(), 1);
    EXPECT_GE(logCount(QStringLiteral("SessionSelection: skip duplicate (ax-stable, 9 chars)")), 1);
    EXPECT_EQ(logCount(QStringLiteral("SessionSelection: COMMITTED part 1 (9 chars, +400ms, reason=ax-stable)")), 1);
    EXPECT_EQ(partCounts, (std::vector<int>{0, 1}));
}

TEST_F(TrackerTest, ASelectionPresentAtTheStartIsTheFirstPart) {
    select(QStringLiteral("already there"));
    start();
    EXPECT_EQ(tracker.parts(), (QList<SessionSelectionPart>{part(1, QStringLiteral("already there"), 0)}));
    EXPECT_EQ(logCount(QStringLiteral("reason=start)")), 1);
    advanceTo(1000);
    EXPECT_EQ(tracker.parts().size(), 1);
}

TEST_F(TrackerTest, WhileTheButtonIsHeldOnlyTheReleaseCommitsNinetyMillisecondsLater) {
    start();
    press(InputEventType::leftMouseDown);
    advanceTo(10);
    select(QStringLiteral("dragged words"));
    advanceTo(1010);
    EXPECT_TRUE(tracker.parts().isEmpty());
    press(InputEventType::leftMouseUp);
    advanceTo(1099);
    EXPECT_TRUE(tracker.parts().isEmpty());
    advanceTo(1100);
    EXPECT_EQ(tracker.parts(), (QList<SessionSelectionPart>{part(1, QStringLiteral("dragged words"), 1100)}));
    EXPECT_EQ(logCount(QStringLiteral("reason=mouse-up)")), 1);
}

TEST_F(TrackerTest, DeselectingLetsTheSameTextCommitAgain) {
    start();
    select(QStringLiteral("again"));
    advanceTo(500);
    deselect();
    advanceTo(700);
    select(QStringLiteral("again"));
    advanceTo(1000);
    EXPECT_EQ(tracker.parts(), (QList<SessionSelectionPart>{part(1, QStringLiteral("again"), 400),
                                                             part(2, QStringLiteral("again"), 1000)}));
    // An earlier part may come back after a different one; only the last one counts as a duplicate.
    select(QStringLiteral("other"));
    advanceTo(1400);
    select(QStringLiteral("again"));
    advanceTo(1800);
    EXPECT_EQ(tracker.parts().size(), 4);
}

TEST_F(TrackerTest, ASessionKeepsAtMostEightParts) {
    start();
    for (int i = 1; i <= 9; ++i) {
        select(QStringLiteral("selection %1").arg(i));
        advanceTo(nowMs() + 400);
    }
    ASSERT_EQ(tracker.parts().size(), SessionSelectionTracker::maxParts);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(tracker.parts()[i].index, i + 1);
        EXPECT_EQ(tracker.parts()[i].text, QStringLiteral("selection %1").arg(i + 1));
    }
    EXPECT_GE(logCount(QStringLiteral("SessionSelection: max parts reached — skip commit (ax-stable)")), 1);
    EXPECT_EQ(partCounts.back(), 8);
}

TEST_F(TrackerTest, ALongSelectionIsCutToEightThousandCharacters) {
    start();
    select(QString(9000, QLatin1Char('x')));
    advanceTo(400);
    ASSERT_EQ(tracker.parts().size(), 1);
    EXPECT_EQ(tracker.parts()[0].text, QString(8000, QLatin1Char('x')) + QChar(0x2026));
    EXPECT_EQ(tracker.parts()[0].text.size(), 8001);
    EXPECT_EQ(logCount(QStringLiteral("COMMITTED part 1 (8001 chars")), 1);
}

TEST(SelectionClipping, CountsUserPerceivedCharacters) {
    const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467");
    const QString accented = QStringLiteral("e\u0301");
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    struct Case {
        const char* name;
        QString unit;
        int count;
        bool cut;
    };
    const std::vector<Case> cases{
        {"ascii at the limit", QStringLiteral("a"), 8000, false},
        {"ascii over the limit", QStringLiteral("a"), 8001, true},
        {"joined emoji at the limit", family, 8000, false},
        {"joined emoji over the limit", family, 8001, true},
        {"combining marks over the limit", accented, 8002, true},
        {"flags over the limit", flag, 9000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = c.unit.repeated(c.count);
        EXPECT_EQ(SessionSelectionTracker::characterCount(text), c.count);
        const QString clipped = SessionSelectionTracker::clipped(text);
        EXPECT_EQ(clipped, c.cut ? c.unit.repeated(8000) + QChar(0x2026) : text);
        EXPECT_EQ(SessionSelectionTracker::characterCount(clipped), c.cut ? 8001 : c.count);
    }
    EXPECT_EQ(SessionSelectionTracker::clipped(QString()), QString());
}

TEST_F(TrackerTest, SelectionKeysLeadToOneReadNinetyMillisecondsAfterTheLast) {
    start();
    // The held button keeps the poll from committing.
    press(InputEventType::leftMouseDown);
    select(QStringLiteral("line one\nline two"));
    advanceTo(1000);
    const quint16 down = 125;
    press(InputEventType::keyDown, down, os::EventFlags::shift);
    advanceTo(1030);
    press(InputEventType::keyDown, down, os::EventFlags::shift);
    advanceTo(1060);
    press(InputEventType::keyDown, down, os::EventFlags::shift);
    advanceTo(1149);
    EXPECT_TRUE(tracker.parts().isEmpty());
    advanceTo(1150);
    EXPECT_EQ(tracker.parts(), (QList<SessionSelectionPart>{part(1, QStringLiteral("line one\nline two"), 1150)}));
    EXPECT_EQ(logCount(QStringLiteral("key-select")), 1);
}

TEST_F(TrackerTest, OnlySelectionKeysTriggerARead) {
    struct Case {
        const char* name;
        quint16 keyCode;
        quint64 flags;
        bool reads;
    };
    using namespace os::EventFlags;
    const std::vector<Case> cases{
        {"shift left", 123, shift, true},
        {"shift right", 124, shift, true},
        {"shift up", 126, shift, true},
        {"shift home", 115, shift, true},
        {"shift end", 119, shift, true},
        {"shift page up", 116, shift, true},
        {"shift page down", 121, shift, true},
        {"shift command down", 125, shift | command, true},
        {"shift control right", 124, shift | control, true},
        {"command a", 0, command, true},
        {"command shift a", 0, command | shift, true},
        {"control a", 0, control, true},
        {"plain down", 125, 0, false},
        {"command down", 125, command, false},
        {"shift b", 11, shift, false},
        {"a alone", 0, 0, false},
        {"shift a", 0, shift, false},
        {"option a", 0, option, false},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        press(InputEventType::keyDown, c.keyCode, c.flags);
        advanceTo(nowMs() + 100);
        EXPECT_EQ(logCount(QStringLiteral("SessionSelection: capture empty (reason=key-select)")), c.reads ? 1 : 0);
    }
}

TEST_F(TrackerTest, StoppingFlushesAPendingSelectionReadsOnceMoreAndKeepsTheParts) {
    start();
    select(QStringLiteral("almost stable"));
    advanceTo(250);
    EXPECT_TRUE(tracker.parts().isEmpty());
    const QList<SessionSelectionPart> parts = stop();
    EXPECT_EQ(parts, (QList<SessionSelectionPart>{part(1, QStringLiteral("almost stable"), 250)}));
    EXPECT_EQ(logCount(QStringLiteral("reason=flush)")), 1);
    EXPECT_EQ(logCount(QStringLiteral("SessionSelection: skip duplicate (stop, 13 chars)")), 1);
    EXPECT_EQ(logCount(QStringLiteral("SessionSelection: stopped with 1 part(s)")), 1);
    EXPECT_EQ(logCount(QStringLiteral("SessionSelection: part 1 (13 chars, +250ms)")), 1);
    EXPECT_FALSE(tracker.isRunning());
    EXPECT_EQ(eventTap.globalMonitorCount(), 0);

    // Nothing runs any more, and the parts stay until the next start.
    log.clear();
    select(QStringLiteral("later"));
    press(InputEventType::leftMouseUp);
    advanceTo(2000);
    EXPECT_TRUE(trackerLog().isEmpty());
    EXPECT_EQ(tracker.parts(), parts);
    start();
    EXPECT_EQ(tracker.parts(), (QList<SessionSelectionPart>{part(1, QStringLiteral("later"), 0)}));
    EXPECT_EQ(partCounts, (std::vector<int>{0, 1, 0, 1}));
}

TEST_F(TrackerTest, TheLastReadHappensEvenWithoutASession) {
    select(QStringLiteral("selected before"));
    const QList<SessionSelectionPart> parts = stop();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0].text, QStringLiteral("selected before"));
    EXPECT_EQ(logCount(QStringLiteral("reason=stop)")), 1);
}

TEST_F(TrackerTest, CancellingDropsThePartsAndStopsEverything) {
    select(QStringLiteral("kept for a moment"));
    start();
    ASSERT_EQ(tracker.parts().size(), 1);
    EXPECT_EQ(eventTap.globalMonitorCount(), 2);
    tracker.cancel();
    EXPECT_TRUE(tracker.parts().isEmpty());
    EXPECT_FALSE(tracker.isRunning());
    EXPECT_EQ(eventTap.globalMonitorCount(), 0);
    EXPECT_EQ(partCounts, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(logCount(QStringLiteral("SessionSelection: cancelled")), 1);
    log.clear();
    select(QStringLiteral("after the cancel"));
    advanceTo(2000);
    EXPECT_TRUE(trackerLog().isEmpty());
}

TEST_F(TrackerTest, TheRequestCarriesPartsOnlyWhenThereAreSome) {
    start();
    advanceTo(600);
    const QList<SessionSelectionPart> none = stop();
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(productwire::runDictateArguments(QByteArrayLiteral("RIFF"), std::nullopt, std::nullopt, none)
                     .contains(QStringLiteral("selectedParts")));

    start();
    select(QStringLiteral("first"));
    advanceTo(1200);
    select(QStringLiteral("second"));
    advanceTo(1600);
    const QList<SessionSelectionPart> some = stop();
    ASSERT_EQ(some.size(), 2);
    const uiengine::EncodableMap arguments =
        productwire::runDictateArguments(QByteArrayLiteral("RIFF"), std::nullopt, std::nullopt, some);
    const uiengine::EncodableValue* list = arguments.find(QStringLiteral("selectedParts"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isList());
    ASSERT_EQ(list->toList().size(), 2u);
    EXPECT_EQ(list->toList()[1].toMap().getString(QStringLiteral("text")), QStringLiteral("second"));
    EXPECT_EQ(list->toList()[1].toMap().getInt(QStringLiteral("index")), 2);
}

TEST_F(TrackerTest, PeeksAreLoggedOnTheFirstAndEveryFifteenthTickWithoutText) {
    start();
    advanceTo(200 * 30);
    EXPECT_EQ(logCount(QStringLiteral("SessionSelection: AX peek empty (tick=1)")), 1);
    EXPECT_EQ(logCount(QStringLiteral("(tick=2)")), 0);
    EXPECT_EQ(logCount(QStringLiteral("SessionSelection: AX peek empty (tick=15)")), 1);
    EXPECT_EQ(logCount(QStringLiteral("SessionSelection: AX peek empty (tick=30)")), 1);

    const QString secret = QStringLiteral("my password is hunter2");
    select(secret);
    advanceTo(200 * 45);
    EXPECT_EQ(logCount(QStringLiteral("SessionSelection: AX peek 22 chars (tick=45)")), 1);
    stop();
    for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(QStringLiteral("hunter2"))) << line.toStdString();
}

// Looks the application does not answer hold nothing up: one look at a time is asked, each given
// up at its deadline; a stop waits for its last look only a moment, or not at all; and no look
// given up is made later.
TEST_F(TrackerTest, LooksThatGetNoAnswerHoldNothingUp) {
    accessibilityWorker.hold();
    start();
    advanceTo(2000);
    // The start's look and the first poll's at once, then a poll 0.2 s after each look was given
    // up (0.6 s): at 0.8 s and 1.6 s.
    EXPECT_EQ(accessibilityWorker.held(), 4);
    EXPECT_TRUE(tracker.parts().isEmpty());

    auto quick = launch(tracker.stopAsync(false));
    settle();
    EXPECT_TRUE(quick->done);
    tracker.start();
    const qint64 stopAt = nowMs();
    auto last = launch(tracker.stopAsync(true));
    finish(last);
    EXPECT_EQ(msOf(last->finishedAt, origin) - stopAt, TextSelectionManager::lastPeekDeadline.count());
    EXPECT_LT(msOf(last->finishedAt, origin) - stopAt, 100);

    advanceTo(3000);
    accessibilityWorker.release();
    settle();
    EXPECT_EQ(accessibilityWorker.begun(), 0);
}

TEST_F(TrackerTest, ATrackerGoneMidSessionLeavesNothingRunning) {
    auto owned = std::make_unique<SessionSelectionTracker>(manager, eventTap);
    owned->start();
    settle();
    press(InputEventType::leftMouseUp);
    owned.reset();
    EXPECT_EQ(eventTap.globalMonitorCount(), 0);
    log.clear();
    select(QStringLiteral("nobody listens"));
    advanceTo(1000);
    EXPECT_TRUE(trackerLog().isEmpty());
}

}  // namespace test_session_selection_tracker
}  // namespace tamvo::test

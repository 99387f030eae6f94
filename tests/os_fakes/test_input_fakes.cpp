#include "os/fake/fake_event_tap.h"
#include "os/fake/fake_hot_key_registry.h"

#include <gtest/gtest.h>

#include <vector>

namespace tamvo::os {
namespace test_input_fakes {

using Destination = FakeEventTap::Destination;

InputEvent keyDown(quint16 keyCode, quint64 flags = 0) {
    InputEvent event;
    event.type = InputEventType::keyDown;
    event.keyCode = keyCode;
    event.flags = flags;
    return event;
}

struct Seen {
    std::vector<QString> log;
    void note(const QString& who, const InputEvent& event) {
        log.push_back(who + QLatin1Char(':') + QString::number(event.keyCode));
    }
};

TEST(FakeEventTap, ConsumingTapHidesTheEventFromEveryMonitor) {
    FakeEventTap tap;
    Seen seen;
    auto global = tap.addGlobalMonitor(keyEventsMask, [&](const InputEvent& e) { seen.note("global", e); });
    auto local = tap.addLocalMonitor(keyEventsMask, [&](const InputEvent& e) {
        seen.note("local", e);
        return true;
    });
    auto created = tap.createTap(TapLocation::session, keyEventsMask, false, [&](const InputEvent& e) {
        seen.note("tap", e);
        return e.keyCode == 53 ? TapVerdict::consume : TapVerdict::pass;
    });
    ASSERT_TRUE(created.tap);

    EXPECT_FALSE(tap.inject(keyDown(53), Destination::otherApplication));
    EXPECT_FALSE(tap.inject(keyDown(53), Destination::thisApplication));
    EXPECT_TRUE(tap.inject(keyDown(0), Destination::otherApplication));
    EXPECT_TRUE(tap.inject(keyDown(0), Destination::thisApplication));

    EXPECT_EQ(seen.log, (std::vector<QString>{"tap:53", "tap:53", "tap:0", "global:0", "tap:0", "local:0"}));
}

TEST(FakeEventTap, ListenOnlyAndDisabledTapsCannotSwallow) {
    FakeEventTap tap;
    int globalSeen = 0;
    auto global = tap.addGlobalMonitor(keyEventsMask, [&](const InputEvent&) { ++globalSeen; });
    auto listening = tap.createTap(TapLocation::hid, keyEventsMask, true, [](const InputEvent&) { return TapVerdict::consume; });
    EXPECT_TRUE(tap.inject(keyDown(1)));
    EXPECT_EQ(globalSeen, 1);

    std::vector<InputEventType> disabledNotices;
    auto active = tap.createTap(TapLocation::hid, keyEventsMask, false, [&](const InputEvent& e) {
        if (e.type == InputEventType::tapDisabledByTimeout) disabledNotices.push_back(e.type);
        return TapVerdict::consume;
    });
    EXPECT_FALSE(tap.inject(keyDown(1)));
    tap.disableTaps(InputEventType::tapDisabledByTimeout);
    EXPECT_EQ(disabledNotices.size(), 1u);
    EXPECT_FALSE(active.tap->isEnabled());
    EXPECT_TRUE(tap.inject(keyDown(1)));
    active.tap->setEnabled(true);
    EXPECT_FALSE(tap.inject(keyDown(1)));
    EXPECT_EQ(globalSeen, 2);
}

TEST(FakeEventTap, LocalMonitorSwallowsAndLaterLocalMonitorsMissTheEvent) {
    FakeEventTap tap;
    int second = 0;
    int global = 0;
    auto first = tap.addLocalMonitor(keyEventsMask, [](const InputEvent& e) { return e.keyCode != 48; });
    auto next = tap.addLocalMonitor(keyEventsMask, [&](const InputEvent&) {
        ++second;
        return true;
    });
    auto watcher = tap.addGlobalMonitor(keyEventsMask, [&](const InputEvent&) { ++global; });
    EXPECT_FALSE(tap.inject(keyDown(48), Destination::thisApplication));
    EXPECT_TRUE(tap.inject(keyDown(49), Destination::thisApplication));
    EXPECT_EQ(second, 1);
    EXPECT_EQ(global, 0);
}

TEST(FakeEventTap, MasksFilterEventTypes) {
    FakeEventTap tap;
    std::vector<InputEventType> seen;
    auto monitor = tap.addGlobalMonitor(eventMaskOf(InputEventType::flagsChanged) | eventMaskOf(InputEventType::leftMouseUp),
                                        [&](const InputEvent& e) { seen.push_back(e.type); });
    for (const InputEventType type : {InputEventType::keyDown, InputEventType::keyUp, InputEventType::flagsChanged,
                                      InputEventType::leftMouseDown, InputEventType::leftMouseUp}) {
        InputEvent event;
        event.type = type;
        tap.inject(event);
    }
    EXPECT_EQ(seen, (std::vector<InputEventType>{InputEventType::flagsChanged, InputEventType::leftMouseUp}));
}

TEST(FakeEventTap, DestroyingAHandleRemovesTheMonitorEvenDuringDispatch) {
    FakeEventTap tap;
    int firstCalls = 0;
    int secondCalls = 0;
    std::unique_ptr<EventMonitor> second;
    std::unique_ptr<EventMonitor> first = tap.addGlobalMonitor(keyEventsMask, [&](const InputEvent&) {
        ++firstCalls;
        second.reset();  // a handler that tears down another monitor mid-dispatch
    });
    second = tap.addGlobalMonitor(keyEventsMask, [&](const InputEvent&) { ++secondCalls; });
    EXPECT_EQ(tap.globalMonitorCount(), 2);

    tap.inject(keyDown(0));
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(tap.globalMonitorCount(), 1);
    first.reset();
    EXPECT_EQ(tap.globalMonitorCount(), 0);
}

TEST(FakeEventTap, ModifierChangesProduceOneFlagsEventPerModifierKey) {
    FakeEventTap tap;
    std::vector<std::pair<quint16, quint64>> seen;
    auto monitor = tap.addGlobalMonitor(eventMaskOf(InputEventType::flagsChanged),
                                        [&](const InputEvent& e) { seen.emplace_back(e.keyCode, e.flags); });
    tap.setModifiers(EventFlags::option | EventFlags::control);
    EXPECT_EQ(tap.currentModifierFlags(), EventFlags::option | EventFlags::control);
    tap.setModifiers(EventFlags::control);
    tap.setModifiers(0);
    const std::vector<std::pair<quint16, quint64>> expected{
        {58, EventFlags::option},
        {59, EventFlags::option | EventFlags::control},
        {58, EventFlags::control},
        {59, 0},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(tap.currentModifierFlags(), 0u);
}

TEST(FakeEventTap, PressChordDeliversKeyWithHeldFlagsAndReleasesEverything) {
    FakeEventTap tap;
    std::vector<InputEvent> seen;
    auto monitor = tap.addGlobalMonitor(keyEventsMask, [&](const InputEvent& e) { seen.push_back(e); });
    EXPECT_TRUE(tap.pressChord(34, EventFlags::command | EventFlags::shift, Destination::otherApplication, "i"));
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[2].type, InputEventType::keyDown);
    EXPECT_EQ(seen[2].keyCode, 34);
    EXPECT_EQ(seen[2].flags, EventFlags::command | EventFlags::shift);
    EXPECT_EQ(seen[2].characters, "i");
    EXPECT_EQ(seen[3].type, InputEventType::keyUp);
    EXPECT_EQ(seen[5].flags, 0u);
    EXPECT_EQ(tap.currentModifierFlags(), 0u);
}

TEST(FakeEventTap, TapCreationFailsPerLocation) {
    FakeEventTap tap;
    tap.failTapCreation(TapLocation::hid, EventTapError{EventTapError::Code::notPermitted, {}});
    const auto hid = tap.createTap(TapLocation::hid, keyEventsMask, true, [](const InputEvent&) { return TapVerdict::pass; });
    EXPECT_FALSE(hid.tap);
    ASSERT_TRUE(hid.error);
    EXPECT_EQ(hid.error->code, EventTapError::Code::notPermitted);
    const auto session = tap.createTap(TapLocation::session, keyEventsMask, true, [](const InputEvent&) { return TapVerdict::pass; });
    EXPECT_TRUE(session.tap);
    EXPECT_EQ(tap.tapCount(), 1);
}

TEST(FakeEventTap, PostsAreRecordedAndDriveTheHookUnlessFailing) {
    FakeEventTap tap;
    std::vector<quint16> reacted;
    tap.setPostHook([&](const FakeEventTap::PostedKeyStroke& post) { reacted.push_back(post.keyCode); });
    EXPECT_FALSE(tap.postKeyStroke(8, EventFlags::command, qint64(77)));
    tap.failPosts(EventTapError{EventTapError::Code::postFailed, {}});
    const auto error = tap.postKeyStroke(9, EventFlags::command, std::nullopt);
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->description().isEmpty());
    EXPECT_EQ(tap.posts(), (QList<FakeEventTap::PostedKeyStroke>{{8, EventFlags::command, qint64(77)}}));
    EXPECT_EQ(reacted, std::vector<quint16>{8});
}

TEST(FakeEventTap, MouseEventsTrackButtonsAndLocation) {
    FakeEventTap tap;
    InputEvent down;
    down.type = InputEventType::leftMouseDown;
    down.location = {10, 20};
    tap.inject(down);
    EXPECT_EQ(tap.pressedMouseButtons(), 1u);
    InputEvent up = down;
    up.type = InputEventType::leftMouseUp;
    up.location = {30, 40};
    tap.inject(up);
    EXPECT_EQ(tap.pressedMouseButtons(), 0u);
    EXPECT_EQ(tap.mouseLocation(), QPointF(30, 40));
}

TEST(FakeHotKeyRegistry, RegistrationRules) {
    FakeHotKeyRegistry registry;
    const quint32 cmdShift = CarbonModifiers::command | CarbonModifiers::shift;
    registry.occupy(2, cmdShift);

    EXPECT_FALSE(registry.registerHotKey(1, 34, cmdShift));
    const auto taken = registry.registerHotKey(2, 2, cmdShift);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->code, HotKeyError::Code::taken);
    EXPECT_FALSE(registry.registered().contains(2));

    const auto duplicate = registry.registerHotKey(3, 34, cmdShift);
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(duplicate->code, HotKeyError::Code::taken);

    // Re-registering an id frees its old chord.
    EXPECT_FALSE(registry.registerHotKey(1, 35, cmdShift));
    EXPECT_FALSE(registry.registerHotKey(3, 34, cmdShift));
    EXPECT_EQ(registry.registered().size(), 2u);

    registry.failAll(HotKeyError{HotKeyError::Code::unavailable});
    EXPECT_TRUE(registry.registerHotKey(1, 36, cmdShift));
    EXPECT_FALSE(registry.registered().contains(1));
}

TEST(FakeHotKeyRegistry, PressReachesOnlyTheRegisteredId) {
    FakeHotKeyRegistry registry;
    std::vector<quint32> pressed;
    QObject::connect(&registry, &HotKeyRegistry::pressed, [&](quint32 id) { pressed.push_back(id); });
    ASSERT_FALSE(registry.registerHotKey(1000, 18, CarbonModifiers::option));
    ASSERT_FALSE(registry.registerHotKey(1001, 19, CarbonModifiers::option));
    EXPECT_TRUE(registry.press(19, CarbonModifiers::option));
    EXPECT_FALSE(registry.press(19, CarbonModifiers::control));
    registry.unregisterHotKey(1001);
    EXPECT_FALSE(registry.press(19, CarbonModifiers::option));
    EXPECT_TRUE(registry.press(18, CarbonModifiers::option));
    registry.unregisterAll();
    EXPECT_FALSE(registry.press(18, CarbonModifiers::option));
    EXPECT_EQ(pressed, (std::vector<quint32>{1001, 1000}));
}

}  // namespace
}  // namespace tamvo::os

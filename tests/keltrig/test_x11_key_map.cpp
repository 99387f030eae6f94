#include "key_chord.h"
#include "os/linux/x11_keyboard/x11_key_map.h"
#include "os/linux/x11_keyboard/x11_key_translator.h"

#include <gtest/gtest.h>

using namespace tamvo::os;
using namespace tamvo::os::x11;

TEST(X11KeyMapTest, PhysicalPositions) {
    // (X keycode, virtual key code): X keycodes are evdev codes plus 8.
    const std::pair<quint32, quint16> cases[] = {
        {38, 0},    // A
        {31, 34},   // I
        {56, 11},   // B
        {9, 53},    // Esc
        {36, 36},   // Return
        {65, 49},   // Space
        {49, 50},   // grave
        {22, 51},   // Backspace
        {119, 117}, // Delete
        {50, 56},   // left Shift
        {62, 60},   // right Shift
        {37, 59},   // left Ctrl
        {105, 62},  // right Ctrl
        {64, 58},   // left Alt
        {108, 61},  // right Alt
        {133, 55},  // left Super = command
        {134, 54},  // right Super
        {66, 57},   // Caps Lock
        {67, 122},  // F1
        {71, 96},   // F5
        {96, 111},  // F12
        {113, 123}, // Left
        {111, 126}, // Up
        {94, 10},   // ISO key
    };
    for (const auto& [x, mac] : cases) {
        EXPECT_EQ(macKeyCodeForX11(x), mac) << x;
        EXPECT_EQ(x11KeycodeForMac(mac), x) << mac;
    }
}

TEST(X11KeyMapTest, RoundTripsAndGaps) {
    int mapped = 0;
    for (quint32 x = 0; x < 256; ++x) {
        const auto mac = macKeyCodeForX11(x);
        if (!mac) continue;
        ++mapped;
        EXPECT_EQ(x11KeycodeForMac(*mac), x) << x;
    }
    EXPECT_GT(mapped, 100);
    // Every named key of the chord table has a key on a PC keyboard, except fn.
    for (quint16 mac = 0; mac < 127; ++mac) {
        const QString name = keltrig::KeyChord::keyName(mac);
        if (name.startsWith(QLatin1String("Key")) || mac == 63) continue;
        EXPECT_TRUE(x11KeycodeForMac(mac).has_value()) << mac;
    }
    EXPECT_FALSE(x11KeycodeForMac(63));   // fn is never seen
    EXPECT_FALSE(macKeyCodeForX11(0));
    EXPECT_FALSE(macKeyCodeForX11(7));
    EXPECT_FALSE(macKeyCodeForX11(8 + 99)); // Print Screen
}

TEST(X11KeyTranslatorTest, ModifiersBecomeFlagChangesAndRepeatsAreMarked) {
    KeyTranslator translator;
    auto super = translator.translate(133, true);
    ASSERT_TRUE(super);
    EXPECT_EQ(super->type, InputEventType::flagsChanged);
    EXPECT_EQ(super->keyCode, 55);
    EXPECT_EQ(super->flags, EventFlags::command);
    // A server that repeats a held modifier changes nothing.
    EXPECT_FALSE(translator.translate(133, true));

    auto k = translator.translate(45, true);  // K
    ASSERT_TRUE(k);
    EXPECT_EQ(k->type, InputEventType::keyDown);
    EXPECT_EQ(k->keyCode, 40);
    EXPECT_EQ(k->flags, EventFlags::command);
    EXPECT_FALSE(k->isRepeat);
    EXPECT_TRUE(translator.translate(45, true)->isRepeat);
    EXPECT_EQ(translator.translate(45, false)->type, InputEventType::keyUp);
    EXPECT_FALSE(translator.translate(45, true)->isRepeat);

    // Both Super keys held: releasing one keeps command.
    translator.translate(134, true);
    auto leftUp = translator.translate(133, false);
    EXPECT_EQ(leftUp->flags, EventFlags::command);
    EXPECT_EQ(translator.translate(134, false)->flags, 0u);
    EXPECT_EQ(translator.currentFlags(), 0u);

    EXPECT_FALSE(translator.translate(8 + 99, true));  // no virtual key code: dropped
    translator.translate(50, true);
    translator.translate(37, true);
    EXPECT_EQ(translator.currentFlags(), EventFlags::shift | EventFlags::control);
    translator.reset();
    EXPECT_EQ(translator.currentFlags(), 0u);
}

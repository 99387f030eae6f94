// The pure parts of the X11 input layer: what a system keystroke becomes, which windows are
// terminals, and how raw key events turn into the system's key events.
#include "os/fake/fake_event_tap.h"
#include "os/linux/x11_keyboard/x11_key_map.h"
#include "os/linux/x11_keyboard/x11_key_strokes.h"
#include "os/linux/x11_keyboard/x11_key_translator.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tamvo::os;
using namespace tamvo::os::x11;
namespace EF = tamvo::os::EventFlags;

namespace test_x11_key_strokes {

struct StrokeCase {
    quint16 keyCode;
    quint64 flags;
    bool terminal;
    KeyStroke expected;
};

// A keyboard where every key types the letter of its X keycode: 'a' + keycode % 26, upper-cased
// by shift xor caps lock.
QString fakeLookup(quint32 keycode, bool shift, bool capsLock) {
    const QChar letter(char16_t(u'a' + keycode % 26));
    return QString(shift != capsLock ? letter.toUpper() : letter);
}

}  // namespace test_x11_key_strokes
using namespace test_x11_key_strokes;

TEST(X11KeyStrokes, CommandCopyAndPasteBecomeTheDesktopsOwn) {
    const StrokeCase cases[] = {
        {9, EF::command, false, {9, EF::control}},
        {8, EF::command, false, {8, EF::control}},
        {9, EF::command, true, {9, EF::control | EF::shift}},
        {8, EF::command, true, {8, EF::control | EF::shift}},
        {9, EF::command | EF::shift, false, {9, EF::control | EF::shift}},
        // Not copy or paste: sent as asked, Command staying Command (Super).
        {0, EF::command, true, {0, EF::command}},
        {7, EF::command, false, {7, EF::command}},
        {9, EF::control, true, {9, EF::control}},
        {9, 0, true, {9, 0}},
        {36, EF::shift, false, {36, EF::shift}},
    };
    for (const StrokeCase& c : cases) {
        EXPECT_EQ(platformKeyStroke(c.keyCode, c.flags, c.terminal), c.expected)
            << c.keyCode << " " << c.flags << " " << c.terminal;
    }
}

TEST(X11KeyStrokes, TerminalsAreKnownByEitherPartOfTheirWindowClass) {
    const struct {
        const char* instance;
        const char* className;
        bool terminal;
    } cases[] = {
        {"xterm", "XTerm", true},
        {"urxvt", "URxvt", true},
        {"gnome-terminal-server", "Gnome-terminal", true},
        {"konsole", "konsole", true},
        {"Alacritty", "Alacritty", true},
        {"kitty", "kitty", true},
        {"foot", "foot", true},
        {"terminator", "Terminator", true},
        {"tilix", "Tilix", true},
        {"st-256color", "st-256color", true},
        {"", "XTerm", true},
        {"xterm", "", true},
        {"firefox", "firefox", false},
        {"gedit", "Gedit", false},
        {"xterminal-ish", "Notes", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isTerminalWindowClass(QString::fromLatin1(c.instance), QString::fromLatin1(c.className)), c.terminal)
            << c.instance << "/" << c.className;
    }
    for (const QString& name : terminalWindowClasses()) EXPECT_FALSE(name.isEmpty());
}

TEST(X11KeyTranslator, CapsLockIsAFlagChangeOfItsOwnAndShapesTheCharacters) {
    KeyTranslator translator;
    translator.setCharacterLookup(fakeLookup);
    const auto caps = translator.translate(66, true);
    ASSERT_TRUE(caps);
    EXPECT_EQ(caps->type, InputEventType::flagsChanged);
    EXPECT_EQ(caps->keyCode, 57);
    EXPECT_EQ(caps->flags, EF::capsLock);
    EXPECT_FALSE(translator.translate(66, false));  // the release changes nothing

    const auto a = translator.translate(38, true);  // 38 % 26 = 12: 'm' on the fake keyboard
    ASSERT_TRUE(a);
    EXPECT_EQ(a->flags, EF::capsLock);
    EXPECT_EQ(a->characters, QStringLiteral("M"));
    EXPECT_EQ(a->charactersIgnoringModifiers, QStringLiteral("m"));
    translator.translate(38, false);

    translator.translate(50, true);  // shift
    const auto shifted = translator.translate(38, true);
    EXPECT_EQ(shifted->flags, EF::capsLock | EF::shift);
    EXPECT_EQ(shifted->characters, QStringLiteral("m"));
    EXPECT_EQ(shifted->charactersIgnoringModifiers, QStringLiteral("M"));
    translator.translate(38, false);
    translator.translate(50, false);

    translator.translate(66, true);
    translator.translate(66, false);
    EXPECT_EQ(translator.currentFlags(), 0u);
}

TEST(X11KeyTranslator, ControlGivesControlCharactersAndFixedKeysKeepTheirOwn) {
    KeyTranslator translator;
    translator.setCharacterLookup(fakeLookup);
    translator.translate(37, true);  // ctrl
    const auto letter = translator.translate(38, true);
    EXPECT_EQ(letter->flags, EF::control);
    EXPECT_EQ(letter->characters, QString(QChar(u'm' & 0x1F)));
    EXPECT_EQ(letter->charactersIgnoringModifiers, QStringLiteral("m"));
    translator.translate(37, false);

    const struct {
        quint32 x11;
        char16_t character;
    } fixed[] = {{36, u'\r'}, {23, u'\t'}, {9, 0x1B}, {22, 0x7F}, {104, 0x03}, {111, 0xF700}, {116, 0xF701}, {113, 0xF702},
                 {114, 0xF703}, {67, 0xF704}, {119, 0xF728}};
    for (const auto& c : fixed) {
        const auto event = translator.translate(c.x11, true);
        ASSERT_TRUE(event) << c.x11;
        EXPECT_EQ(event->characters, QString(QChar(c.character))) << c.x11;
        EXPECT_EQ(event->charactersIgnoringModifiers, QString(QChar(c.character))) << c.x11;
        translator.translate(c.x11, false);
    }
    EXPECT_FALSE(fixedCharactersOfKey(0));
}

TEST(X11KeyTranslator, SeedingStartsFromTheKeysAlreadyDown) {
    KeyTranslator translator;
    translator.seed({64, 38, 200}, true);  // left alt, a key, and a key with no virtual code
    EXPECT_EQ(translator.currentFlags(), EF::option | EF::capsLock);
    EXPECT_TRUE(translator.translate(38, true)->isRepeat);
    // The release of the Alt pressed before we looked is an ordinary flag change.
    const auto up = translator.translate(64, false);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->type, InputEventType::flagsChanged);
    EXPECT_EQ(up->flags, EF::capsLock);
    translator.seed({}, false);
    EXPECT_EQ(translator.currentFlags(), 0u);
}

TEST(FakeGrabbingTap, SeesOnlyWhatItGrabsAndSwallowsIt) {
    FakeEventTap fake;
    std::vector<quint16> taken;
    int globalSeen = 0;
    auto global = fake.addGlobalMonitor(keyEventsMask | eventMaskOf(InputEventType::scrollWheel),
                                        [&](const InputEvent&) { ++globalSeen; });
    auto created = fake.createGrabbingTap(TapLocation::session, keyEventsMask | eventMaskOf(InputEventType::scrollWheel),
                                          TapGrab{{23, 53}, true}, [&](const InputEvent& event) {
                                              taken.push_back(event.keyCode);
                                              return event.type == InputEventType::scrollWheel && event.scrollDelta.y() < 0.01
                                                         ? TapVerdict::pass
                                                         : TapVerdict::consume;
                                          });
    ASSERT_TRUE(created.tap);
    EXPECT_EQ(fake.tapGrabs(), (QList<TapGrab>{TapGrab{{23, 53}, true}}));

    EXPECT_FALSE(fake.pressChord(23, 0));  // swallowed, and its key-up with it
    EXPECT_TRUE(fake.pressChord(0, EF::option));  // not grabbed: never seen by the tap
    EXPECT_EQ(taken, (std::vector<quint16>{23, 23}));

    InputEvent scroll;
    scroll.type = InputEventType::scrollWheel;
    scroll.scrollDelta = QPointF(0, 0.005);
    EXPECT_TRUE(fake.inject(scroll));
    scroll.scrollDelta = QPointF(0, 0.02);
    EXPECT_FALSE(fake.inject(scroll));
    // What reached the monitor: A down and up, two option changes, and the passed scroll.
    EXPECT_EQ(globalSeen, 5);

    fake.failTapCreation(TapLocation::hid, EventTapError{EventTapError::Code::unavailable, {}});
    EXPECT_FALSE(fake.createGrabbingTap(TapLocation::hid, keyEventsMask, TapGrab{{23}, false},
                                        [](const InputEvent&) { return TapVerdict::consume; })
                     .tap);
    created.tap.reset();
    EXPECT_TRUE(fake.tapGrabs().isEmpty());
    EXPECT_TRUE(fake.pressChord(23, 0));
}

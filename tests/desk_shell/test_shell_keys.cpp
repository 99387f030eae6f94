#include "screens/desk_shell/shell_keys.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_shell_keys {

using Phase = ShellKeyEvent::Phase;
constexpr auto kCtrl = Qt::ControlModifier;
constexpr auto kMeta = Qt::MetaModifier;
constexpr auto kShift = Qt::ShiftModifier;
constexpr auto kAlt = Qt::AltModifier;

struct KeyCase {
    const char* what;
    Phase phase;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool paletteOpen;
    ShellKeyAction action;
};

class ShellKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(ShellKeys, ActsOnTheTable) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(shellKeyAction({c.phase, c.key, c.modifiers}, c.paletteOpen), c.action) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShellKeys,
    testing::Values(
        KeyCase{"Ctrl+K", Phase::down, Qt::Key_K, kCtrl, false, ShellKeyAction::togglePalette},
        KeyCase{"Meta+K is Command+K", Phase::down, Qt::Key_K, kMeta, false, ShellKeyAction::togglePalette},
        KeyCase{"Ctrl+Shift+K", Phase::down, Qt::Key_K, kCtrl | kShift, false, ShellKeyAction::togglePalette},
        KeyCase{"Ctrl+K closes an open palette", Phase::down, Qt::Key_K, kCtrl, true, ShellKeyAction::togglePalette},
        KeyCase{"Ctrl+K held down repeats nothing", Phase::repeat, Qt::Key_K, kCtrl, true, ShellKeyAction::none},
        KeyCase{"Ctrl+K key-up", Phase::up, Qt::Key_K, kCtrl, false, ShellKeyAction::none},
        KeyCase{"K alone types", Phase::down, Qt::Key_K, {}, false, ShellKeyAction::none},
        KeyCase{"Ctrl+J", Phase::down, Qt::Key_J, kCtrl, false, ShellKeyAction::startAssistant},
        KeyCase{"Meta+Shift+J", Phase::down, Qt::Key_J, kMeta | kShift, false, ShellKeyAction::startAssistant},
        KeyCase{"Ctrl+J repeat", Phase::repeat, Qt::Key_J, kCtrl, false, ShellKeyAction::none},
        KeyCase{"Ctrl+Shift+A", Phase::down, Qt::Key_A, kCtrl | kShift, false, ShellKeyAction::startAssistant},
        KeyCase{"Meta+Shift+A", Phase::down, Qt::Key_A, kMeta | kShift, true, ShellKeyAction::startAssistant},
        KeyCase{"Ctrl+A selects all", Phase::down, Qt::Key_A, kCtrl, false, ShellKeyAction::none},
        KeyCase{"Shift+A types", Phase::down, Qt::Key_A, kShift, false, ShellKeyAction::none},
        KeyCase{"Alt+Shift+A", Phase::down, Qt::Key_A, kAlt | kShift, false, ShellKeyAction::none},
        KeyCase{"Escape, palette open", Phase::down, Qt::Key_Escape, {}, true, ShellKeyAction::closePalette},
        KeyCase{"Ctrl+Escape, palette open", Phase::down, Qt::Key_Escape, kCtrl, true, ShellKeyAction::closePalette},
        KeyCase{"Escape, palette closed", Phase::down, Qt::Key_Escape, {}, false, ShellKeyAction::none},
        KeyCase{"Escape repeat", Phase::repeat, Qt::Key_Escape, {}, true, ShellKeyAction::none},
        KeyCase{"Escape key-up", Phase::up, Qt::Key_Escape, {}, true, ShellKeyAction::none}));

TEST(ShellKeys, ChordsOfTheShellAreKnownWithoutThePalette) {
    EXPECT_TRUE(isShellChord(Qt::Key_K, kCtrl));
    EXPECT_TRUE(isShellChord(Qt::Key_J, kMeta | kShift));
    EXPECT_TRUE(isShellChord(Qt::Key_A, kCtrl | kShift));
    EXPECT_FALSE(isShellChord(Qt::Key_A, kCtrl));
    EXPECT_FALSE(isShellChord(Qt::Key_Escape, {}));
    EXPECT_FALSE(isShellChord(Qt::Key_K, {}));
}

}  // namespace
}  // namespace tamvo

// What the window manager is told each window is, from what its owner says of it: the desk and
// plain windows are normal, dialogs are dialogs, the status level's panel is the dock (or a
// notification when it never takes the keyboard), floating panels are utilities; which of them
// stay out of the task bar.
#include "window_type_hint.h"

#include <QString>

#include <gtest/gtest.h>

namespace test_panorel_window_type {

using panorel::HostWindow;
using panorel::WindowDescription;
using panorel::WindowTypeHint;
namespace style = panorel::style;
namespace level = panorel::level;
namespace collection = panorel::collection;

constexpr uint64_t kAllSpaces = collection::canJoinAllSpaces | collection::stationary | collection::fullScreenAuxiliary;

struct Case {
    const char* what;
    WindowDescription window;
    WindowTypeHint type;
    bool skipsTaskbar;
};

class WindowTypeTable : public ::testing::TestWithParam<Case> {};

TEST_P(WindowTypeTable, TypeAndTaskBarFollowTheDescription) {
    const Case& c = GetParam();
    EXPECT_EQ(panorel::windowTypeHint(c.window), c.type) << c.what;
    EXPECT_EQ(panorel::skipsTaskbar(c.window), c.skipsTaskbar) << c.what;
}

const Case kCases[] = {
    {"the desk", {.kind = HostWindow::Kind::Main, .styleMask = style::titled | style::closable}, WindowTypeHint::Normal, false},
    // Even a main window asked to float stays the application's window.
    {"the desk on top",
     {.kind = HostWindow::Kind::Main, .styleMask = style::titled, .level = level::floating},
     WindowTypeHint::Normal,
     false},
    {"a window", {.styleMask = style::titled | style::closable | style::resizable}, WindowTypeHint::Normal, false},
    {"a sheet", {.styleMask = style::titled | style::closable, .hasParent = true}, WindowTypeHint::Dialog, false},
    {"a window left out of the cycle",
     {.styleMask = style::titled, .collection = collection::ignoresCycle},
     WindowTypeHint::Normal,
     true},
    {"the assistant dock",
     {.kind = HostWindow::Kind::AssistantPanel,
      .styleMask = style::nonactivatingPanel,
      .level = level::status,
      .collection = kAllSpaces,
      .hasParent = true},
     WindowTypeHint::Dock,
     true},
    {"the dictation bubble",
     {.level = level::status, .collection = kAllSpaces, .hasParent = true, .takesKeyboard = false},
     WindowTypeHint::Notification,
     true},
    {"the meeting bar", {.level = level::floating, .collection = kAllSpaces, .hasParent = true}, WindowTypeHint::Utility, true},
    // A titled floating window is a utility that still has its place in the task bar.
    {"the rewrite panel",
     {.styleMask = style::titled | style::closable | style::resizable, .level = level::floating, .collection = kAllSpaces},
     WindowTypeHint::Utility,
     false},
    {"a non-activating panel at the normal level",
     {.styleMask = style::titled | style::nonactivatingPanel},
     WindowTypeHint::Utility,
     true},
};

INSTANTIATE_TEST_SUITE_P(Windows, WindowTypeTable, ::testing::ValuesIn(kCases));

}  // namespace test_panorel_window_type

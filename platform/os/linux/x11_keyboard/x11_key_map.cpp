#include "os/linux/x11_keyboard/x11_key_map.h"

#include "os/event_tap.h"

#include <array>
#include <utility>

namespace tamvo::os::x11 {

namespace {

constexpr quint32 evdevOffset = 8;

// (evdev code, virtual key code). Command is the Super key, option Alt, control Ctrl.
constexpr std::array<std::pair<quint16, quint16>, 113> positions{{
    {1, 53},    // Esc
    {2, 18},  {3, 19},  {4, 20},  {5, 21},  {6, 23},  {7, 22},  {8, 26},  {9, 28},  {10, 25}, {11, 29},
    {12, 27},   // minus
    {13, 24},   // equal
    {14, 51},   // backspace
    {15, 48},   // tab
    {16, 12}, {17, 13}, {18, 14}, {19, 15}, {20, 17}, {21, 16}, {22, 32}, {23, 34}, {24, 31}, {25, 35},
    {26, 33},   // [
    {27, 30},   // ]
    {28, 36},   // return
    {29, 59},   // left ctrl
    {30, 0},  {31, 1},  {32, 2},  {33, 3},  {34, 5},  {35, 4},  {36, 38}, {37, 40}, {38, 37},
    {39, 41},   // ;
    {40, 39},   // '
    {41, 50},   // grave
    {42, 56},   // left shift
    {43, 42},   // backslash
    {44, 6},  {45, 7},  {46, 8},  {47, 9},  {48, 11}, {49, 45}, {50, 46},
    {51, 43},   // ,
    {52, 47},   // .
    {53, 44},   // /
    {54, 60},   // right shift
    {55, 67},   // keypad *
    {56, 58},   // left alt
    {57, 49},   // space
    {58, 57},   // caps lock
    {59, 122}, {60, 120}, {61, 99}, {62, 118}, {63, 96}, {64, 97}, {65, 98}, {66, 100}, {67, 101}, {68, 109},
    {69, 71},   // num lock sits where the keypad's clear key is
    {71, 89}, {72, 91}, {73, 92},
    {74, 78},   // keypad -
    {75, 86}, {76, 87}, {77, 88},
    {78, 69},   // keypad +
    {79, 83}, {80, 84}, {81, 85}, {82, 82},
    {83, 65},   // keypad .
    {86, 10},   // the ISO key left of Z
    {87, 103}, {88, 111},  // F11, F12
    {96, 76},   // keypad enter
    {97, 62},   // right ctrl
    {98, 75},   // keypad /
    {100, 61},  // right alt
    {102, 115}, // home
    {103, 126}, // up
    {104, 116}, // page up
    {105, 123}, // left
    {106, 124}, // right
    {107, 119}, // end
    {108, 125}, // down
    {109, 121}, // page down
    {110, 114}, // insert sits where help is
    {111, 117}, // forward delete
    {113, 74},  // mute
    {114, 73},  // volume down
    {115, 72},  // volume up
    {117, 81},  // keypad =
    {125, 55},  // left super
    {126, 54},  // right super
    {183, 105}, {184, 107}, {185, 113}, {186, 106}, {187, 64}, {188, 79}, {189, 80}, {190, 90},  // F13..F20
}};

}  // namespace

std::optional<quint16> macKeyCodeForX11(quint32 x11Keycode) {
    if (x11Keycode < evdevOffset) return std::nullopt;
    const quint32 evdev = x11Keycode - evdevOffset;
    for (const auto& [code, mac] : positions) {
        if (code == evdev) return mac;
    }
    return std::nullopt;
}

std::optional<quint32> x11KeycodeForMac(quint16 macKeyCode) {
    for (const auto& [code, mac] : positions) {
        if (mac == macKeyCode) return code + evdevOffset;
    }
    return std::nullopt;
}

std::optional<QString> fixedCharactersOfKey(quint16 macKeyCode) {
    // (virtual key code, character): control characters and the private-use function-key block.
    static constexpr std::pair<quint16, char16_t> keys[] = {
        {36, u'\r'},     {48, u'\t'},     {51, 0x7F},       {53, 0x1B},       {76, 0x03},
        {123, 0xF702},   {124, 0xF703},   {125, 0xF701},   {126, 0xF700},   // arrows
        {115, 0xF729},   {119, 0xF72B},   {116, 0xF72C},   {121, 0xF72D},   // home end pgup pgdn
        {117, 0xF728},   {114, 0xF746},                                     // delete, help
        {122, 0xF704},   {120, 0xF705},   {99, 0xF706},    {118, 0xF707},   // F1-F4
        {96, 0xF708},    {97, 0xF709},    {98, 0xF70A},    {100, 0xF70B},   // F5-F8
        {101, 0xF70C},   {109, 0xF70D},   {103, 0xF70E},   {111, 0xF70F},   // F9-F12
        {105, 0xF710},   {107, 0xF711},   {113, 0xF712},   {106, 0xF713},   // F13-F16
        {64, 0xF714},    {79, 0xF715},    {80, 0xF716},    {90, 0xF717},    // F17-F20
    };
    for (const auto& [code, character] : keys) {
        if (code == macKeyCode) return QString(QChar(character));
    }
    return std::nullopt;
}

quint64 eventFlagOfModifierKey(quint16 macKeyCode) {
    switch (macKeyCode) {
    case 54:
    case 55: return EventFlags::command;
    case 56:
    case 60: return EventFlags::shift;
    case 58:
    case 61: return EventFlags::option;
    case 59:
    case 62: return EventFlags::control;
    default: return 0;
    }
}

}  // namespace tamvo::os::x11

#include "os/key_names.h"

#include <QKeySequence>

#include <gtest/gtest.h>

namespace test_key_names {

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

struct ChordCase {
    uint32_t keyCode;
    uint32_t modifiers;
    uint8_t taps;
    std::optional<uint32_t> keyCode2;
    const char* text;
};

}  // namespace test_key_names
using namespace test_key_names;

TEST(KeyNames, ChordsReadAsThisDesktopNamesThem) {
    constexpr uint32_t ctrl = 4096, alt = 2048, shift = 512, super = 256;
    const ChordCase cases[] = {
        {2, ctrl | alt, 1, std::nullopt, "Ctrl+Alt+D"},
        {34, shift | super, 1, std::nullopt, "Shift+Super+I"},
        // Modifiers always in one order, whatever order the mask bits have.
        {40, super | shift | alt | ctrl, 1, std::nullopt, "Ctrl+Alt+Shift+Super+K"},
        {58, alt, 2, std::nullopt, "Alt \u00D72"},
        {61, 0, 2, std::nullopt, "Alt \u00D72"},
        {62, ctrl, 2, std::nullopt, "Ctrl \u00D72"},
        {54, super, 2, std::nullopt, "Super \u00D72"},
        {60, 0, 1, std::nullopt, "Shift"},
        {0, super, 1, 11, "Super+A+B"},
        {12, super, 1, 13, "Super+Q+W"},
        {2, ctrl, 5, std::nullopt, "Ctrl+D \u00D72"},
        {0, 0, 1, std::nullopt, "None"},
        {0, 0, 2, 0, "None"},
        {0, 0, 1, std::nullopt, "None"},
        {0, ctrl, 1, std::nullopt, "Ctrl+A"},
        {53, 0, 1, std::nullopt, "Esc"},
        {36, ctrl, 1, std::nullopt, "Ctrl+Enter"},
        {123, alt, 1, std::nullopt, "Alt+Left"},
        {49, super, 1, std::nullopt, "Super+Space"},
        {300, ctrl, 1, std::nullopt, "Ctrl+Key300"},
        // Bits that name no modifier are not shown.
        {2, ctrl | 0x10000, 1, std::nullopt, "Ctrl+D"},
    };
    for (const ChordCase& c : cases)
        EXPECT_EQ(tamvo::os::chordText(c.keyCode, c.modifiers, c.taps, c.keyCode2), u(c.text)) << c.text;
}

TEST(KeyNames, NoOtherDesktopsSymbolsForAnyCode) {
    const QString symbols = u("\u2318\u2325\u2303\u21E7\u21A9\u21E5\u232B\u238B\u2326");
    for (uint32_t code = 0; code < 256; ++code) {
        for (uint32_t modifiers : {0u, 256u, 512u, 2048u, 4096u, 7936u}) {
            const QString text = tamvo::os::chordText(code, modifiers, code % 2 ? 2 : 1);
            for (const QChar symbol : symbols) EXPECT_FALSE(text.contains(symbol)) << code << " " << modifiers;
        }
    }
}

TEST(KeyNames, ToolkitShortcutTextsNameTheLogoKeySuper) {
    tamvo::os::installKeyNameTranslator();
    tamvo::os::installKeyNameTranslator();  // a second call adds nothing
    const QKeySequence sequence(QStringLiteral("Meta+Shift+I"));
    ASSERT_FALSE(sequence.isEmpty());
    EXPECT_TRUE(sequence.toString(QKeySequence::NativeText).contains(QStringLiteral("Super")))
        << sequence.toString(QKeySequence::NativeText).toStdString();
    EXPECT_FALSE(sequence.toString(QKeySequence::NativeText).contains(QStringLiteral("Meta")));
    // The portable form, which menus parse, is untouched.
    EXPECT_TRUE(sequence.toString(QKeySequence::PortableText).contains(QStringLiteral("Meta")));
    EXPECT_EQ(tamvo::os::doubleTapText(QStringLiteral("Alt")), u("Alt \u00D72"));
}

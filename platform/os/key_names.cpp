#include "os/key_names.h"

#include "os/hot_key_registry.h"

#include <QCoreApplication>
#include <QTranslator>

#include <array>

namespace tamvo::os {

namespace {

constexpr uint32_t firstModifierKey = 54;
constexpr uint32_t lastModifierKey = 63;

// Names in the US layout, as the desktop's own shortcut settings write them; nullptr takes the
// "Key" form.
const std::array<const char*, 128>& keyNames() {
    static const std::array<const char*, 128> names = [] {
        std::array<const char*, 128> table{};
        const std::pair<int, const char*> entries[] = {
            {0, "A"}, {1, "S"}, {2, "D"}, {3, "F"}, {4, "H"}, {5, "G"}, {6, "Z"}, {7, "X"}, {8, "C"}, {9, "V"},
            {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"}, {15, "R"}, {16, "Y"}, {17, "T"}, {18, "1"}, {19, "2"},
            {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"}, {24, "="}, {25, "9"}, {26, "7"}, {27, "-"}, {28, "8"},
            {29, "0"}, {30, "]"}, {31, "O"}, {32, "U"}, {33, "["}, {34, "I"}, {35, "P"}, {36, "Enter"},
            {37, "L"}, {38, "J"}, {39, "'"}, {40, "K"}, {41, ";"}, {42, "\\"}, {43, ","}, {44, "/"}, {45, "N"},
            {46, "M"}, {47, "."}, {48, "Tab"}, {49, "Space"}, {50, "`"}, {51, "Backspace"}, {53, "Esc"},
            {54, ""}, {55, ""}, {56, ""}, {57, ""}, {58, ""}, {59, ""}, {60, ""}, {61, ""}, {62, ""},
            {63, "Fn"}, {76, "Enter"}, {96, "F5"}, {97, "F6"}, {98, "F7"}, {99, "F3"}, {100, "F8"},
            {101, "F9"}, {103, "F11"}, {109, "F10"}, {111, "F12"}, {115, "Home"}, {116, "Page Up"},
            {117, "Delete"}, {118, "F4"}, {119, "End"}, {120, "F2"}, {121, "Page Down"}, {122, "F1"},
            {123, "Left"}, {124, "Right"}, {125, "Down"}, {126, "Up"},
        };
        for (const auto& [code, name] : entries) table[code] = name;
        return table;
    }();
    return names;
}

struct ModifierName {
    uint32_t mask;
    const char* name;
};

class KeyNameTranslator final : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (context && sourceText && qstrcmp(context, "QShortcut") == 0 && qstrcmp(sourceText, "Meta") == 0)
            return QStringLiteral("Super");
        return {};
    }
};

constexpr std::array<ModifierName, 4> modifierOrder{{
    {CarbonModifiers::control, "Ctrl"},
    {CarbonModifiers::option, "Alt"},
    {CarbonModifiers::shift, "Shift"},
    {CarbonModifiers::command, "Super"},
}};

}  // namespace

QString keyName(uint32_t keyCode) {
    if (keyCode < keyNames().size() && keyNames()[keyCode]) return QString::fromUtf8(keyNames()[keyCode]);
    return QStringLiteral("Key%1").arg(keyCode);
}

QStringList modifierNames(uint32_t carbonModifiers) {
    QStringList names;
    for (const ModifierName& modifier : modifierOrder) {
        if (carbonModifiers & modifier.mask) names << QString::fromLatin1(modifier.name);
    }
    return names;
}

QString modifierKeyName(uint32_t keyCode) {
    switch (keyCode) {
    case 54:
    case 55: return QStringLiteral("Super");
    case 56:
    case 60: return QStringLiteral("Shift");
    case 58:
    case 61: return QStringLiteral("Alt");
    case 59:
    case 62: return QStringLiteral("Ctrl");
    default: return {};
    }
}

QString chordText(uint32_t keyCode, uint32_t carbonModifiers, uint8_t tapCount, std::optional<uint32_t> keyCode2) {
    if (keyCode == 0 && carbonModifiers == 0 && (!keyCode2 || *keyCode2 == 0)) return QStringLiteral("None");
    QStringList parts = modifierNames(carbonModifiers);
    const auto addKey = [&parts](uint32_t code) {
        QString name = keyName(code);
        if (name.isEmpty() && code >= firstModifierKey && code <= lastModifierKey) {
            // A modifier key names itself once, whether or not its mask came with it.
            name = modifierKeyName(code);
            if (parts.contains(name)) return;
        }
        if (!name.isEmpty()) parts << name;
    };
    addKey(keyCode);
    if (keyCode2 && *keyCode2 != 0) addKey(*keyCode2);
    QString text = parts.join(QLatin1Char('+'));
    if (tapCount >= 2) text += QStringLiteral(" \u00D72");
    return text;
}

void installKeyNameTranslator() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<KeyNameTranslator*>(QString(), Qt::FindDirectChildrenOnly)) return;
    // Owned by the application, so it lives exactly as long as the translation table.
    QCoreApplication::installTranslator(new KeyNameTranslator(app));
}

QString doubleTapText(const QString& modifierName) { return modifierName + QStringLiteral(" \u00D72"); }

}  // namespace tamvo::os

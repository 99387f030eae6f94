#pragma once

#include "os/accessibility.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <chrono>
#include <optional>

namespace tamvo::os {
class Screens;
struct RunningApplication;
}  // namespace tamvo::os

namespace tamvo {

// The accessibility names the probes and the selection manager use.
namespace ax {
inline const QString value = QStringLiteral("AXValue");
inline const QString title = QStringLiteral("AXTitle");
inline const QString description = QStringLiteral("AXDescription");
inline const QString role = QStringLiteral("AXRole");
inline const QString parent = QStringLiteral("AXParent");
inline const QString children = QStringLiteral("AXChildren");
inline const QString selectedText = QStringLiteral("AXSelectedText");
inline const QString selectedTextRange = QStringLiteral("AXSelectedTextRange");
inline const QString selectedTextMarkerRange = QStringLiteral("AXSelectedTextMarkerRange");
inline const QString focusedUIElement = QStringLiteral("AXFocusedUIElement");
inline const QString focusedWindow = QStringLiteral("AXFocusedWindow");
inline const QString mainWindow = QStringLiteral("AXMainWindow");
inline const QString position = QStringLiteral("AXPosition");
inline const QString size = QStringLiteral("AXSize");
inline const QString enhancedUserInterface = QStringLiteral("AXEnhancedUserInterface");
inline const QString manualAccessibility = QStringLiteral("AXManualAccessibility");
inline const QString stringForRange = QStringLiteral("AXStringForRange");
inline const QString attributedStringForRange = QStringLiteral("AXAttributedStringForRange");
inline const QString stringForTextMarkerRangeParameterized = QStringLiteral("AXStringForTextMarkerRangeParameterized");
inline const QString stringForTextMarkerRange = QStringLiteral("AXStringForTextMarkerRange");
inline const QString window = QStringLiteral("AXWindow");
inline const QString webArea = QStringLiteral("AXWebArea");
inline const QString htmlContent = QStringLiteral("AXHTMLContent");
}  // namespace ax

// Read-only questions about other applications' accessibility elements: what an attribute holds,
// what text is selected on an element, an ancestor or somewhere in a window, whether an element
// sits inside web content, and where it is on screen. None of them touches the clipboard or sends
// keys; the only writes are the two application-level switches that `axSelectedText` sets so that
// browser engines publish their full tree. Every failed accessibility call just makes a probe try
// its next route or give nothing. Every walk is bounded, in steps and, when given, in time: past
// that moment every probe gives nothing. They run where the accessibility work runs (a worker's
// thread); the screen questions are asked of the caller beforehand.
class AccessibilityProbes {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // How far the walks go.
    static constexpr int maxAncestors = 35;
    static constexpr int maxSearchDepth = 12;
    static constexpr int maxChildrenPerLevel = 32;
    static constexpr int webLikeElements = 10;

    explicit AccessibilityProbes(os::Accessibility& accessibility, std::optional<TimePoint> giveUpAt = std::nullopt);

    // The attribute's value when it is a string (an empty one too).
    std::optional<QString> axString(os::AxElement element, const QString& attribute) const;
    // "AXValue" as a string.
    std::optional<QString> readableValue(os::AxElement element) const;
    // The text of the selected character range, read through the range routes. The parameterised
    // reads answer untrimmed; the cut of a plain attribute (in UTF-16 units) is trimmed.
    std::optional<QString> selectedTextFromRange(os::AxElement element) const;
    // The element's selected text by any route, trimmed, never empty.
    std::optional<QString> selectedTextOnElement(os::AxElement element) const;
    // The same for the element or its nearest ancestor (at most 35 up) that has one.
    std::optional<QString> extractSelectedTextFromElementOrAncestors(os::AxElement element) const;
    // How promising the element's role is for a search: 5 text areas and web areas down to 0.
    int axRolePriority(os::AxElement element) const;
    // Depth-first search of the subtree under `root`, most promising children first.
    std::optional<QString> findSelectedTextShallow(os::AxElement root, int depth, int maxDepth) const;
    // The selected text anywhere in the application's element at `pointer` (accessibility
    // coordinates), its focus or its front windows.
    std::optional<QString> axSelectedText(const os::RunningApplication& application, QPointF pointer) const;
    // Whether the element or one of its nine nearest ancestors is a web area.
    bool isWebLike(os::AxElement element) const;
    // The element's rectangle in accessibility coordinates (origin top left, y down).
    std::optional<QRectF> axFrame(os::AxElement element) const;

    // The time given is up: the walks stop where they are.
    bool outOfTime() const;

    // The pointer in accessibility coordinates: screen x, and y flipped about the height of the
    // first screen (0 without screens).
    static QPointF pointerPosition(const os::Screens& screens);
    // The height that screen and accessibility coordinates are flipped about.
    static double flipHeight(const os::Screens& screens);

private:
    os::Accessibility& _ax;
    std::optional<TimePoint> _giveUpAt;
};

}  // namespace tamvo

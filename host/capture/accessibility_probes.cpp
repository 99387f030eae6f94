#include "accessibility_probes.h"

#include "os/screens.h"
#include "os/workspace.h"

#include <QList>

#include <algorithm>
#include <utility>
#include <vector>

namespace tamvo {

namespace {

// The text trimmed of white space and line breaks at both ends, when anything is left.
std::optional<QString> probeTrimmed(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

}  // namespace

AccessibilityProbes::AccessibilityProbes(os::Accessibility& accessibility, std::optional<TimePoint> giveUpAt)
    : _ax(accessibility), _giveUpAt(giveUpAt) {}

bool AccessibilityProbes::outOfTime() const { return _giveUpAt && std::chrono::steady_clock::now() >= *_giveUpAt; }

std::optional<QString> AccessibilityProbes::axString(os::AxElement element, const QString& attribute) const {
    return _ax.attribute(element, attribute).as<QString>();
}

std::optional<QString> AccessibilityProbes::readableValue(os::AxElement element) const { return axString(element, ax::value); }

std::optional<QString> AccessibilityProbes::selectedTextFromRange(os::AxElement element) const {
    const os::AxResult rangeRead = _ax.attribute(element, ax::selectedTextRange);
    const auto range = rangeRead.as<os::AxRange>();
    if (!range || range->length < 1) return std::nullopt;

    if (const auto text = _ax.parameterizedAttribute(element, ax::stringForRange, rangeRead.value).as<QString>();
        text && !text->isEmpty())
        return text;
    if (const auto text = _ax.parameterizedAttribute(element, ax::attributedStringForRange, rangeRead.value).as<QString>();
        text && !text->isEmpty())
        return text;

    for (const QString& attribute : {ax::value, ax::title, ax::description}) {
        const auto whole = axString(element, attribute);
        if (!whole || whole->isEmpty()) continue;
        // Offsets count UTF-16 units, as QString does.
        if (range->location < 0 || range->location + range->length > whole->size()) continue;
        if (auto cut = probeTrimmed(whole->mid(range->location, range->length))) return cut;
    }
    return std::nullopt;
}

std::optional<QString> AccessibilityProbes::selectedTextOnElement(os::AxElement element) const {
    if (auto text = probeTrimmed(axString(element, ax::selectedText))) return text;
    if (auto text = probeTrimmed(selectedTextFromRange(element))) return text;

    const os::AxResult marker = _ax.attribute(element, ax::selectedTextMarkerRange);
    if (marker.ok() && !std::holds_alternative<std::monostate>(marker.value)) {
        for (const QString& parameterized : {ax::stringForTextMarkerRangeParameterized, ax::stringForTextMarkerRange}) {
            if (auto text = probeTrimmed(_ax.parameterizedAttribute(element, parameterized, marker.value).as<QString>()))
                return text;
        }
    }
    return std::nullopt;
}

std::optional<QString> AccessibilityProbes::extractSelectedTextFromElementOrAncestors(os::AxElement element) const {
    if (auto text = selectedTextOnElement(element)) return text;
    os::AxElement current = element;
    for (int step = 0; step < maxAncestors && !outOfTime(); ++step) {
        const auto parent = _ax.attribute(current, ax::parent).as<os::AxElement>();
        if (!parent || *parent == 0) return std::nullopt;
        current = *parent;
        if (auto text = selectedTextOnElement(current)) return text;
    }
    return std::nullopt;
}

int AccessibilityProbes::axRolePriority(os::AxElement element) const {
    const auto role = axString(element, ax::role);
    if (!role) return 0;
    static const QStringList five{QStringLiteral("AXWebArea"), QStringLiteral("AXHTMLContent"), QStringLiteral("AXTextArea"),
                                  QStringLiteral("AXTextField")};
    static const QStringList four{QStringLiteral("AXPage"), QStringLiteral("AXDocument"), QStringLiteral("AXScrollArea")};
    static const QStringList three{QStringLiteral("AXStaticText"), QStringLiteral("AXParagraph"), QStringLiteral("AXHeading"),
                                   QStringLiteral("AXGenericElement")};
    static const QStringList two{QStringLiteral("AXGroup"), QStringLiteral("AXSplitGroup"), QStringLiteral("AXTabGroup")};
    if (five.contains(*role)) return 5;
    if (four.contains(*role)) return 4;
    if (three.contains(*role)) return 3;
    if (two.contains(*role)) return 2;
    return 0;
}

std::optional<QString> AccessibilityProbes::findSelectedTextShallow(os::AxElement root, int depth, int maxDepth) const {
    if (outOfTime()) return std::nullopt;
    if (auto text = selectedTextOnElement(root)) return text;
    if (depth >= maxDepth) return std::nullopt;
    const auto children = _ax.attribute(root, ax::children).as<QList<os::AxElement>>();
    if (!children) return std::nullopt;

    // Each role is read once; the sort keeps the application's order among equal priorities.
    std::vector<std::pair<int, os::AxElement>> ranked;
    ranked.reserve(static_cast<std::size_t>(children->size()));
    for (os::AxElement child : *children) ranked.emplace_back(axRolePriority(child), child);
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (ranked.size() > static_cast<std::size_t>(maxChildrenPerLevel)) ranked.resize(maxChildrenPerLevel);

    for (const auto& [priority, child] : ranked) {
        if (auto text = findSelectedTextShallow(child, depth + 1, maxDepth)) return text;
    }
    return std::nullopt;
}

std::optional<QString> AccessibilityProbes::axSelectedText(const os::RunningApplication& application, QPointF pointer) const {
    const os::AxElement app = _ax.applicationElement(application.pid);
    if (app == 0) return std::nullopt;
    // Browser engines publish their full tree only when asked; the answers do not matter.
    _ax.setAttribute(app, ax::enhancedUserInterface, true);
    _ax.setAttribute(app, ax::manualAccessibility, true);

    if (const auto pointed = _ax.elementAtPosition(app, pointer).as<os::AxElement>(); pointed && *pointed != 0) {
        if (auto text = extractSelectedTextFromElementOrAncestors(*pointed)) return text;
    }
    if (const auto focused = _ax.attribute(app, ax::focusedUIElement).as<os::AxElement>(); focused && *focused != 0) {
        if (auto text = extractSelectedTextFromElementOrAncestors(*focused)) return text;
    }

    // A window that is both focused and main is searched once.
    std::vector<os::AxElement> roots;
    for (const QString& attribute : {ax::focusedWindow, ax::mainWindow}) {
        const auto window = _ax.attribute(app, attribute).as<os::AxElement>();
        if (!window || *window == 0) continue;
        if (std::find(roots.begin(), roots.end(), *window) == roots.end()) roots.push_back(*window);
    }
    for (os::AxElement root : roots) {
        if (outOfTime()) return std::nullopt;
        if (auto text = findSelectedTextShallow(root, 0, maxSearchDepth)) return text;
    }
    return std::nullopt;
}

bool AccessibilityProbes::isWebLike(os::AxElement element) const {
    os::AxElement current = element;
    for (int examined = 1; examined <= webLikeElements; ++examined) {
        const auto role = axString(current, ax::role);
        if (role && (*role == ax::webArea || *role == ax::htmlContent)) return true;
        if (examined == webLikeElements) break;
        const auto parent = _ax.attribute(current, ax::parent).as<os::AxElement>();
        if (!parent || *parent == 0) return false;
        current = *parent;
    }
    return false;
}

std::optional<QRectF> AccessibilityProbes::axFrame(os::AxElement element) const {
    const auto position = _ax.attribute(element, ax::position).as<QPointF>();
    if (!position) return std::nullopt;
    const auto size = _ax.attribute(element, ax::size).as<QSizeF>();
    if (!size) return std::nullopt;
    return QRectF(*position, *size);
}

double AccessibilityProbes::flipHeight(const os::Screens& screens) {
    const QList<os::Screen> all = screens.screens();
    return all.isEmpty() ? 0.0 : all.first().frame.height();
}

QPointF AccessibilityProbes::pointerPosition(const os::Screens& screens) {
    const QPointF mouse = screens.mouseLocation();
    return QPointF(mouse.x(), flipHeight(screens) - mouse.y());
}

}  // namespace tamvo

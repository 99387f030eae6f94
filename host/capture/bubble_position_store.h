#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace tamvo::os {
class Screens;
class UserDefaults;
}  // namespace tamvo::os

namespace tamvo {

// Stored panel positions, default positions and clamping, in screen coordinates (origin at the
// bottom left of the first screen, y up). Positions are stored as floating-point numbers.
struct BubblePositionStore {
    static inline const QString dockRightXKey = QStringLiteral("tamvo.assistant.dock.rightX");
    static inline const QString dockTopYKey = QStringLiteral("tamvo.assistant.dock.topY");
    static inline const QString dictateOriginXKey = QStringLiteral("tamvo.dictate.v3.originX");
    static inline const QString dictateOriginYKey = QStringLiteral("tamvo.dictate.v3.originY");

    // The assistant dock's right and top edges; present only when both keys hold a value.
    static std::optional<QPointF> loadDockAnchor(const os::UserDefaults& defaults);
    static void saveDockAnchor(os::UserDefaults& defaults, QPointF anchor);
    // The dictate panel's bottom-left corner; present only when both keys hold a value.
    static std::optional<QPointF> loadDictate(const os::UserDefaults& defaults);
    static void saveDictate(os::UserDefaults& defaults, QPointF origin);

    // Keeps a panel of `size` at `origin` inside the visible frame of the screen under `origin`,
    // 8 points from its edges; a panel larger than the screen is pinned to the left and bottom.
    static QPointF clamped(const os::Screens& screens, QPointF origin, QSizeF size);
    // The top right corner of the main screen's visible frame, inset by 20 points.
    static QPointF defaultReplyOrigin(const os::Screens& screens, QSizeF size);
    // Centred, 22 points above the bottom of the main screen's visible frame.
    static QPointF defaultDictateOrigin(const os::Screens& screens, QSizeF size);
};

}  // namespace tamvo

#pragma once

#include "engine/encodable_value.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class QWidget;

namespace tamvo {

// The desk window's own commands. With panel windows (the desk runs beside the native assistant
// and capture panels) they go to the native assistant panel host as "desk" messages; otherwise
// the window is handled here directly. The mode is read at every call. Failures reach the caller.
class DeskWindow {
public:
    DeskWindow() = delete;

    static inline const QString kChannel = QStringLiteral("com.tamvo.desktop/assistant_panel");
    static inline const QString kMethod = QStringLiteral("desk");

    // The process-wide panel-windows flag; start-up points it at the capture windows' launch
    // state. Unset reads as clear.
    static inline std::function<bool()> panelWindows;

    // `from` is any widget inside the desk window; only the direct mode uses it.
    static QCoro::Task<void> maximize(QWidget* from);
    static QCoro::Task<void> unmaximize(QWidget* from);
    // A missing answer of the native host counts as not maximized.
    static QCoro::Task<bool> isMaximized(QWidget* from);
    static QCoro::Task<void> startDragging(QWidget* from);
    // The title bar's double click: asks whether the window is maximized, then restores or
    // maximizes it.
    static QCoro::Task<void> toggleZoom(QWidget* from);

    static bool usesPanelWindows();
    // Sends {"command": <command>} and returns the host's answer.
    static QCoro::Task<uiengine::EncodableValue> _desk(QString command);
};

}  // namespace tamvo

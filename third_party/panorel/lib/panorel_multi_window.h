#pragma once

#include "engine/encodable_value.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace uiengine {
class Engine;
}

namespace panorel {

enum class CloseMode { softCascade };
enum class TitleBarStyle { normal, hidden };

// Options of the main window; every field optional.
struct WindowOptions {
    std::optional<QSizeF> minimumSize;
    std::optional<QColor> backgroundColor;
    std::optional<TitleBarStyle> titleBarStyle;
    std::optional<bool> windowButtonVisibility;
    std::optional<QString> title;
};

// Options of one dialog; an unset field takes the configuration's default, then the built-in one.
struct DialogOptions {
    std::optional<QSizeF> size;
    std::optional<QString> title;
    std::optional<bool> modal;
    std::optional<TitleBarStyle> titleBarStyle;
    std::optional<bool> windowButtonVisibility;
    std::optional<QColor> backgroundColor;
    std::optional<bool> alwaysOnTop;
    std::optional<bool> show;
};

// The multi-window configuration. The default one closes with the soft cascade and gives the main
// window a 960 by 640 minimum, a transparent background, a hidden title bar with its buttons and
// the title "Tamvo Assistant".
struct MultiAppConfig {
    MultiAppConfig();
    CloseMode closeMode = CloseMode::softCascade;
    WindowOptions defaultWindowOptions;
    DialogOptions defaultDialogOptions;
    // Asked when the application is about to end; false keeps it running. `mayAsk` false: nobody
    // is there to answer a question (the session is ending). Unset: the application may end.
    std::function<QCoro::Task<bool>(bool mayAsk)> onShouldTerminate;
};

// Builds the content of one view: `context` is the engine view's root widget the content will be
// placed in, `publicId` the view's public id. The framework owns the returned widget.
using ViewBuilder = std::function<QWidget*(QWidget* context, int64_t publicId)>;

// Starts the multi-window root on `engine`: checks for the main window, resets it to the window
// defaults, registers it (public id 1) with `mainBuilder` as its content and follows the engine's
// views from then on. Throws when the main window's check or reset fails.
QCoro::Task<void> runMultiApp(uiengine::Engine& engine, MultiAppConfig config, ViewBuilder mainBuilder);

class Panorel {
public:
    // Opens a dialog of the window that holds `context` (any widget inside a registered view) and
    // completes with the dialog's result when the dialog is removed; fails when it cannot be
    // created. Throws the root-missing error before runMultiApp.
    static QCoro::Task<uiengine::EncodableValue> addDialog(ViewBuilder builder, DialogOptions options, QWidget* context);
};

// The real view id of the engine view that holds `widget`, or none.
std::optional<int64_t> viewIdOf(const QWidget* widget);

}  // namespace panorel

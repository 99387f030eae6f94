#pragma once

#include "routes/desk_controller.h"

#include <QPointer>
#include <QWidget>

namespace tamvo {

// Hands the screens below it their DeskController. A screen reads the controller with `of` (or
// `maybeOf` where it may sit outside the desk) and redraws on the controller's `changed`.
class DeskScope : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `child`.
    DeskScope(DeskController* desk, QWidget* child, QWidget* parent = nullptr);

    DeskController* desk() const { return _desk; }
    // The controller of the nearest scope at or above `widget`. Throws std::logic_error when there
    // is none: every desk screen sits below the scope, so that is a wiring mistake.
    static DeskController* of(const QWidget* widget);
    // The same, or null when no scope (or no live controller) is above `widget`.
    static DeskController* maybeOf(const QWidget* widget);

private:
    QPointer<DeskController> _desk;
};

}  // namespace tamvo

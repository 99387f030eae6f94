#pragma once

#include "routes/desk_controller.h"

#include <QPointer>
#include <QWidget>

namespace tamvo {



// Gives the screens below it their DeskController.
class DeskScope : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `child`.
    DeskScope(DeskController* desk, QWidget* child, QWidget* parent = nullptr);

    DeskController* desk() const { return _desk; }
    // The controller of the nearest scope above `widget`, or null.
    static DeskController* of(const QWidget* widget);

private:
    QPointer<DeskController> _desk;
};

}  // namespace tamvo

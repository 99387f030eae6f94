#pragma once

#include <QObject>

namespace tamvo::os {

// Whether a compositing manager blends this process's see-through windows into the screen.
// Where none does (an X11 display without one), the clear parts of a see-through window show
// black: what would be see-through is drawn opaque there instead.
class Compositing : public QObject {
    Q_OBJECT
public:
    ~Compositing() override;

    virtual bool seeThroughWindowsComposited() const = 0;
};

// The process's answer: the display's own (the X11 compositing manager's selection), or the one
// installed with setCompositing().
Compositing& compositing();
// Installs `compositing` for the process (tests), or the display's own again with nullptr.
void setCompositing(Compositing* compositing);

}  // namespace tamvo::os

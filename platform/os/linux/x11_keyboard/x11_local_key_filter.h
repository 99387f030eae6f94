#pragma once

#include <QObject>

namespace tamvo::os::x11 {

class X11EventTap;

// Feeds the key events of our own windows to the local monitors and swallows the ones they
// refuse. Kept apart from Xlib's headers, whose macros collide with Qt's event names.
class LocalKeyFilter : public QObject {
    Q_OBJECT
public:
    explicit LocalKeyFilter(X11EventTap& tap);
    ~LocalKeyFilter() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    X11EventTap& _tap;
};

}  // namespace tamvo::os::x11

#pragma once

#include <QObject>

namespace tamvo {

// Gives every opaque top-level window of the process (the desk, dialogs, opaque panels) its own
// background colour on the X server before it is mapped: until the toolkit has painted it, the
// server shows that colour instead of an empty (black) window. See-through windows are left alone.
class WindowBackdrops final : public QObject {
    Q_OBJECT
public:
    // One for the application; a second call does nothing.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

}  // namespace tamvo

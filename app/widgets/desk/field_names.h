#pragma once

#include <QObject>

namespace tamvo {

// Gives every text field of the application that has no accessible name of its own the name its
// placeholder shows ("Search reminders..."), when it is first laid out: a screen reader then says
// what the field is for, as the eye reads it. A name set by the field's owner always stands.
class FieldNames final : public QObject {
    Q_OBJECT
public:
    // One for the application; a second call does nothing.
    static void installForApplication();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

}  // namespace tamvo

#pragma once

#include <QAccessibleWidget>

class QAbstractButton;

namespace tamvo {

// The accessible face of a button of ours that toggles (switches, pills): its toggle action
// clicks it, as the pointer does, so that what a click runs (connected to clicked() or toggled())
// runs from a screen reader too; the toolkit's own only flips the state. It reads as checkable and
// says whether it is on.
class CheckableButtonAccessible : public QAccessibleWidget {
public:
    explicit CheckableButtonAccessible(QAbstractButton* button);

    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

    // Makes it the face of every checkable button of a class of ours (the toolkit answers for its
    // own classes before any factory installed later). Once per process, after the application
    // object exists.
    static void install();

private:
    QAbstractButton* button() const;
};

}  // namespace tamvo

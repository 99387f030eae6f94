#pragma once

#include <QAccessibleWidget>

class QAbstractButton;

namespace tamvo {

// The accessible face of a button of ours that toggles (switches, pills): its toggle action
// clicks it, as the pointer does, so that what a click runs (connected to clicked() or toggled())
// runs from a screen reader too; the toolkit's own only flips the state. It reads as checkable and
// says whether it is on. One that is a choice among several (ChoiceGroup) is a radio button.
class CheckableButtonAccessible : public QAccessibleWidget {
public:
    explicit CheckableButtonAccessible(QAbstractButton* button);

    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

    // Makes it the face of every button that is checkable when its face is made, and of every push
    // or tool button of the toolkit that is checkable when it is polished (its face may have been
    // made before). Once per process, after the application object exists.
    static void install();
    // Makes it the face of `button` now, which is checkable (one made checkable after it was shown).
    static void adopt(QAbstractButton& button);

private:
    QAbstractButton* button() const;
};

}  // namespace tamvo

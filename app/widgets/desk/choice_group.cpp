#include "widgets/desk/choice_group.h"

#include "widgets/desk/checkable_button_accessible.h"
#include "widgets/desk/roving_focus.h"

#include <QAbstractButton>
#include <QApplication>

namespace tamvo {

ChoiceGroup::ChoiceGroup(QWidget* container, const QList<QAbstractButton*>& choices)
    : QObject(container), _focus(new RovingFocus(container, RovingFocus::Axis::horizontal)) {
    for (QAbstractButton* choice : choices) add(choice);
}

void ChoiceGroup::add(QAbstractButton* choice) {
    if (!choice) return;
    choice->setCheckable(true);
    choice->setProperty(kRadioProperty, true);
    // Its face may have been made before it was a radio button: the role is asked anew each time.
    CheckableButtonAccessible::adopt(*choice);
    _choices.append(choice);
    connect(choice, &QAbstractButton::toggled, this, &ChoiceGroup::follow);
    follow();
}

QList<QAbstractButton*> ChoiceGroup::choices() const {
    QList<QAbstractButton*> out;
    for (const QPointer<QAbstractButton>& choice : _choices)
        if (choice) out.append(choice);
    return out;
}

void ChoiceGroup::follow() {
    const QList<QAbstractButton*> all = choices();
    QList<QWidget*> items(all.begin(), all.end());
    QWidget* checked = nullptr;
    for (QAbstractButton* choice : all)
        if (choice->isChecked()) checked = choice;
    QWidget* focus = QApplication::focusWidget();
    const bool inside = focus && _focus->itemOf(focus);
    _focus->setItems(items, checked);
    // Tab comes back to the chosen one, unless the keyboard is among the choices now.
    if (checked && !inside) _focus->setCurrentItem(checked);
}

}  // namespace tamvo

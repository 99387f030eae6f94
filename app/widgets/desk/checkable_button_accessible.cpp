#include "widgets/desk/checkable_button_accessible.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QRegularExpression>

namespace tamvo {

namespace {

QAccessible::Role roleOf(const QAbstractButton* button) {
    if (qobject_cast<const QCheckBox*>(button)) return QAccessible::CheckBox;
    if (qobject_cast<const QRadioButton*>(button)) return QAccessible::RadioButton;
    return QAccessible::Button;
}

QString withoutMnemonic(QString text) {
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

QAccessibleInterface* checkableButtonFactory(const QString&, QObject* object) {
    auto* button = qobject_cast<QAbstractButton*>(object);
    // Asked once per class of the object's ancestry, most derived first: answering at the first
    // ask decides for the whole object. Buttons that do not toggle keep the toolkit's face.
    if (!button || !button->isCheckable()) return nullptr;
    return new CheckableButtonAccessible(button);
}

}  // namespace

CheckableButtonAccessible::CheckableButtonAccessible(QAbstractButton* button)
    : QAccessibleWidget(button, roleOf(button)) {}

QAbstractButton* CheckableButtonAccessible::button() const { return static_cast<QAbstractButton*>(object()); }

QAccessible::State CheckableButtonAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    const QAbstractButton* b = button();
    state.checkable = true;
    state.checked = b->isChecked();
    state.pressed = b->isDown();
    return state;
}

QString CheckableButtonAccessible::text(QAccessible::Text t) const {
    QString text;
    switch (t) {
    case QAccessible::Name:
        text = widget()->accessibleName();
        if (text.isEmpty()) text = withoutMnemonic(button()->text());
        if (text.isEmpty()) text = widget()->toolTip();
        return text;
    case QAccessible::Accelerator:
        return button()->shortcut().toString(QKeySequence::NativeText);
    default:
        return QAccessibleWidget::text(t);
    }
}

QStringList CheckableButtonAccessible::actionNames() const {
    QStringList names;
    if (widget()->isEnabled()) names << toggleAction();
    return names + QAccessibleWidget::actionNames();
}

void CheckableButtonAccessible::doAction(const QString& actionName) {
    if (actionName == toggleAction() || actionName == pressAction()) {
        // A click, as the pointer makes it: the state flips and whatever the click runs, runs.
        if (widget()->isEnabled()) button()->click();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

QStringList CheckableButtonAccessible::keyBindingsForAction(const QString& actionName) const {
    if (actionName == toggleAction()) return {QStringLiteral("Space")};
    return QAccessibleWidget::keyBindingsForAction(actionName);
}

void CheckableButtonAccessible::install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(checkableButtonFactory);
}

}  // namespace tamvo

#include "widgets/desk/checkable_button_accessible.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QToolButton>

namespace tamvo {

namespace {

QAccessible::Role roleOf(const QAbstractButton* button) {
    if (qobject_cast<const QCheckBox*>(button)) return QAccessible::CheckBox;
    // A choice among several (ChoiceGroup) is a radio button, whatever it looks like.
    if (qobject_cast<const QRadioButton*>(button) || button->property("tamvoRadio").toBool()) return QAccessible::RadioButton;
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

// The toolkit's push and tool buttons that toggle get the face of ours as they are polished (once,
// before they are first shown): one whose face was made before it was made checkable would keep
// the toolkit's, which only flips the state.
class ToolkitButtonAdopter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            if (auto* button = qobject_cast<QAbstractButton*>(watched);
                button && button->isCheckable() && (qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button)))
                CheckableButtonAccessible::adopt(*button);
        }
        return false;
    }
};

}  // namespace

CheckableButtonAccessible::CheckableButtonAccessible(QAbstractButton* button)
    : QAccessibleWidget(button, roleOf(button)) {}

QAccessible::Role CheckableButtonAccessible::role() const { return roleOf(button()); }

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

void CheckableButtonAccessible::adopt(QAbstractButton& button) {
    if (!button.isCheckable()) return;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&button);
    if (dynamic_cast<CheckableButtonAccessible*>(face)) return;
    // The toolkit's face goes; the object's accessible id is then ours, for as long as it lives.
    if (face) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
    QAccessible::registerAccessibleInterface(new CheckableButtonAccessible(&button));
}

void CheckableButtonAccessible::install() {
    static bool installed = false;
    if (installed || !qApp) return;
    installed = true;
    QAccessible::installFactory(checkableButtonFactory);
    qApp->installEventFilter(new ToolkitButtonAdopter(qApp));
}

}  // namespace tamvo

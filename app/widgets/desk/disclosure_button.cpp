#include "widgets/desk/disclosure_button.h"

#include "widgets/desk/tap_surface.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>

namespace tamvo {

namespace {

const QString kExpandAction = QStringLiteral("expand");
const QString kCollapseAction = QStringLiteral("collapse");

class DisclosureAccessible final : public QAccessibleWidget {
public:
    explicit DisclosureAccessible(DisclosureButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        const QString own = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && own.isEmpty()) return button()->text();
        return own;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = button()->expanded();
        state.collapsed = !button()->expanded();
        return state;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (button()->isEnabled()) names << pressAction() << (button()->expanded() ? kCollapseAction : kExpandAction);
        return names << setFocusAction();
    }

    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction()) return {QStringLiteral("Space")};
        if (name == kExpandAction) return {QStringLiteral("Right")};
        if (name == kCollapseAction) return {QStringLiteral("Left")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

    void doAction(const QString& name) override {
        if (name == pressAction()) {
            if (button()->isEnabled()) button()->click();
        } else if (name == kExpandAction || name == kCollapseAction) {
            if (button()->isEnabled()) emit button()->toggleRequested();
        } else {
            QAccessibleWidget::doAction(name);
        }
    }

private:
    DisclosureButton* button() const { return static_cast<DisclosureButton*>(object()); }
};

QAccessibleInterface* disclosureFactory(const QString&, QObject* object) {
    auto* button = qobject_cast<DisclosureButton*>(object);
    return button ? new DisclosureAccessible(button) : nullptr;
}

}  // namespace

DisclosureButton::DisclosureButton(const QString& text, QWidget* parent) : QToolButton(parent) {
    static const bool faceInstalled = [] {
        QAccessible::installFactory(disclosureFactory);
        return true;
    }();
    Q_UNUSED(faceInstalled);
    setText(text);
}

void DisclosureButton::setExpanded(bool expanded) {
    if (_expanded == expanded) return;
    _expanded = expanded;
    announceExpandedChange(this);
}

void DisclosureButton::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && ((event->key() == Qt::Key_Right && !_expanded) || (event->key() == Qt::Key_Left && _expanded))) {
        event->accept();
        emit toggleRequested();
        return;
    }
    QToolButton::keyPressEvent(event);
}

}  // namespace tamvo

#include "widgets/desk/tap_surface.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTextDocumentFragment>

namespace tamvo {

namespace {

// What a label says, as plain text.
QString plainText(const QLabel& label) {
    const QString text = label.text();
    const bool rich = label.textFormat() == Qt::RichText || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    return (rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text).simplified();
}

const QString kExpandAction = QStringLiteral("expand");
const QString kCollapseAction = QStringLiteral("collapse");

// The face a screen reader sees: a button while tappable, whose press action taps it; otherwise
// the plain widget it is (a card that only holds things).
class TapSurfaceAccessible final : public QAccessibleWidget {
public:
    explicit TapSurfaceAccessible(TapSurface* surface) : QAccessibleWidget(surface) {}

    QAccessible::Role role() const override {
        if (surface()->choice()) return QAccessible::RadioButton;
        return surface()->tappable() ? QAccessible::Button : QAccessible::Client;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (const std::optional<bool> chosen = surface()->choice()) {
            state.checkable = true;
            state.checked = *chosen;
        }
        if (const std::optional<bool> open = surface()->expanded()) {
            state.expandable = true;
            state.expanded = *open;
            state.collapsed = !*open;
        }
        return state;
    }

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        QString name = widget()->accessibleName();
        if (name.isEmpty()) name = widget()->toolTip();
        if (name.isEmpty() && surface()->tappable()) name = shownTexts();
        return name;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (surface()->tappable() && widget()->isEnabled()) {
            names << pressAction();
            if (const std::optional<bool> open = surface()->expanded()) names << (*open ? kCollapseAction : kExpandAction);
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override {
        if (actionName == pressAction() || actionName == kExpandAction || actionName == kCollapseAction) {
            if (widget()->isEnabled()) surface()->tap();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

    QStringList keyBindingsForAction(const QString& actionName) const override {
        if (actionName == pressAction() && surface()->tappable()) return {QStringLiteral("Return"), QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }

private:
    TapSurface* surface() const { return static_cast<TapSurface*>(object()); }

    // A card without a name of its own is named by what it shows, as it reads on screen.
    QString shownTexts() const {
        QStringList texts;
        for (const QLabel* label : widget()->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(widget())) continue;
            const QString text = plainText(*label);
            if (!text.isEmpty()) texts << text;
        }
        return texts.join(QLatin1Char(' '));
    }
};

QAccessibleInterface* tapSurfaceFactory(const QString&, QObject* object) {
    auto* surface = qobject_cast<TapSurface*>(object);
    return surface ? new TapSurfaceAccessible(surface) : nullptr;
}

bool activationModifiers(const QKeyEvent& event) { return (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier; }

}  // namespace

TapSurface::TapSurface(QWidget* parent) : QWidget(parent) {
    // Every surface's face, from the first one made on.
    static const bool faceInstalled = [] {
        QAccessible::installFactory(tapSurfaceFactory);
        return true;
    }();
    Q_UNUSED(faceInstalled);
    setAttribute(Qt::WA_Hover);
}

void TapSurface::setTappable(bool tappable) {
    _tappable = tappable;
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Tab and a click reach what can be tapped; the app's focus ring shows where the keyboard is.
    setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
    if (!tappable) endSpacePress();
    tappableChanged();
}

void TapSurface::tap() {
    if (_tappable) emit tapped();
}

void TapSurface::setChoice(bool checked) {
    if (_choice == checked) return;
    _choice = checked;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void announceExpandedChange(QObject* object) {
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(object, changed);
    QAccessible::updateAccessibility(&event);
}

void TapSurface::setExpanded(bool expanded) {
    if (_expanded == expanded) return;
    _expanded = expanded;
    announceExpandedChange(this);
}

void TapSurface::enterEvent(QEnterEvent* event) {
    _hovered = true;
    hoverChanged();
    QWidget::enterEvent(event);
}

void TapSurface::leaveEvent(QEvent* event) {
    _hovered = false;
    hoverChanged();
    QWidget::leaveEvent(event);
}

void TapSurface::mousePressEvent(QMouseEvent* event) {
    // Taking the press is what brings the release here.
    if (_tappable && event->button() == Qt::LeftButton) {
        event->accept();
        pressChanged(true);
        return;
    }
    QWidget::mousePressEvent(event);
}

void TapSurface::mouseReleaseEvent(QMouseEvent* event) {
    // Released elsewhere, the press is cancelled: the tap runs only inside.
    if (event->button() == Qt::LeftButton) pressChanged(false);
    if (_tappable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        // What the tap runs may delete this surface: nothing of it is touched after.
        emit tapped();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TapSurface::keyPressEvent(QKeyEvent* event) {
    // Only the surface's own keys: a key a child left (a field's Return) is not a tap of the card.
    if (_tappable && hasFocus() && activationModifiers(*event)) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            if (!event->isAutoRepeat()) emit tapped();
            return;
        case Qt::Key_Space:
            // Space taps on its release, as a button's does; held down it shows the press.
            event->accept();
            if (!event->isAutoRepeat() && !_spaceDown) {
                _spaceDown = true;
                pressChanged(true);
            }
            return;
        default: break;
        }
    }
    QWidget::keyPressEvent(event);
}

void TapSurface::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && _spaceDown) {
        event->accept();
        if (event->isAutoRepeat()) return;
        endSpacePress();
        if (_tappable) emit tapped();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void TapSurface::focusOutEvent(QFocusEvent* event) {
    // The keyboard went elsewhere with Space still down: the press is cancelled.
    endSpacePress();
    QWidget::focusOutEvent(event);
}

void TapSurface::endSpacePress() {
    if (!_spaceDown) return;
    _spaceDown = false;
    pressChanged(false);
}

}  // namespace tamvo

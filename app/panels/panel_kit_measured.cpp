#include "panels/panel_kit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>

namespace tamvo {

Measured::Measured(QWidget* child, OnSize onSize, QVariant revision, QWidget* parent)
    : QWidget(parent), _onSize(std::move(onSize)), _revision(std::move(revision)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setChild(child);
    _scheduleCheck();
}

Measured::~Measured() = default;

void Measured::setChild(QWidget* child) {
    if (replaceLayoutChild(this, _child, child)) _scheduleCheck();
}

void Measured::setOnSize(OnSize onSize) {
    _onSize = std::move(onSize);
    _scheduleCheck();
}

void Measured::setRevision(const QVariant& revision) {
    _revision = revision;
    _scheduleCheck();
}

void Measured::setFitsChild(bool fits) {
    if (_fitsChild == fits) return;
    _fitsChild = fits;
    _scheduleCheck();
}

QSize Measured::sizeHint() const { return layout()->sizeHint(); }

QSize Measured::minimumSizeHint() const { return layout()->minimumSize(); }

bool Measured::_managedByParentLayout() const {
    const QWidget* parent = parentWidget();
    return !isWindow() && parent && parent->layout() && parent->layout()->indexOf(const_cast<Measured*>(this)) >= 0;
}

void Measured::_scheduleCheck() {
    // A layout request: compressed by Qt, handled on the next loop turn like any relayout.
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

void Measured::_fit() {
    if (!_fitsChild || _managedByParentLayout()) return;
    QSize natural = layout()->sizeHint();
    if (layout()->hasHeightForWidth()) natural.setHeight(layout()->totalHeightForWidth(natural.width()));
    natural = natural.expandedTo(layout()->totalMinimumSize()).boundedTo(maximumSize());
    if (natural != size()) resize(natural);
}

bool Measured::event(QEvent* event) {
    const bool result = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest) {
        // Qt lays out hidden widgets lazily; panels must know their size before they show, so the
        // layout runs here whether or not the window is visible.
        _fit();
        layout()->activate();
        if (layout()->geometry() != rect()) layout()->setGeometry(rect());
        checkSize();
    }
    return result;
}

void Measured::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    checkSize();
}

void Measured::checkSize() {
    const QSize now = size();
    if (_reportedOnce && now == _lastSize && _revision == _lastRevision) return;
    _reportedOnce = true;
    _lastSize = now;
    _lastRevision = _revision;
    // Reported after the frame, never during layout.
    runAfterFrame(this, [this, now] {
        if (_onSize) _onSize(now);
    });
}

}  // namespace tamvo

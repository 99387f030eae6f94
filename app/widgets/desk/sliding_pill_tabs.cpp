#include "widgets/desk/sliding_pill_tabs.h"

#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/pressable.h"
#include "widgets/desk/roving_focus.h"
#include "widgets/desk/transition.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tamvo {

namespace {
constexpr qreal kPressedScale = 0.98;
constexpr qreal kTrackOpacity = 0.8;
constexpr int kCellPadding = 14;
}  // namespace

SlidingPillTabs::SlidingPillTabs(const QStringList& labels, int selectedIndex, QWidget* parent, int height)
    : QWidget(parent),
      _labels(labels),
      _selected(selectedIndex),
      _height(height),
      _slide(new Transition(QStringLiteral("pillSlide"), Canvas::kPillSlideMs, Canvas::easeOutCubic(), selectedIndex,
                            [this] { update(); }, this)) {
    setObjectName(QStringLiteral("slidingPillTabs"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(_height + 2 * kInset);
    _focus = new RovingFocus(this, RovingFocus::Axis::horizontal);
    rebuild();
}

void SlidingPillTabs::setLabels(const QStringList& labels) {
    _labels = labels;
    rebuild();
}

void SlidingPillTabs::setSelectedIndex(int index) {
    if (index == _selected) return;
    _selected = index;
    _slide->animateTo(index);
    for (std::size_t i = 0; i < _labelStyles.size(); ++i)
        _labelStyles[i]->animateTo(static_cast<int>(i) == index ? 1 : 0);
    markChoices();
}

void SlidingPillTabs::markChoices() {
    QList<QWidget*> cells;
    QWidget* chosen = nullptr;
    for (std::size_t i = 0; i < _cells.size(); ++i) {
        _cells[i]->setChoice(static_cast<int>(i) == _selected);
        cells.append(_cells[i]);
        if (static_cast<int>(i) == _selected) chosen = _cells[i];
    }
    // One Tab stop at the chosen tab; Left and Right go to the others.
    _focus->setItems(cells, chosen);
    if (chosen && !(QApplication::focusWidget() && _focus->itemOf(QApplication::focusWidget())))
        _focus->setCurrentItem(chosen);
}

void SlidingPillTabs::rebuild() {
    for (Pressable* cell : _cells) delete cell;
    for (Transition* style : _labelStyles) delete style;
    _cells.clear();
    _labelStyles.clear();
    for (int i = 0; i < _labels.size(); ++i) {
        auto* text = new QLabel(_labels[i]);
        text->setObjectName(QStringLiteral("tabLabel%1").arg(i));
        text->setAlignment(Qt::AlignCenter);
        auto* cell = new Pressable(text, kPressedScale, this);
        cell->setObjectName(QStringLiteral("tab%1").arg(i));
        connect(cell, &Pressable::tapped, this, [this, i] { emit changed(i); });
        cell->show();
        _cells.push_back(cell);
        _labelStyles.push_back(new Transition(QStringLiteral("tabLabelStyle%1").arg(i), Canvas::kStyleMs,
                                              Canvas::motionCurve(), i == _selected ? 1 : 0,
                                              [this] { restyleLabels(); }, this));
    }
    restyleLabels();
    placeCells();
    markChoices();
    updateGeometry();
    update();
}

void SlidingPillTabs::restyleLabels() {
    for (std::size_t i = 0; i < _cells.size(); ++i) {
        const qreal t = _labelStyles[i]->value();
        const QColor colour = deskpaint::mix(QColor::fromRgba(Canvas::muted), QColor::fromRgba(Canvas::card), t);
        Canvas::sansFont({.color = colour, .fontSize = 12, .fontWeight = t >= 0.5 ? 600 : 500})
            .applyTo(*_cells[i]->child());
    }
}

QRectF SlidingPillTabs::stackRect() const {
    return QRectF(kInset, kInset, std::max(0, width() - 2 * kInset), _height);
}

QRectF SlidingPillTabs::pillRectFor(int index) const {
    // Stack coordinates: width (W - 8) / n, left edge index x that + 4.
    const qreal n = std::max<qsizetype>(1, _labels.size());
    const qreal w = (stackRect().width() - 8) / n;
    return QRectF(index * w + 4, 0, w, _height);
}

QRectF SlidingPillTabs::pillRect() const {
    const QRectF first = pillRectFor(0);
    return first.translated(_slide->value() * first.width(), 0);
}

QSize SlidingPillTabs::sizeHint() const {
    const QFontMetricsF metrics(Canvas::sansFont({.fontSize = 12, .fontWeight = 600}).font);
    qreal widest = 0;
    for (const QString& label : _labels) widest = std::max(widest, metrics.horizontalAdvance(label));
    const int cells = static_cast<int>(std::ceil((widest + 2 * kCellPadding) * std::max<qsizetype>(1, _labels.size())));
    return QSize(cells + 2 * kInset, _height + 2 * kInset);
}

void SlidingPillTabs::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF track(rect());
    deskpaint::fillRounded(painter, track, track.height() / 2, deskpaint::faded(Canvas::line, kTrackOpacity),
                           QColor::fromRgba(Canvas::hairline));
    if (_labels.isEmpty()) return;
    const QRectF pill = pillRect().translated(stackRect().topLeft());
    deskpaint::paintShadow(painter, pill, pill.height() / 2, deskpaint::Shadow::small);
    deskpaint::fillRounded(painter, pill, pill.height() / 2, QColor::fromRgba(Canvas::accent));
}

void SlidingPillTabs::resizeEvent(QResizeEvent* event) {
    placeCells();
    QWidget::resizeEvent(event);
}

void SlidingPillTabs::placeCells() {
    if (_cells.empty()) return;
    const QRectF stack = stackRect();
    const qreal cell = stack.width() / static_cast<qreal>(_cells.size());
    for (std::size_t i = 0; i < _cells.size(); ++i) {
        const int left = qRound(stack.left() + cell * static_cast<qreal>(i));
        const int right = qRound(stack.left() + cell * static_cast<qreal>(i + 1));
        _cells[i]->setGeometry(left, static_cast<int>(stack.top()), right - left, _height);
    }
}

}  // namespace tamvo

#include "widgets/desk/desk_page_frame.h"

#include "theme/canvas.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tamvo {

DeskPageFrame::DeskPageFrame(QWidget* child, std::optional<int> maxWidth, QWidget* parent)
    : QScrollArea(parent), _page(new QWidget), _child(child), _maxWidth(maxWidth) {
    setObjectName(QStringLiteral("deskPageFrame"));
    _page->setObjectName(QStringLiteral("deskPage"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // The page's controls take the keyboard and scroll themselves into view: the frame is no Tab
    // stop of its own (to a screen reader it would be one without a name).
    setFocusPolicy(Qt::NoFocus);
    // A page narrower than what it cannot fold (the window at its smallest) scrolls sideways
    // rather than cut its right edge off.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette paper = palette();
    paper.setColor(QPalette::Window, QColor::fromRgba(Canvas::paper));
    paper.setColor(QPalette::Base, QColor::fromRgba(Canvas::paper));
    setPalette(paper);
    setAutoFillBackground(true);
    viewport()->setPalette(paper);
    viewport()->setAutoFillBackground(true);
    _page->setPalette(paper);
    _page->setAutoFillBackground(true);

    // The child sits top-left; free space goes to the right and below it.
    auto* column = new QVBoxLayout(_page);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (_child) row->addWidget(_child, 1);
    row->addStretch(0);
    column->addLayout(row);
    column->addStretch(1);
    setWidget(_page);
    relayout();
}

void DeskPageFrame::setMaxWidth(std::optional<int> maxWidth) {
    _maxWidth = maxWidth;
    relayout();
}

void DeskPageFrame::setInsets(const QMargins& insets) {
    _insets = insets;
    relayout();
}

void DeskPageFrame::setScrolling(bool on) {
    _scrolling = on;
    relayout();
}

void DeskPageFrame::relayout() {
    _page->layout()->setContentsMargins(_insets);
    setVerticalScrollBarPolicy(_scrolling ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (!_child) return;
    _child->setMaximumWidth(_maxWidth.value_or(QWIDGETSIZE_MAX));
    // Without a maximum the child takes the full width.
    _child->setSizePolicy(QSizePolicy::Expanding, _child->sizePolicy().verticalPolicy());
}

}  // namespace tamvo

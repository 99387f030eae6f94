#include "screens/graph/graph_canvas.h"

#include "screens/boards/board_failure.h"
#include "widgets/desk/desk_board.h"

#include "theme/canvas.h"
#include "widgets/desk/app_card.h"
#include "widgets/desk/desk_board.h"
#include "widgets/desk/desk_message.h"
#include "widgets/desk/loading_block.h"

#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tamvo {

namespace graph_canvas {

QToolButton* tool(const char* icon, const QString& fallback, const QString& tip, const QString& name) {
    auto* b = new QToolButton;
    b->setObjectName(name);
    b->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
    b->setText(fallback);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    return b;
}

}  // namespace graph_canvas
using namespace graph_canvas;

GraphView::GraphView(GraphCanvasState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("graphView"));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GraphView::paintFrame(QPainter& painter) {
    painter.fillRect(QRectF(0, 0, width(), height()), QColor::fromRgba(Canvas::paper));
    painter.save();
    painter.setTransform(_state.transform(), true);
    painter.setRenderHint(QPainter::Antialiasing);
    const GraphPainter::Inputs in{&_state.layout(), &_state.edges(), _state.hoveredId(), _state.selectedId()};
    _painter.paintEdges(painter, in);
    _painter.paintNodes(painter, in);
    painter.restore();
}

void GraphView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFrame(painter);
}

std::optional<QString> GraphView::nodeUnder(QPointF viewPoint) const {
    bool invertible = false;
    const QTransform back = _state.transform().inverted(&invertible);
    if (!invertible) return std::nullopt;
    return GraphPainter::nodeAt(_state.layout(), back.map(viewPoint));
}

void GraphView::mouseMoveEvent(QMouseEvent* event) {
    if (_dragFrom) {
        const QPointF delta = event->position() - *_dragFrom;
        if (_dragged || delta.manhattanLength() > 3) {
            _dragged = true;
            _dragFrom = event->position();
            _state.pan(delta);
        }
        return;
    }
    const std::optional<QString> id = nodeUnder(event->position());
    setCursor(id ? Qt::PointingHandCursor : Qt::ArrowCursor);
    _state.setHovered(id);
}

void GraphView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    _dragFrom = event->position();
    _dragged = false;
}

void GraphView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const bool dragged = _dragged;
    _dragFrom.reset();
    _dragged = false;
    if (dragged) return;
    if (const std::optional<QString> id = nodeUnder(event->position())) _state.click(*id);
}

void GraphView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    _state.setHovered(std::nullopt);
}

void GraphView::wheelEvent(QWheelEvent* event) {
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) return;
    _state.zoomAt(event->position(), std::pow(1.1, steps));
    event->accept();
}

GraphCanvas::GraphCanvas(std::shared_ptr<const TamvoClient> client, std::function<void(QString)> onOpenNote, QWidget* parent)
    : QWidget(parent), _state(new GraphCanvasState(std::move(client), std::move(onOpenNote), this)) {
    setObjectName(QStringLiteral("graphCanvas"));
    deskboard::paintPaper(this);

    _view = new GraphView(*_state, this);
    _spinner = new LoadingBlock(this);

    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* tile = new QLabel;
    tile->setPixmap(QIcon::fromTheme(QStringLiteral("network-workgroup-symbolic")).pixmap(18, 18));
    tile->setFixedSize(30, 30);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background:#efe8dc;border-radius:8px"));
    row->addWidget(tile);
    auto* title = new QLabel(QStringLiteral("Knowledge Graph"));
    title->setObjectName(QStringLiteral("graphTitle"));
    Canvas::sansFont({.fontSize = 15, .fontWeight = 700}).applyTo(*title);
    row->addWidget(title);
    _count = new QLabel;
    _count->setObjectName(QStringLiteral("graphCount"));
    _count->setTextFormat(Qt::PlainText);
    _count->setStyleSheet(QStringLiteral("QLabel{background:#f0ece4;border-radius:10px;padding:3px 10px;color:#6a655d}"));
    row->addWidget(_count);
    row->addStretch(1);
    _filter = new QLineEdit;
    _filter->setObjectName(QStringLiteral("graphFilter"));
    _filter->setAccessibleName(QStringLiteral("Filter nodes"));
    _filter->setPlaceholderText(QStringLiteral("Filter nodes…"));
    _filter->setFixedSize(200, 30);
    // The magnifier is drawn as a button of the field: it is named like any control.
    _filter->addAction(QIcon::fromTheme(QStringLiteral("system-search-symbolic")), QLineEdit::LeadingPosition)
        ->setText(QStringLiteral("Search"));
    connect(_filter, &QLineEdit::textChanged, _state, &GraphCanvasState::setFilter);
    row->addWidget(_filter);
    QToolButton* in = tool("zoom-in-symbolic", QStringLiteral("+"), QStringLiteral("Zoom in"), QStringLiteral("graphZoomIn"));
    QToolButton* out = tool("zoom-out-symbolic", QStringLiteral("−"), QStringLiteral("Zoom out"), QStringLiteral("graphZoomOut"));
    QToolButton* reset = tool("zoom-original-symbolic", QStringLiteral("1:1"), QStringLiteral("Reset view"), QStringLiteral("graphReset"));
    connect(in, &QToolButton::clicked, _state, &GraphCanvasState::zoomIn);
    connect(out, &QToolButton::clicked, _state, &GraphCanvasState::zoomOut);
    connect(reset, &QToolButton::clicked, _state, &GraphCanvasState::resetZoom);
    row->addWidget(in);
    row->addWidget(out);
    row->addWidget(reset);
    auto* header = new AppCard(bar, QMargins(12, 8, 12, 8), this);
    header->setObjectName(QStringLiteral("graphHeader"));
    _header = header;
    connect(_state, &GraphCanvasState::changed, this, &GraphCanvas::refresh);
    const QPointer<GraphCanvasState> state(_state);
    reloadOnSyncRecovery(this, [state] {
        if (state && state->error() && !state->loading()) state->loadGraph();
    });
    refresh();
    _state->loadGraph();
}

GraphCanvas::~GraphCanvas() { _state->dispose(); }

void GraphCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void GraphCanvas::place() {
    _view->setGeometry(rect());
    _spinner->setGeometry(QRect(QPoint(0, 0), _spinner->sizeHint()).translated(rect().center() - QPoint(_spinner->sizeHint().width() / 2, _spinner->sizeHint().height() / 2)));
    const int w = std::max(0, width() - 28);
    _header->setGeometry(14, 14, w, _header->sizeHint().height());
    if (_failure) _failure->setGeometry(14, 70, w, _failure->sizeHint().height());
}

void GraphCanvas::refresh() {
    const bool loading = _state->loading();
    _spinner->setVisible(loading);
    _view->setVisible(!loading);
    _header->setVisible(!loading);
    _count->setText(_state->countText());
    const std::optional<QString> error = loading ? std::nullopt : _state->error();
    if (!error || !_failure || _failure->message() != *error) {
        deskboard::retire(_failure);
        _failure = nullptr;
        if (error) {
            const QPointer<GraphCanvasState> state(_state);
            _failure = new BoardFailurePane(*error, QStringLiteral("graph"), [state] {
                if (state) state->loadGraph();
            }, this);
            _failure->show();
        }
    }
    place();
    _view->update();
}

}  // namespace tamvo

#include "screens/graph/graph_canvas_state.h"

#include "screens/boards/board_failure.h"
#include "clock/clock.h"

#include <QPointer>

#include <algorithm>
#include <exception>

namespace tamvo {

GraphCanvasState::GraphCanvasState(std::shared_ptr<const TamvoClient> client, std::function<void(QString)> onOpenNote,
                                   QObject* parent)
    : QObject(parent), _client(std::move(client)), _onOpenNote(std::move(onOpenNote)) {}

GraphCanvasState::~GraphCanvasState() = default;

void GraphCanvasState::dispose() {
    _disposed = true;
    _simulation.reset();
}

QString GraphCanvasState::countText() const {
    return QStringLiteral("%1 nodes · %2 connections").arg(_nodes.size()).arg(_edges.size());
}

QCoro::Task<void> GraphCanvasState::loadGraph() {
    const QPointer<GraphCanvasState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    _transform.reset();
    _loading = true;
    _error.reset();
    emit changed();
    std::exception_ptr failure;
    std::optional<GraphDataResponse> graph;
    try {
        QCoro::Task<GraphDataResponse> call = client->getGraphData();
        graph = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _disposed) co_return;
    if (graph) {
        _nodes = std::move(graph->nodes);
        _edges = std::move(graph->edges);
        initSimulation();
    } else {
        _error = boardFailureText(failure);
    }
    _loading = false;
    emit changed();
}

void GraphCanvasState::initSimulation() {
    _layout.start(_nodes);
    _steps = 0;
    _simulation.reset();
    const QPointer<GraphCanvasState> self(this);
    _simulation = clock().periodic(kFrame, [self] {
        if (!self || !self->_simulation) return;
        self->stepPhysics();
        if (self->_steps >= kSteps) {
            // The layout stays where it is from here on (a callback may end its own timer).
            self->_simulation.reset();
            emit self->changed();
        }
    });
}

void GraphCanvasState::stepPhysics() {
    _layout.step(_edges);
    ++_steps;
    emit changed();
}

void GraphCanvasState::zoomIn() {
    _transform.scale(1.25, 1.25);
    emit changed();
}

void GraphCanvasState::zoomOut() {
    _transform.scale(0.8, 0.8);
    emit changed();
}

void GraphCanvasState::resetZoom() {
    _transform.reset();
    emit changed();
}

void GraphCanvasState::pan(QPointF delta) {
    _transform = _transform * QTransform::fromTranslate(delta.x(), delta.y());
    emit changed();
}

void GraphCanvasState::zoomAt(QPointF viewPoint, double factor) {
    const double scale = _transform.m11();
    const double target = std::clamp(scale * factor, kMinGestureScale, kMaxGestureScale);
    if (scale <= 0 || qFuzzyCompare(target, scale)) return;
    const double applied = target / scale;
    _transform = _transform * QTransform::fromTranslate(-viewPoint.x(), -viewPoint.y()) * QTransform::fromScale(applied, applied) *
                 QTransform::fromTranslate(viewPoint.x(), viewPoint.y());
    emit changed();
}

void GraphCanvasState::setFilter(const QString& text) {
    // Kept as typed; it does not narrow what is drawn.
    _filter = text;
    emit changed();
}

void GraphCanvasState::setHovered(std::optional<QString> id) {
    if (_hoveredId == id) return;
    _hoveredId = std::move(id);
    emit changed();
}

void GraphCanvasState::click(const QString& id) {
    _selectedId = id;
    emit changed();
    const auto open = _onOpenNote;
    if (open) open(id);
}

}  // namespace tamvo

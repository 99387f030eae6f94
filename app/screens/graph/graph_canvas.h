#pragma once

#include "screens/graph/graph_canvas_state.h"
#include "screens/graph/graph_painter.h"

#include <QWidget>

class QLabel;
class QLineEdit;

namespace tamvo {

class BoardFailurePane;
class DeskMessage;
class LoadingBlock;

// The pan-and-zoom view of the graph: links and note markers painted through the state's
// transform; hover, click, drag and wheel go back to the state.
class GraphView : public QWidget {
    Q_OBJECT
public:
    explicit GraphView(GraphCanvasState& state, QWidget* parent = nullptr);
    // Paints one frame of the graph onto `painter` (the view's own paint, and the benchmark's).
    void paintFrame(QPainter& painter);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    std::optional<QString> nodeUnder(QPointF viewPoint) const;

    GraphCanvasState& _state;
    GraphPainter _painter;
    std::optional<QPointF> _dragFrom;
    bool _dragged = false;
};

// The desk's knowledge graph screen.
class GraphCanvas : public QWidget {
    Q_OBJECT
public:
    GraphCanvas(std::shared_ptr<const TamvoClient> client, std::function<void(QString)> onOpenNote, QWidget* parent = nullptr);
    ~GraphCanvas() override;

    GraphCanvasState& state() const { return *_state; }
    GraphView& view() const { return *_view; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void place();

    GraphCanvasState* _state;
    GraphView* _view = nullptr;
    LoadingBlock* _spinner = nullptr;
    QWidget* _header = nullptr;
    QLabel* _count = nullptr;
    QLineEdit* _filter = nullptr;
    BoardFailurePane* _failure = nullptr;
};

}  // namespace tamvo

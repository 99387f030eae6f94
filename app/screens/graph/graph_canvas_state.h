#pragma once

#include "api/tamvo_client.h"
#include "screens/graph/graph_layout.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTransform>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tamvo {

class Timer;

// The knowledge graph screen's state: the notes and links as fetched once, their layout run for
// four seconds of frames, the pan and zoom, the filter text and the hovered and selected notes.
class GraphCanvasState : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kSimulation{4000};
    static constexpr std::chrono::milliseconds kFrame{16};
    // The run is a fixed number of steps, one per frame (four seconds of 16 ms frames), however
    // many frames the machine manages: the same data always ends in the same layout.
    static constexpr int kSteps = int(kSimulation / kFrame);
    static constexpr double kMinGestureScale = 0.2;
    static constexpr double kMaxGestureScale = 3.0;

    GraphCanvasState(std::shared_ptr<const TamvoClient> client, std::function<void(QString)> onOpenNote,
                     QObject* parent = nullptr);
    ~GraphCanvasState() override;

    QCoro::Task<void> loadGraph();
    // A fresh deterministic layout of the nodes held, and `kSteps` steps, one on each of the
    // clock's frames.
    void initSimulation();
    void stepPhysics();
    void zoomIn();
    void zoomOut();
    void resetZoom();
    // Gestures: a drag by `delta` view pixels, and a zoom by `factor` about a view point, held to
    // scales from 0.2 to 3.0.
    void pan(QPointF delta);
    void zoomAt(QPointF viewPoint, double factor);
    void setFilter(const QString& text);
    void setHovered(std::optional<QString> id);
    // Marks the note selected, then opens it.
    void click(const QString& id);
    void dispose();

    const std::vector<GraphNode>& nodes() const { return _nodes; }
    const std::vector<GraphEdge>& edges() const { return _edges; }
    const GraphLayout& layout() const { return _layout; }
    bool loading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    const QString& filter() const { return _filter; }
    const std::optional<QString>& hoveredId() const { return _hoveredId; }
    const std::optional<QString>& selectedId() const { return _selectedId; }
    const QTransform& transform() const { return _transform; }
    bool simulating() const { return bool(_simulation); }
    int steps() const { return _steps; }
    // "N nodes · M connections", counting everything received.
    QString countText() const;

signals:
    void changed();

private:
    std::shared_ptr<const TamvoClient> _client;
    std::function<void(QString)> _onOpenNote;
    std::vector<GraphNode> _nodes;
    std::vector<GraphEdge> _edges;
    GraphLayout _layout;
    bool _loading = true;
    std::optional<QString> _error;
    QString _filter;
    std::optional<QString> _hoveredId;
    std::optional<QString> _selectedId;
    QTransform _transform;
    std::unique_ptr<Timer> _simulation;
    int _steps = 0;
    bool _disposed = false;
};

}  // namespace tamvo

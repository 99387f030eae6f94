#pragma once

#include "screens/graph/graph_layout.h"

#include <QFont>
#include <QHash>
#include <QPointF>
#include <QStaticText>
#include <QString>

#include <optional>
#include <vector>

class QPainter;

namespace tamvo {

// Draws the knowledge graph in canvas units: the links behind (one pass, two pens made once),
// then one marker per note: a 44-unit circle centred on its place and its name below it.
class GraphPainter {
public:
    static constexpr double kNodeDiameter = 44;
    static constexpr double kLabelWidth = 110;
    static constexpr double kLabelHeight = 16;

    struct Inputs {
        const GraphLayout* layout = nullptr;
        const std::vector<GraphEdge>* edges = nullptr;
        std::optional<QString> hoveredId;
        std::optional<QString> selectedId;
    };

    // A link is highlighted when it touches the hovered note, or, failing that, the selected one.
    static bool highlighted(const GraphEdge& edge, const std::optional<QString>& hoveredId,
                            const std::optional<QString>& selectedId);
    // "Untitled" for an empty title.
    static QString nodeLabel(const GraphNode& node);

    GraphPainter();

    static void paintEdges(QPainter& painter, const Inputs& in);
    // Keeps the laid-out texts of labels and icons between frames.
    void paintNodes(QPainter& painter, const Inputs& in);
    // The note whose marker (circle or label) is under `canvasPoint`, the topmost (last) first.
    static std::optional<QString> nodeAt(const GraphLayout& layout, QPointF canvasPoint);

private:
    const QStaticText& label(const GraphNode& node, bool bold);
    const QStaticText& glyph(const QString& icon);

    QFont _labelFont;
    QFont _boldFont;
    QFont _glyphFont;
    QHash<QString, QStaticText> _labels;
    QHash<QString, QStaticText> _boldLabels;
    QHash<QString, QStaticText> _glyphs;
};

}  // namespace tamvo

#pragma once

#include "screens/graph/graph_layout.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QTransform>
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

    // The faint links are kept as one drawn layer while the layout, the links, the pan and zoom
    // and the target's size stay the same; highlighted links go over it on every frame.
    void paintEdges(QPainter& painter, const Inputs& in);
    // Keeps the laid-out texts of labels and icons between frames.
    void paintNodes(QPainter& painter, const Inputs& in);
    // Which notes' names are drawn: taken in insertion order, a name is left out when its box
    // (`widths[i]` wide, centred under the circle) would overlap a name already drawn, so names
    // never cover each other at any zoom; the hovered and selected notes always show theirs.
    // Indexes into the layout's positions.
    static std::vector<bool> labelsShown(const GraphLayout& layout, const std::vector<double>& widths,
                                         const std::optional<QString>& hoveredId, const std::optional<QString>& selectedId);
    // The note whose marker (circle or label) is under `canvasPoint`, the topmost (last) first.
    static std::optional<QString> nodeAt(const GraphLayout& layout, QPointF canvasPoint);

private:
    const QStaticText& label(const GraphNode& node, bool bold);
    const QStaticText& glyph(const QString& icon);
    const QPixmap& marker(double scale);

    QFont _labelFont;
    QFont _boldFont;
    QFont _glyphFont;
    QHash<QString, QStaticText> _labels;
    QHash<QString, QStaticText> _boldLabels;
    QHash<QString, QStaticText> _glyphs;
    QPixmap _marker;
    QImage _edgeLayer;
    // The names drawn, kept while the layout and the marked notes stay the same.
    std::vector<bool> _shown;
    const GraphLayout* _shownLayout = nullptr;
    uint64_t _shownRevision = 0;
    std::optional<QString> _shownHovered;
    std::optional<QString> _shownSelected;
    struct EdgeLayerKey {
        const GraphLayout* layout = nullptr;
        uint64_t revision = 0;
        const std::vector<GraphEdge>* edges = nullptr;
        size_t edgeCount = 0;
        QTransform transform;
        QSize size;
        bool operator==(const EdgeLayerKey&) const = default;
    } _edgeLayerKey;
    double _markerScale = 0;
};

}  // namespace tamvo

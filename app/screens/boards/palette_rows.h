#pragma once

#include "screens/boards/command_palette_state.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPixmap>
#include <QStaticText>
#include <QStyledItemDelegate>

#include <vector>

namespace tamvo {

// One line of the palette's list as drawn: an entry's row, under the header of its section when
// it is the section's first. Headers are drawn above their first rows rather than being rows of
// their own, so that a screen reader meets the results alone.
struct PaletteRow {
    QString title;
    QString icon;
    QString badge;   // upper case; empty when the entry has none
    QString path;    // shown under the title of a nested note only
    QString header;  // the section's header above its first row; empty on the others
    PaletteCategory category = PaletteCategory::actions;
    int entry = -1;  // the entry's flat index
    int depth = 0;
    bool hasChildren = false;
    bool expanded = false;
};

// The palette's entries grouped under their section headers, for a list view: the view creates
// nothing per row and draws only the rows on screen.
class PaletteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RowRole = Qt::UserRole + 1 };

    explicit PaletteListModel(QObject* parent = nullptr);

    // Takes the entries of a new list. Answers false (and leaves the rows) when they draw as
    // the rows already held, so that a rebuilt list with nothing new costs the view nothing.
    bool setEntries(const std::vector<PaletteItem>& items);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const PaletteRow* row(int row) const;
    // The list row of an entry's flat index, -1 when there is none.
    int rowOfEntry(int entry) const;
    QModelIndex indexOfEntry(int entry) const;
    // Every row's height, headers included.
    int contentHeight() const;

private:
    std::vector<PaletteRow> _rows;
    std::vector<int> _rowOfEntry;
};

// Draws a palette row: the indent, the disclosure arrow, the icon tile, the title with a nested
// note's path under it, and the badge; a selected row has the accent tint, a semibold title and
// an accent tile. A header row is its section's name.
class PaletteRowDelegate : public QStyledItemDelegate {
public:
    static constexpr int kRowHeight = 44;
    static constexpr int kTile = 24;
    static constexpr int kArrowWidth = 14;

    explicit PaletteRowDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The part of a row's rectangle below its section's header, when it has one.
    static QRect entryRect(const QRect& row, const PaletteRow& line);
    // Where a row's parts sit inside its entry's rectangle.
    static QRect arrowRect(const QRect& row, int depth);
    static QRectF tileRect(const QRect& row, int depth);
    static int headerHeight();

private:
    enum class Face { title, selectedTitle, path, badge, header, arrow };

    QPixmap iconTile(const QString& icon, bool selected, qreal ratio) const;
    // The text laid out in a face, cut to `width` with an ellipsis when it is above 0.
    const QStaticText& text(const QString& content, Face face, int width = 0) const;
    const QFont& fontOf(Face face) const;

    mutable QHash<QString, QPixmap> _tiles;
    mutable QHash<QString, QStaticText> _texts;
    int _heights[6] = {};
    QFont _arrow;
    QFont _title;
    QFont _selectedTitle;
    QFont _path;
    QFont _badge;
    QFont _header;
    QFont _glyph;
    QColor _ink;
    QColor _muted;
};

}  // namespace tamvo

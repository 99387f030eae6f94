#pragma once

#include "editor/editor_block.h"

#include <QString>
#include <QStringList>

namespace tamvo::editor {

// The rows a table block shows: its own, or the header "Name", "Status" and one empty row.
TableRows normalizeTableRows(const EditorBlock& block);

// The content of a table block's grid of cells, headless: every edit gives the whole new grid.
class TableGrid {
public:
    explicit TableGrid(const TableRows& rows = {});

    const TableRows& rows() const { return _rows; }
    // New rows from outside: false when they are this grid's own content (the echo of its own edit),
    // true when the grid was rebuilt from them (carets in it are lost).
    bool setInput(const TableRows& rows);
    // The edits return whether the grid changed (and so must be emitted).
    bool setCell(int row, int column, const QString& text);
    bool addRow();
    bool addColumn();
    bool removeRow(int index);
    bool removeColumn(int index);
    bool canRemoveRow() const { return _rows.size() > 1; }
    bool canRemoveColumn() const { return !_rows.empty() && _rows.front().size() > 1; }

private:
    TableRows _input;
    TableRows _rows;

    void syncFrom(const TableRows& rows);
};

// The lanes of a columns block: two or three through these edits, shown as stored otherwise.
class ColumnLanes {
public:
    explicit ColumnLanes(const QStringList& lanes = {});

    const QStringList& lanes() const { return _lanes; }
    void setInput(const QStringList& lanes);
    bool canAddColumn() const { return _lanes.size() < 3; }
    bool canRemoveColumn() const { return _lanes.size() > 2; }
    // Each returns the complete new list of lanes for the block.
    QStringList withLane(int index, const QString& markdown) const;
    QStringList withColumnAdded() const;
    QStringList withLastColumnRemoved() const;

private:
    QStringList _lanes;
};

}  // namespace tamvo::editor

#include "editor/grid_editing.h"

#include <utility>

namespace tamvo::editor {

TableRows normalizeTableRows(const EditorBlock& block) {
    if (!block.tableRows.empty()) return block.tableRows;
    return {{QStringLiteral("Name"), QStringLiteral("Status")}, {QString(), QString()}};
}

TableGrid::TableGrid(const TableRows& rows) : _input(rows) { syncFrom(rows); }

void TableGrid::syncFrom(const TableRows& rows) {
    _rows = rows.empty() ? TableRows{{QString(), QString()}, {QString(), QString()}} : rows;
}

bool TableGrid::setInput(const TableRows& rows) {
    const TableRows old = std::exchange(_input, rows);
    if (old == rows || _rows == rows) return false;
    syncFrom(rows);
    return true;
}

bool TableGrid::setCell(int row, int column, const QString& text) {
    if (row < 0 || row >= int(_rows.size()) || column < 0 || column >= _rows[std::size_t(row)].size()) return false;
    _rows[std::size_t(row)][column] = text;
    return true;
}

bool TableGrid::addRow() {
    const qsizetype n = _rows.empty() ? 2 : _rows.front().size();
    _rows.push_back(QStringList(n, QString()));
    return true;
}

bool TableGrid::addColumn() {
    for (QStringList& row : _rows) row.append(QString());
    return true;
}

bool TableGrid::removeRow(int index) {
    if (!canRemoveRow() || index < 0 || index >= int(_rows.size())) return false;
    _rows.erase(_rows.begin() + index);
    return true;
}

// The index is measured on the first row; a shorter row without a cell there keeps its cells.
bool TableGrid::removeColumn(int index) {
    if (!canRemoveColumn() || index < 0 || index >= _rows.front().size()) return false;
    for (QStringList& row : _rows)
        if (index < row.size()) row.removeAt(index);
    return true;
}

ColumnLanes::ColumnLanes(const QStringList& lanes) { setInput(lanes); }

void ColumnLanes::setInput(const QStringList& lanes) {
    _lanes = lanes.isEmpty() ? QStringList{QString(), QString()} : lanes;
}

QStringList ColumnLanes::withLane(int index, const QString& markdown) const {
    QStringList out = _lanes;
    if (index >= 0 && index < out.size()) out[index] = markdown;
    return out;
}

QStringList ColumnLanes::withColumnAdded() const {
    QStringList out = _lanes;
    if (canAddColumn()) out.append(QString());
    return out;
}

QStringList ColumnLanes::withLastColumnRemoved() const {
    QStringList out = _lanes;
    if (canRemoveColumn()) out.removeLast();
    return out;
}

}  // namespace tamvo::editor

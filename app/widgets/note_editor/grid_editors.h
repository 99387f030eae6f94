#pragma once

#include "editor/attributed_editing_controller.h"
#include "editor/grid_editing.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QGridLayout;
class QLineEdit;
class QPushButton;
class QHBoxLayout;

namespace tamvo::note_editor {

class RichBlockField;

// A table block's grid of one-line cells with its tool strip; every edit hands back the whole grid.
class TableBlockEditor : public QWidget {
    Q_OBJECT
public:
    TableBlockEditor(const editor::TableRows& rows, QWidget* parent = nullptr);
    void setRows(const editor::TableRows& rows);
    std::function<void(const editor::TableRows&)> onChanged;

private:
    editor::TableGrid _grid;
    QGridLayout* _cells;
    QPushButton* _removeRow;
    QPushButton* _removeColumn;

    void rebuildCells();
    void changed();
};

// A columns block's lanes side by side, each a rich field of its own, with "Add column" or
// "Remove column".
class ColumnsBlockEditor : public QWidget {
    Q_OBJECT
public:
    ColumnsBlockEditor(const QStringList& lanes, QWidget* parent = nullptr);
    void setLanes(const QStringList& lanes);
    std::function<void(const QStringList&)> onChanged;
    std::function<void(const QString& noteId)> onOpenNote;

private:
    editor::ColumnLanes _lanes;
    std::vector<std::unique_ptr<editor::AttributedEditingController>> _controllers;
    QHBoxLayout* _row;
    QPushButton* _toggle;

    void rebuildLanes();
};

}  // namespace tamvo::note_editor

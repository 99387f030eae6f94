#include "widgets/note_editor/grid_editors.h"

#include "widgets/note_editor/grapheme_keys.h"
#include "widgets/note_editor/rich_block_field.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tamvo::note_editor {

TableBlockEditor::TableBlockEditor(const editor::TableRows& rows, QWidget* parent) : QWidget(parent), _grid(rows) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* cells = new QWidget(this);
    _cells = new QGridLayout(cells);
    _cells->setSpacing(1);
    outer->addWidget(cells);
    auto* tools = new QHBoxLayout;
    const auto tool = [&](const QString& name, auto action) {
        auto* b = new QPushButton(name, this);
        b->setToolTip(name);
        b->setAccessibleName(name);
        connect(b, &QPushButton::clicked, this, action);
        tools->addWidget(b);
        return b;
    };
    tool(QStringLiteral("Add row"), [this] {
        if (_grid.addRow()) changed();
    });
    tool(QStringLiteral("Add column"), [this] {
        if (_grid.addColumn()) changed();
    });
    tools->addStretch();
    _removeRow = tool(QStringLiteral("Remove last row"), [this] {
        if (_grid.removeRow(int(_grid.rows().size()) - 1)) changed();
    });
    _removeColumn = tool(QStringLiteral("Remove last column"), [this] {
        if (!_grid.rows().empty() && _grid.removeColumn(int(_grid.rows().front().size()) - 1)) changed();
    });
    outer->addLayout(tools);
    rebuildCells();
}

void TableBlockEditor::setRows(const editor::TableRows& rows) {
    if (_grid.setInput(rows)) rebuildCells();
}

void TableBlockEditor::changed() {
    rebuildCells();
    if (onChanged) onChanged(_grid.rows());
}

void TableBlockEditor::rebuildCells() {
    while (QLayoutItem* item = _cells->takeAt(0)) {
        // A row may be the sender of the event that rebuilds: it goes after the event.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const editor::TableRows& rows = _grid.rows();
    for (int r = 0; r < int(rows.size()); ++r) {
        for (int c = 0; c < rows[std::size_t(r)].size(); ++c) {
            auto* cell = new QLineEdit(rows[std::size_t(r)][c], this);
            deleteWholeCharacters(cell);
            cell->setFrame(false);
            cell->setAccessibleName(QStringLiteral("Cell %1 %2").arg(r + 1).arg(c + 1));
            if (r == 0) {
                QFont f = cell->font();
                f.setWeight(QFont::DemiBold);
                cell->setFont(f);
            }
            connect(cell, &QLineEdit::textEdited, this, [this, r, c](const QString& text) {
                if (_grid.setCell(r, c, text) && onChanged) onChanged(_grid.rows());
            });
            _cells->addWidget(cell, r, c);
            cell->show();
        }
    }
    _removeRow->setVisible(_grid.canRemoveRow());
    _removeColumn->setVisible(_grid.canRemoveColumn());
}

ColumnsBlockEditor::ColumnsBlockEditor(const QStringList& lanes, QWidget* parent) : QWidget(parent), _lanes(lanes) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _row = new QHBoxLayout;
    outer->addLayout(_row);
    _toggle = new QPushButton(this);
    connect(_toggle, &QPushButton::clicked, this, [this] {
        if (!onChanged) return;
        onChanged(_lanes.canAddColumn() ? _lanes.withColumnAdded() : _lanes.withLastColumnRemoved());
    });
    outer->addWidget(_toggle, 0, Qt::AlignLeft);
    rebuildLanes();
}

void ColumnsBlockEditor::setLanes(const QStringList& lanes) {
    const QStringList old = _lanes.lanes();
    _lanes.setInput(lanes);
    if (old.size() != _lanes.lanes().size()) {
        rebuildLanes();
        return;
    }
    // A lane keeps its caret when the new text is its own edit coming back.
    for (int i = 0; i < _lanes.lanes().size(); ++i)
        if (_controllers[std::size_t(i)]->attributed().toMarkdown() != _lanes.lanes()[i])
            _controllers[std::size_t(i)]->syncFrom(editor::AttributedText::fromMarkdown(_lanes.lanes()[i]));
}

void ColumnsBlockEditor::rebuildLanes() {
    while (QLayoutItem* item = _row->takeAt(0)) {
        // A row may be the sender of the event that rebuilds: it goes after the event.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    _controllers.clear();
    for (int i = 0; i < _lanes.lanes().size(); ++i) {
        auto controller = std::make_unique<editor::AttributedEditingController>(
            editor::AttributedText::fromMarkdown(_lanes.lanes()[i]));
        controller->onChanged = [this, i](const editor::AttributedText& text) {
            if (onChanged) onChanged(_lanes.withLane(i, text.toMarkdown()));
        };
        controller->onMentionTap = [this](const QString& id) {
            if (onOpenNote) onOpenNote(id);
        };
        auto* field = new RichBlockField(controller.get(), 15, this);
        field->setMinLines(3);
        field->setAccessibleName(QStringLiteral("column-lane"));
        _row->addWidget(field, 1);
        field->show();
        _controllers.push_back(std::move(controller));
    }
    _toggle->setText(_lanes.canAddColumn() ? QStringLiteral("+ Add column") : QStringLiteral("− Remove column"));
}

}  // namespace tamvo::note_editor

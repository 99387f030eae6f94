#pragma once

#include "editor/editor_block.h"

#include <QMetaObject>
#include <QWidget>

#include <optional>
#include <vector>

namespace tamvo::note_editor {

// A markdown text in the note body format shown as formatted, selectable, non-editable blocks. A
// click on a mention emits `openNote`.
// The view is as tall as all its rows, but it makes a row only for the blocks in or near the part of
// it that is visible in its window: as an enclosing scroll area scrolls, rows are made for what comes
// into sight and let go far from it, so a long text opens as fast as a short one.
class NoteMarkdownView : public QWidget {
    Q_OBJECT
public:
    NoteMarkdownView(const QString& markdown, const std::optional<QString>& title = {}, QWidget* parent = nullptr);
    ~NoteMarkdownView() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Draws the blocks' text at `scale` times the editor's sizes (a smaller text for a small panel);
    // for rows made after the call, so it is set before the view is shown.
    void setTextScale(qreal scale);
    qreal textScale() const { return _textScale; }
    // Makes a row for every block, wherever the view is in its window. The part in sight is followed
    // only through the scroll areas around the view; a short text in a container that slides or
    // grows into sight (a panel) is made whole instead.
    void setMakesEveryRow(bool every);

signals:
    void openNote(const QString& noteId);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<editor::EditorBlock> _blocks;
    Qt::LayoutDirection _document = Qt::LeftToRight;
    // Per block: its row when made, its height as last measured (-1 before), the top of its row.
    std::vector<QWidget*> _rows;
    std::vector<int> _heights;
    std::vector<int> _tops;
    std::vector<QMetaObject::Connection> _scrolling;
    bool _laying = false;
    qreal _textScale = 1;
    bool _everyRow = false;

    QWidget* buildRow(int index);
    int heightOf(int index) const;
    void computeTops();
    void placeRows();
    void watchScrolling();
};

}  // namespace tamvo::note_editor

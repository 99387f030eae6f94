#pragma once

#include "editor/attributed_editing_controller.h"

#include <QTextEdit>

#include <functional>

namespace tamvo::note_editor {

class AttributedHighlighter;

// A text field over an AttributedEditingController: hands each edit and selection to it, shows its
// marks, grows with its text. Keys go first to `keyHandler`, which may consume them.
class RichBlockField : public QTextEdit {
    Q_OBJECT
public:
    RichBlockField(editor::AttributedEditingController* controller, qreal baseSize, QWidget* parent = nullptr);

    editor::AttributedEditingController* controller() const { return _controller; }
    // Shows the controller's text and selection when they differ from the field's.
    void syncFromController();
    void setHint(const QString& hint);
    // Lets go of the controller before it is freed; the field is then only waiting to be deleted.
    void detach();

    std::function<bool(QKeyEvent*)> keyHandler;
    std::function<void(bool focused)> onFocusChanged;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void setMinLines(int lines);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    editor::AttributedEditingController* _controller;
    AttributedHighlighter* _highlighter;
    bool _applying = false;
    QString _shownText;
    editor::AttributedText _shownAttributed;
    int _minLines = 1;

    QString documentText() const;
    void pushToController();
};

}  // namespace tamvo::note_editor

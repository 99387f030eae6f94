#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace tamvo {

// A labelled text field: the label above a field in the quiet fill, no border at rest and an
// accent border while focused, hint in muted. One line: a pill-shaped single-line field; more: a
// rounded box of that many lines that accepts line breaks.
class DeskField : public QWidget {
    Q_OBJECT
public:
    DeskField(const QString& hint, const QString& label, int maxLines = 1, QWidget* parent = nullptr);

    int maxLines() const { return _maxLines; }
    bool multiLine() const { return _maxLines > 1; }
    QString text() const;
    void setText(const QString& text);
    QString hint() const;
    QString label() const;
    // The editor: a QLineEdit for one line, a QPlainTextEdit otherwise (the other is null).
    QLineEdit* lineEdit() const { return _line; }
    QPlainTextEdit* textEdit() const { return _multi; }
    QWidget* editor() const;
    bool focusedLook() const { return _focused; }

signals:
    void textChanged(const QString& text);
    // Return pressed in a single-line field.
    void submitted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restyle();

    QLabel* _label;
    QLineEdit* _line = nullptr;
    QPlainTextEdit* _multi = nullptr;
    int _maxLines;
    bool _focused = false;
};

}  // namespace tamvo

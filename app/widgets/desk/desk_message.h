#pragma once

#include <QWidget>

class QLabel;

namespace tamvo {

// A full-width rounded message box with a 12 px gap below it: error, danger tint and danger text;
// otherwise the quiet fill and ink text.
class DeskMessage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGapBelow = 12;

    DeskMessage(const QString& text, bool error = false, QWidget* parent = nullptr);

    QString text() const;
    bool error() const { return _error; }
    void setText(const QString& text);
    void setError(bool error);
    QColor fill() const;
    QColor textColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* _label;
    bool _error;
};

}  // namespace tamvo

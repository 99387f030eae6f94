#pragma once

#include <QLabel>

namespace tamvo {

// A muted 13.5 px hint with line height 1.45.
class EmptyHint : public QLabel {
    Q_OBJECT
public:
    explicit EmptyHint(const QString& text, QWidget* parent = nullptr);

    QString hint() const { return _hint; }
    void setHint(const QString& text);

private:
    QString _hint;
};

}  // namespace tamvo

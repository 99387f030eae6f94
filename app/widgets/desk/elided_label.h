#pragma once

#include <QLabel>

namespace tamvo {

// A one-line label that cuts its text with an ellipsis to the width it is given.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    QString fullText() const { return _full; }
    void setFullText(const QString& text);
    // The text as shown at the current width.
    QString shownText() const { return text(); }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString _full;
};

}  // namespace tamvo

#pragma once

#include <QAbstractButton>

namespace tamvo {

// The title bar's text link: muted text that turns accent and underlined while the pointer is
// over it, with no hover, press or splash highlight of its own. `clicked` is its tap.
class FeedbackTextButton : public QAbstractButton {
    Q_OBJECT
public:
    static inline const QString kLabel = QStringLiteral("Give us feedback");

    explicit FeedbackTextButton(const QString& label, QWidget* parent = nullptr);

    bool hovered() const { return _hovered; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool _hovered = false;
};

}  // namespace tamvo

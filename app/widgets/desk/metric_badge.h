#pragma once

#include <QIcon>
#include <QWidget>

class QLabel;

namespace tamvo {

// A clickable badge: card colour, hairline border, small rounding; the icon in accent, the value
// (12 px semibold) and the caption (11 px muted). The pointer is a hand; a click emits tapped().
class MetricBadge : public QWidget {
    Q_OBJECT
public:
    MetricBadge(const QIcon& icon, const QString& value, const QString& caption, QWidget* parent = nullptr);

    QString value() const;
    QString caption() const;
    void setIcon(const QIcon& icon);
    void setValue(const QString& value);
    void setCaption(const QString& caption);

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* _icon;
    QLabel* _value;
    QLabel* _caption;
};

}  // namespace tamvo

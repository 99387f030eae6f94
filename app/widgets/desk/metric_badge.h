#pragma once

#include "widgets/desk/tap_surface.h"

#include <QIcon>

class QLabel;

namespace tamvo {

// A clickable badge: card colour, hairline border, small rounding; the icon in accent, the value
// (12 px semibold) and the caption (11 px muted). The pointer is a hand; a click emits tapped().
class MetricBadge : public TapSurface {
    Q_OBJECT
public:
    MetricBadge(const QIcon& icon, const QString& value, const QString& caption, QWidget* parent = nullptr);

    QString value() const;
    QString caption() const;
    void setIcon(const QIcon& icon);
    void setValue(const QString& value);
    void setCaption(const QString& caption);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* _icon;
    QLabel* _value;
    QLabel* _caption;
};

}  // namespace tamvo

#pragma once

#include <QAbstractButton>
#include <QIcon>

namespace tamvo {

class Transition;

// One entry of the desk sidebar, 36 px high: the icon (17 px) then the label (13.5 px). Active:
// accent tint (10 %) and accent border (25 %), the active icon in accent, the label semibold ink.
// Otherwise no fill, the plain icon and a regular muted label. The look animates over 150 ms on
// the motion curve. A click emits clicked().
class NavItem : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 36;
    static constexpr int kIconSize = 17;

    NavItem(const QIcon& icon, const QIcon& activeIcon, const QString& label, bool active = false,
            QWidget* parent = nullptr);

    bool active() const { return _active; }
    void setActive(bool active);
    QColor fillColour() const;
    QColor borderColour() const;
    QColor labelColour() const;
    QFont labelFont() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon _activeIcon;
    bool _active;
    Transition* _look;
};

}  // namespace tamvo

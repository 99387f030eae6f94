#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

namespace tamvo {

// The common body of the kit's filled pill buttons: a label with an optional icon before it,
// centred on a fully rounded fill. Disabled (no action) it does not react; enabled, the pointer is
// a hand. Subclasses say how it looks in each state.
class PillButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QColor fill;  // invalid: no fill
        QColor text;
        QColor border;  // invalid: none
        QFont font;
        qreal opacity = 1;
        bool shadow = false;
    };

    PillButton(const QString& label, QWidget* parent = nullptr);

    QString label() const { return text(); }
    void setLabel(const QString& label);
    // The look of the current state.
    virtual Look look() const = 0;
    // Where the pill is drawn, inside any room kept for its shadow.
    QRectF pillRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    virtual int pillMinimumHeight() const = 0;
    virtual int iconSizePx() const { return 16; }
    virtual int horizontalPadding() const { return 18; }
    // Buttons that can cast a shadow keep room for it around the pill, in every state, so the
    // pill keeps its size when the shadow comes and goes.
    virtual bool keepsShadowRoom() const { return false; }
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Called when what the look depends on changed: cursor and repaint.
    void refreshLook();
};

}  // namespace tamvo

#pragma once

#include "screens/sign_in/sign_in_card_view.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

namespace tamvo {

class SignInPulse;

// The small mark before the sign-in status label: a static icon, a turning spinner or the
// pulsing dot, all moved by the card's one pulse.
class SignInStatusIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 14;
    // One turn of the spinners.
    static constexpr int kTurnMs = 1000;

    SignInStatusIndicator(const SignInPulse& pulse, QWidget* parent = nullptr);

    void setKind(SignInIndicator kind);
    SignInIndicator kind() const { return _kind; }
    void setColours(QColor muted, QColor accent, QColor success);
    // What the current kind draws in, for the tests: muted, accent or success colour.
    QColor colour() const;
    // The dot's opacity and glow of this moment (only drawn as the pulsing dot).
    qreal dotOpacity() const;
    qreal dotGlow() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<const SignInPulse> _pulse;
    SignInIndicator _kind = SignInIndicator::StaticIcon;
    QColor _muted{0x8a, 0x85, 0x7c};
    QColor _accent{0x2f, 0x6f, 0xed};
    QColor _success{0x2e, 0x9e, 0x5b};
};

}  // namespace tamvo

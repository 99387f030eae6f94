#include "screens/sign_in/sign_in_status_indicator.h"

#include "screens/sign_in/sign_in_pulse.h"

#include <QPainter>
#include <QRadialGradient>

#include <chrono>

namespace tamvo {

SignInStatusIndicator::SignInStatusIndicator(const SignInPulse& pulse, QWidget* parent)
    : QWidget(parent), _pulse(&pulse) {
    setObjectName(QStringLiteral("signInIndicator"));
    setFixedSize(kSide, kSide);
    // Only the moving kinds need a redraw on every tick.
    connect(&pulse, &SignInPulse::ticked, this, [this] {
        if (_kind != SignInIndicator::StaticIcon) update();
    });
}

void SignInStatusIndicator::setKind(SignInIndicator kind) {
    if (_kind == kind) return;
    _kind = kind;
    update();
}

void SignInStatusIndicator::setColours(QColor muted, QColor accent, QColor success) {
    _muted = muted;
    _accent = accent;
    _success = success;
    update();
}

QColor SignInStatusIndicator::colour() const {
    switch (_kind) {
        case SignInIndicator::AccentSpinner:
        case SignInIndicator::PulsingDot: return _accent;
        case SignInIndicator::SuccessSpinner: return _success;
        case SignInIndicator::StaticIcon: break;
    }
    return _muted;
}

qreal SignInStatusIndicator::dotOpacity() const { return _pulse ? _pulse->dotOpacity() : 0.4; }

qreal SignInStatusIndicator::dotGlow() const { return _pulse ? _pulse->dotGlow() : 0; }

QSize SignInStatusIndicator::sizeHint() const { return {kSide, kSide}; }

void SignInStatusIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    const QColor ink = colour();
    switch (_kind) {
        case SignInIndicator::StaticIcon: {
            // A person in a circle: the account the card signs in to.
            p.setPen(QPen(ink, 1.3));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(box);
            const QPointF c = box.center();
            p.drawEllipse(QRectF(c.x() - 2, c.y() - 3.5, 4, 4));
            p.drawArc(QRectF(c.x() - 3.5, c.y() + 1, 7, 6), 0, 180 * 16);
            break;
        }
        case SignInIndicator::AccentSpinner:
        case SignInIndicator::SuccessSpinner: {
            const qint64 ms = _pulse ? std::chrono::duration_cast<std::chrono::milliseconds>(_pulse->elapsed()).count() : 0;
            const int start = static_cast<int>(-(ms % kTurnMs) * 360 / kTurnMs);
            QColor track = ink;
            track.setAlphaF(0.2);
            p.setPen(QPen(track, 2));
            p.drawEllipse(box);
            p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(box, start * 16, 100 * 16);
            break;
        }
        case SignInIndicator::PulsingDot: {
            const QPointF c = QRectF(rect()).center();
            QColor glow = ink;
            glow.setAlphaF(dotGlow());
            QRadialGradient halo(c, kSide / 2.0);
            halo.setColorAt(0.4, glow);
            halo.setColorAt(1, Qt::transparent);
            p.setPen(Qt::NoPen);
            p.setBrush(halo);
            p.drawEllipse(c, kSide / 2.0, kSide / 2.0);
            QColor dot = ink;
            dot.setAlphaF(dotOpacity());
            p.setBrush(dot);
            p.drawEllipse(c, 3.5, 3.5);
            break;
        }
    }
}

}  // namespace tamvo

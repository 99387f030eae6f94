#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QString>

namespace tamvo::onboarding_look {

// Colours of the conversation and the tailoring card.
inline QColor accent() { return QColor(0xD9, 0x77, 0x06); }
inline QColor line() { return QColor(0xE4, 0xDF, 0xD6); }
inline QColor ink() { return QColor(0x1A, 0x18, 0x15); }
inline QColor muted() { return QColor(0x7A, 0x74, 0x6B); }
inline QColor danger() { return QColor(0xB4, 0x23, 0x18); }
inline QColor card() { return QColor(0xFF, 0xFF, 0xFF); }

inline QString css(const QColor& colour) { return colour.name(QColor::HexArgb); }

// cubic(0.32, 0.72, 0, 1): the screen's one motion curve.
QEasingCurve motionCurve();

}  // namespace tamvo::onboarding_look

#pragma once

#include <QColor>
#include <QImage>
#include <QString>

class QAbstractAnimation;
class QWidget;

namespace tamvo::test {

// The widget drawn on a transparent image of its own size (children included).
QImage rendered(QWidget& widget);
// Runs the named animation of `owner` to `ms` (its end when -1), as frames would.
void runAnimation(QWidget& owner, const QString& name, int ms = -1);
// Colours are equal within `tolerance` per channel.
bool near(const QColor& a, const QColor& b, int tolerance = 2);
QString describe(const QColor& colour);
// Sends an enter or a leave event, as the pointer would.
void hover(QWidget& widget, bool inside);

}  // namespace tamvo::test

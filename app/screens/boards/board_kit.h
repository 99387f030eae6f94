#pragma once

#include "theme/canvas.h"

#include <QColor>
#include <QString>

#include <functional>

class QLabel;
class QLayout;
class QToolButton;
class QWidget;

namespace tamvo {

// Small pieces the tasks and reminders boards share.
namespace boardkit {

// Text from the backend is never read as markup.
QLabel* label(const QString& text, const QString& name, const TextStyle& style = Canvas::sansFont());
TextStyle muted(qreal size, int weight = 400);
// A small flat icon button with a tooltip and a stand-in text where the icon theme has no glyph.
QToolButton* iconButton(const char* themeIcon, const QString& fallback, const QString& tooltip, const QString& name,
                        std::function<void()> onTap);
// A desk colour at a share of its opacity.
QColor colour(QRgb value, qreal alpha = 1);
// A small rounded tag in `colour` on a light tint of it.
QWidget* tag(const QString& text, const QColor& colour, const QString& name);
// Removes every item of `layout`; widgets leave the tree at once and are deleted later, since one
// of them may be running its own click.
void clear(QLayout* layout);

}  // namespace boardkit
}  // namespace tamvo

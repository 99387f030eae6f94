#include "theme/desk_theme.h"

#include <QApplication>

namespace tamvo {

QPalette DeskTheme::palette() const {
    QPalette p;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, background);
        p.setColor(group, QPalette::WindowText, onSurface);
        p.setColor(group, QPalette::Base, QColor::fromRgba(Canvas::card));
        p.setColor(group, QPalette::AlternateBase, QColor::fromRgba(Canvas::line));
        p.setColor(group, QPalette::Text, onSurface);
        p.setColor(group, QPalette::Button, QColor::fromRgba(Canvas::line));
        p.setColor(group, QPalette::ButtonText, onSurface);
        p.setColor(group, QPalette::Highlight, primary);
        p.setColor(group, QPalette::HighlightedText, onPrimary);
        p.setColor(group, QPalette::Link, primary);
        p.setColor(group, QPalette::PlaceholderText, QColor::fromRgba(Canvas::muted));
        p.setColor(group, QPalette::ToolTipBase, QColor::fromRgba(Canvas::card));
        p.setColor(group, QPalette::ToolTipText, onSurface);
        p.setColor(group, QPalette::Mid, divider);
    }
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor::fromRgba(Canvas::muted));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor::fromRgba(Canvas::muted));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor::fromRgba(Canvas::muted));
    return p;
}

void DeskTheme::applyTo(QApplication& app) const {
    app.setPalette(palette());
    app.setFont(bodyText.font);
}

}  // namespace tamvo

#pragma once

#include "theme/canvas.h"

#include <QColor>
#include <QFont>
#include <QPalette>

class QApplication;

namespace tamvo {

// The application theme of the desk: a light colour scheme from the palette, paper as the page
// background, Inter text in ink, hairline dividers and the switch colours.
struct DeskTheme {
    // Colour scheme roles.
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;

    QColor background;  // pages
    QColor divider;
    TextStyle bodyText;
    TextStyle displayText;

    // Switches: thumb and track when on and when off.
    QColor switchThumbOn;
    QColor switchThumbOff;
    QColor switchTrackOn;
    QColor switchTrackOff;

    // The same theme as a Qt palette.
    QPalette palette() const;
    // Gives the application the palette and the body font.
    void applyTo(QApplication& app) const;
};

}  // namespace tamvo

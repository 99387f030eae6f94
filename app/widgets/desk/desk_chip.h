#pragma once

#include "widgets/desk/pill_label.h"

namespace tamvo {

// A small chip with its label in capitals (10 px, bold, letter spacing 0.4): highlighted, accent
// fill and card-colour text; otherwise quiet fill and muted text.
class DeskChip : public PillLabel {
    Q_OBJECT
public:
    DeskChip(const QString& label, bool highlighted = false, QWidget* parent = nullptr);

    QString label() const { return _label; }
    void setLabel(const QString& label);
    bool highlighted() const { return _highlighted; }
    void setHighlighted(bool highlighted);

private:
    void restyle();

    QString _label;
    bool _highlighted;
};

}  // namespace tamvo

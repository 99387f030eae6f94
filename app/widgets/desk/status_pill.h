#pragma once

#include "widgets/desk/pill_label.h"

namespace tamvo {

// A small pill in the card colour with its label in 11 px muted text, as given.
class StatusPill : public PillLabel {
    Q_OBJECT
public:
    explicit StatusPill(const QString& label, QWidget* parent = nullptr);

    QString label() const { return text(); }
    void setLabel(const QString& label);
};

}  // namespace tamvo

#pragma once

#include "os/screen_edges.h"

#include <QHash>
#include <QPointer>

namespace tamvo::os {

// Records the bands windows keep instead of telling a window manager; installed for the process
// while it lives.
class FakeScreenEdges final : public ScreenEdges {
    Q_OBJECT
public:
    struct Band {
        ScreenEdge edge = ScreenEdge::none;
        QRect area;
    };

    FakeScreenEdges();
    ~FakeScreenEdges() override;

    void reserve(QWindow& window, ScreenEdge edge, const QRect& area) override;
    // The band last kept for `window` (none when it never asked).
    Band bandOf(const QWindow* window) const { return _bands.value(window); }
    int reservations() const { return _reservations; }

private:
    QHash<const QWindow*, Band> _bands;
    int _reservations = 0;
};

}  // namespace tamvo::os

#include "os/event_tap.h"

namespace tamvo::os {

QString EventTapError::description() const {
    QString text;
    switch (code) {
    case Code::unavailable: text = QStringLiteral("Keyboard and mouse monitoring is not available in this session."); break;
    case Code::notPermitted: text = QStringLiteral("Keyboard and mouse monitoring is not permitted."); break;
    case Code::postFailed: text = QStringLiteral("Could not send the keystroke."); break;
    }
    return detail.isEmpty() ? text : text + QLatin1Char(' ') + detail;
}

EventMonitor::~EventMonitor() = default;
EventTap::~EventTap() = default;

TapCreation EventTap::createGrabbingTap(TapLocation location, EventMask mask, const TapGrab&, TapHandler handler,
                                        TapHandlerThread thread) {
    return createTap(location, mask, false, std::move(handler), thread);
}

}  // namespace tamvo::os

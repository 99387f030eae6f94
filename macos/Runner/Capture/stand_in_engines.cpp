#include "stand_in_engines.h"

namespace tamvo {

const QString StandInMeetingEngine::unavailableNote = QStringLiteral("Meeting recording is not available in this build yet.");

void StandInMeetingEngine::startMeeting() {
    if (!hooks.allowed()) return;
    hooks.notify(unavailableNote);
}

void StandInMeetingEngine::finishMeeting() {}

void StandInMeetingEngine::cancelMeeting() {}

}  // namespace tamvo

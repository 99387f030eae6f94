#pragma once

#include "meeting_engine.h"

#include <QObject>

#include <optional>

namespace tamvo {

// The meeting engine this build has until meeting recording arrives: it keeps every switch the
// host sets and answers every action, but starting a meeting says in a note that it is not
// available instead of pretending to work.
class StandInMeetingEngine final : public MeetingEngine {
public:
    static const QString unavailableNote;

    void startMeeting() override;
    void finishMeeting() override;
    void cancelMeeting() override;
};

}  // namespace tamvo

#pragma once

#include "meeting_engine.h"
#include "voice_engines.h"
#include "voice_recorder.h"

#include <QObject>

#include <optional>

namespace tamvo::os {
class EventTap;
class Pasteboard;
class Permissions;
class Workspace;
struct RunningApplication;
}  // namespace tamvo::os

namespace tamvo {

class AppHotkeysSettings;

// The engines this build has until the assistant session and meeting recording arrive: they keep
// every switch the host sets and answer every action, but an action that would need them says so
// in a note instead of pretending to work.

class StandInAssistantEngine final : public AssistantEngine {
public:
    static const QString unavailableNote;

    StandInAssistantEngine(VoiceRecorder& recorder, os::EventTap& eventTap, os::Permissions& permissions,
                           const AppHotkeysSettings& settings);

    void armDetector() override;
    void recover() override;
    QCoro::Task<void> handleDoubleTap() override;
    void startFromMenu() override;
    void cancel() override;
    void hardCancel() override;
    void applyProgress(const uiengine::EncodableMap& frame) override;

private:
    const AppHotkeysSettings& _settings;
};

class StandInMeetingEngine final : public MeetingEngine {
public:
    static const QString unavailableNote;

    void startMeeting() override;
    void finishMeeting() override;
    void cancelMeeting() override;
};

}  // namespace tamvo

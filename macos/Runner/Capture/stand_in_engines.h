#pragma once

#include "meeting_engine.h"
#include "rewrite_engine.h"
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

// The engines this build has until audio capture, the assistant session and text rewriting
// arrive: they keep every switch the host sets and answer every action, but an action that would
// need audio or another application's text says so in a note instead of pretending to work.

class StandInDictateEngine final : public DictateControl {
public:
    static const QString unavailableNote;

    StandInDictateEngine(VoiceRecorder& recorder, os::EventTap& eventTap, os::Permissions& permissions,
                         const AppHotkeysSettings& settings);

    void armDetector() override;
    void recover() override;
    void cancel(bool restoreHome) override;
    void startFromMenu() override;
    void startDictate(const QString& presetId) override;
    void finishFromMenu() override;

private:
    const AppHotkeysSettings& _settings;
};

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

class StandInRefineEngine final : public RefineControl {
public:
    static const QString unavailableNote;

    StandInRefineEngine(std::function<bool()> signedIn, std::function<bool()> accessibilityTrusted);
    QCoro::Task<void> run(QString action, std::optional<QString> instruction, bool reuseSource) override;

private:
    std::function<bool()> _signedIn;
    std::function<bool()> _accessibilityTrusted;
};

}  // namespace tamvo

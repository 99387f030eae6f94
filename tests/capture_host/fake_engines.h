#pragma once

#include "capture/meeting_engine.h"
#include "capture/rewrite_engine.h"
#include "capture/voice_engines.h"
#include "capture/voice_recorder.h"

#include "clock/clock.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace tamvo::test {

// Engines that record what the coordinator asks of them and move between states when told.

class FakeDictateEngine final : public DictateControl {
public:
    using DictateControl::DictateControl;
    void armDetector() override;
    void recover() override;
    void cancel(bool restoreHome) override;
    void startFromMenu() override;
    void startDictate(const QString& presetId) override;
    void finishFromMenu() override;
    void tellNoMicrophone() override { calls << QStringLiteral("tellNoMicrophone"); }

    void moveTo(const QString& state) { setState(state); }
    QStringList calls;
};

class FakeAssistantEngine final : public AssistantControl {
public:
    using AssistantControl::AssistantControl;
    void armDetector() override;
    void recover() override;
    QCoro::Task<void> handleDoubleTap() override;
    void startFromMenu() override;
    void cancel() override;
    void hardCancel() override;
    void applyProgress(const uiengine::EncodableMap& frame) override;

    void moveTo(const QString& state) { setState(state); }
    QStringList calls;
    std::vector<uiengine::EncodableMap> frames;
    // While set, handleDoubleTap() waits until it is cancelled.
    std::optional<SleepCanceller> holdDoubleTap;
};

class FakeMeetingEngine final : public MeetingControl {
public:
    void startMeeting() override;
    void finishMeeting() override;
    void cancelMeeting() override;
    void cancelFromUser() override;
    void keepOnQuit() override;
    void tellNoMicrophone() override { calls << QStringLiteral("tellNoMicrophone"); }

    void begin(int64_t seconds) {
        setActive(true);
        setDurationSeconds(seconds);
    }
    int64_t waitingMeetings() const override { return waiting; }
    QStringList calls;
    // Meetings waiting to be sent.
    int64_t waiting = 0;
    // Files of the running recording; cancelling deletes them, keeping on quit keeps them.
    bool filesDeleted = false;
    bool filesKept = false;
};

class FakeRefineEngine final : public RefineControl {
public:
    struct Run {
        QString action;
        std::optional<QString> instruction;
        bool reuseSource = false;
        bool operator==(const Run&) const = default;
    };
    QCoro::Task<void> run(QString action, std::optional<QString> instruction, bool reuseSource) override;
    std::vector<Run> runs;
};

}  // namespace tamvo::test

#pragma once

#include "native/app_audio_recorder.h"
#include "screens/onboarding/onboarding_record.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamvo {

class TamvoClient;
class Timer;

// The onboarding conversation: the current question, the earlier turns, what the user chose,
// typed or recorded, the send of a reply or a skip, the voice take and the completion sequence.
// The screen draws it and rebuilds on `changed()`.
class OnboardingState : public QObject {
    Q_OBJECT
public:
    using CompleteHandler = std::function<void(nlohmann::ordered_json)>;

    static inline const QString kDefaultQuestion = QStringLiteral("Welcome to Tamvo. What should I call you?");
    static inline const QString kConflictError =
        QStringLiteral("This conversation changed on another device. Reopen Tamvo to catch up.");
    static inline const QString kBadDetailError =
        QStringLiteral("I couldn\u2019t catch a detail to remember. Try another answer or a quick selection.");
    static inline const QString kSendError =
        QStringLiteral("That didn\u2019t go through. Your reply is still here. Try again.");
    static inline const QString kMicrophoneError =
        QStringLiteral("Microphone unavailable. Check access or send a text reply.");
    static inline const QString kEmptyTakeError = QStringLiteral("I couldn\u2019t hear that. Please try speaking again.");
    static constexpr int kMaxReplyCharacters = 12000;
    static constexpr int kMaxTakeSeconds = 180;
    // The completion sequence: steps 1 to 4, then the hand-over.
    static constexpr int kCompletionStepMs[4] = {250, 550, 850, 1150};
    static constexpr int kCompletionHandOverMs = 1400;

    // `reducedMotion` answers whether the platform asks for reduced motion; none means never.
    OnboardingState(std::shared_ptr<const TamvoClient> client, const nlohmann::ordered_json& initial, CompleteHandler onComplete,
                    std::function<bool()> reducedMotion = {}, QObject* parent = nullptr);
    ~OnboardingState() override;

    int64_t step() const { return _step; }
    int64_t version() const { return _version; }
    int64_t milestone() const { return _milestone; }
    const QString& assistantMessage() const { return _assistantMessage; }
    const QStringList& suggestions() const { return _suggestions; }
    const std::vector<OnboardingTurn>& history() const { return _history; }
    // The chosen options in the order they were chosen.
    const QStringList& selected() const { return _selected; }
    const QString& replyText() const { return _replyText; }
    bool typing() const { return _typing; }
    bool submitting() const { return _submitting; }
    bool recording() const { return _recording; }
    const std::optional<AudioRecordResult>& recordedAudio() const { return _recordedAudio; }
    int recordSeconds() const { return _recordSeconds; }
    // The length of the kept take; a later take that was cancelled does not change it.
    int recordedSeconds() const { return _recordedSeconds; }
    const std::optional<QString>& error() const { return _error; }
    bool completing() const { return _completing; }
    int completedSteps() const { return _completedSteps; }
    bool busy() const { return _submitting || _recording; }
    bool disposed() const { return _disposed; }

    // The backend's options for the question, else the built-in ones of the milestone.
    QStringList currentSuggestions() const;
    bool isSelected(const QString& option) const { return _selected.contains(option); }
    bool canContinue() const;
    QString continueLabel() const;
    bool reducedMotion() const;

    // Taps a suggestion card: deselects it, or selects it (alone, except at milestone 3).
    void toggleSuggestion(const QString& option);
    // "Prefer to type?" / "Hide text reply".
    void toggleTyping();
    // Every edit of the typed reply; longer text is cut to the limit.
    void setReplyText(const QString& text);
    // "Record again": drops the recorded reply and the error.
    void recordAgain();

    // Sends the answer (or the skip); does nothing while busy.
    QCoro::Task<void> submit(bool skip = false);
    // Starts a take, or stops the running one and sends it.
    QCoro::Task<void> speak();
    // Discards the running take.
    QCoro::Task<void> cancelRecording();
    // The tailoring sequence, then `onComplete(record)`.
    void startCompletionSequence(nlohmann::ordered_json record);

    // The screen is gone: stops every timer, releases the recorder; nothing changes afterwards.
    void dispose();

signals:
    void changed();
    // The conversation should scroll to its end after the next frame.
    void scrollRequested();

private:
    bool shown() const { return !_disposed; }
    void redraw();
    void scrollToReply();
    void startTicker();
    void stopTicker();
    void onTick();
    QString shownAnswer() const;
    QString sentText() const;
    void applyAnswer(const nlohmann::ordered_json& answer, const QString& question, const QString& shown);

    std::shared_ptr<const TamvoClient> _client;
    CompleteHandler _onComplete;
    std::function<bool()> _reducedMotion;

    int64_t _step = 0;
    int64_t _version = 0;
    int64_t _milestone = 1;
    QString _assistantMessage;
    QStringList _suggestions;
    std::vector<OnboardingTurn> _history;
    QStringList _selected;
    QString _replyText;
    bool _typing = false;
    bool _submitting = false;
    bool _recording = false;
    std::optional<AudioRecordResult> _recordedAudio;
    int _recordSeconds = 0;
    int _recordedSeconds = 0;
    std::optional<QString> _error;
    bool _completing = false;
    int _completedSteps = 0;
    std::vector<std::unique_ptr<Timer>> _completionTimers;
    // Shared with running takes, so that a take started before the screen went away is still
    // cancelled once the native side answers.
    std::shared_ptr<AppAudioRecorder> _recorder;
    std::unique_ptr<Timer> _recordTicker;
    bool _disposed = false;
};

}  // namespace tamvo

#pragma once

#include "product_wire.h"

#include "clock/clock.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tamvo::os {
class EventMonitor;
class EventTap;
}  // namespace tamvo::os

namespace tamvo {

class TextSelectionManager;

// Collects the text the user selects in other applications during one voice session, as an
// ordered list of parts with the time each was made. It only ever peeks through accessibility
// (never the clipboard, never a copy key): every 0.2 s, 90 ms after a left mouse button release
// and 90 ms after a key that changes a selection. A polled selection commits once it has stayed
// the same for 0.2 s with the mouse button up. The looks run on the accessibility worker: a poll
// begins 0.2 s after the last one answered, and nothing of a session waits for them. Logs carry
// counts and lengths, never the text. Main thread only.
class SessionSelectionTracker : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds pollInterval{200};
    static constexpr std::chrono::milliseconds stabilizeDuration{200};
    static constexpr std::uint64_t mouseUpSettleMs = 90;
    static constexpr int maxParts = 8;
    // In user-perceived characters (grapheme clusters).
    static constexpr int maxCharacters = 8000;

    SessionSelectionTracker(TextSelectionManager& selectionManager, os::EventTap& eventTap, QObject* parent = nullptr);
    ~SessionSelectionTracker() override;

    // Begins a session with no parts; a selection that exists already becomes the first part.
    void start();
    // Ends the session and drops its parts.
    void cancel();
    // Captures once more (unless `lastRead` is false), waiting for that look a moment at most,
    // ends tracking and returns the parts, which stay until the next start or cancel.
    QCoro::Task<QList<SessionSelectionPart>> stopAsync(bool lastRead = true);

    const QList<SessionSelectionPart>& parts() const { return _parts; }
    bool isRunning() const { return _isRunning; }
    // Told the number of parts after every change (0 on start and cancel).
    std::function<void(int)> onPartsChanged;

    // The text as a part keeps it: at most 8000 characters, a longer one cut there and ended
    // with "…".
    static QString clipped(const QString& text);
    static qsizetype characterCount(const QString& text);

private:
    void stopTracking(bool discard);
    QCoro::Task<void> pollAXOnly();
    // One look, committed while the session it began in still runs (or, for "stop", at once).
    QCoro::Task<void> captureAndMaybeCommit(QString reason, Millis deadline);
    void commitIfNeeded(const QString& text, std::chrono::nanoseconds now, const QString& reason);
    void handleMouseUp();
    void handleSelectionEvent(const QString& reason);
    void installMouseUpMonitor();
    void removeMouseUpMonitor();
    void installKeyboardSelectionMonitor();
    void removeKeyboardSelectionMonitor();
    QCoro::Task<void> pollLoop(SleepCanceller cancel);
    QCoro::Task<void> settleThenCapture(QString reason, SleepCanceller cancel);
    void notifyPartsChanged();

    TextSelectionManager& _selectionManager;
    os::EventTap& _eventTap;
    QList<SessionSelectionPart> _parts;
    std::chrono::nanoseconds _sessionStartedAt{0};
    std::optional<SleepCanceller> _pollTask;
    bool _isRunning = false;
    std::optional<QString> _pendingText;
    std::chrono::nanoseconds _pendingSince{0};
    std::optional<QString> _lastCommittedText;
    std::unique_ptr<os::EventMonitor> _mouseUpMonitor;
    std::unique_ptr<os::EventMonitor> _keyMonitor;
    std::optional<SleepCanceller> _mouseUpTask;
    int _peekLogCounter = 0;
    // Bumped by every start, so that work scheduled for an earlier session does nothing.
    std::uint64_t _session = 0;
};

}  // namespace tamvo

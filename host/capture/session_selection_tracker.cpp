#include "session_selection_tracker.h"

#include "capture_system_log.h"
#include "text_selection_manager.h"

#include "os/event_tap.h"

#include <QMetaObject>
#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace tamvo {

namespace {

void trackerSystemLog(const QString& text) { qCInfo(lcCapture).noquote() << text; }

// Shift with an arrow, Home, End, Page Up or Page Down.
constexpr quint16 kTrackerShiftSelectionKeys[] = {123, 124, 125, 126, 115, 119, 116, 121};
constexpr quint16 kTrackerKeyA = 0;

bool trackerChangesSelection(const os::InputEvent& event) {
    const bool shift = (event.flags & os::EventFlags::shift) != 0;
    if (shift && std::find(std::begin(kTrackerShiftSelectionKeys), std::end(kTrackerShiftSelectionKeys), event.keyCode) !=
                     std::end(kTrackerShiftSelectionKeys))
        return true;
    // Select all: Command-A, and Control-A, the select-all key of Linux applications.
    const bool selectAll = (event.flags & (os::EventFlags::command | os::EventFlags::control)) != 0;
    return selectAll && event.keyCode == kTrackerKeyA;
}

std::chrono::nanoseconds trackerUptime() { return clock().monotonic(); }

}  // namespace

SessionSelectionTracker::SessionSelectionTracker(TextSelectionManager& selectionManager, os::EventTap& eventTap, QObject* parent)
    : QObject(parent), _selectionManager(selectionManager), _eventTap(eventTap) {}

SessionSelectionTracker::~SessionSelectionTracker() { stopTracking(true); }

qsizetype SessionSelectionTracker::characterCount(const QString& text) {
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

QString SessionSelectionTracker::clipped(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype cut = 0;
    for (int counted = 0; counted < maxCharacters; ++counted) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1) return text;
        cut = next;
    }
    if (cut >= text.size()) return text;
    return text.left(cut) + QChar(0x2026);
}

void SessionSelectionTracker::notifyPartsChanged() {
    if (onPartsChanged) onPartsChanged(static_cast<int>(_parts.size()));
}

void SessionSelectionTracker::start() {
    stopTracking(true);
    ++_session;
    _isRunning = true;
    _sessionStartedAt = trackerUptime();
    _parts.clear();
    _pendingText.reset();
    _pendingSince = std::chrono::nanoseconds(0);
    _lastCommittedText.reset();
    _peekLogCounter = 0;
    notifyPartsChanged();

    const std::uint64_t session = _session;
    // A selection that exists when the session starts becomes its first part.
    QMetaObject::invokeMethod(
        this,
        [this, session] {
            if (_isRunning && _session == session)
                captureAndMaybeCommit(QStringLiteral("start"), TextSelectionManager::peekDeadline);
        },
        Qt::QueuedConnection);
    SleepCanceller poll;
    _pollTask = poll;
    QMetaObject::invokeMethod(
        this,
        [this, poll] {
            if (!poll.isCancelled()) pollLoop(poll);
        },
        Qt::QueuedConnection);
    installMouseUpMonitor();
    installKeyboardSelectionMonitor();
    trackerSystemLog(QStringLiteral("SessionSelection: started (AX poll + mouse/key peek, no copy keystroke)"));
}

QCoro::Task<void> SessionSelectionTracker::pollLoop(SleepCanceller cancel) {
    QPointer<SessionSelectionTracker> self(this);
    while (self && !cancel.isCancelled() && self->_isRunning) {
        try {
            co_await self->pollAXOnly();
            if (!self || cancel.isCancelled()) co_return;
            if (co_await clock().sleepFor(pollInterval, cancel) == SleepOutcome::Cancelled) co_return;
        } catch (const ClockGone&) {
            co_return;
        }
    }
}

QCoro::Task<void> SessionSelectionTracker::pollAXOnly() {
    if (!_isRunning) co_return;
    QPointer<SessionSelectionTracker> self(this);
    const std::uint64_t session = _session;
    const std::optional<QString> seen = co_await _selectionManager.peekSelectedText();
    if (!self || !_isRunning || _session != session) co_return;
    const QString text = seen.value_or(QString()).trimmed();

    ++_peekLogCounter;
    if (_peekLogCounter == 1 || _peekLogCounter % 15 == 0) {
        trackerSystemLog(text.isEmpty() ? QStringLiteral("SessionSelection: AX peek empty (tick=%1)").arg(_peekLogCounter)
                                        : QStringLiteral("SessionSelection: AX peek %1 chars (tick=%2)")
                                              .arg(characterCount(text))
                                              .arg(_peekLogCounter));
    }

    const auto now = trackerUptime();
    if (!text.isEmpty()) {
        if (!_pendingText || *_pendingText != text) {
            _pendingText = text;
            _pendingSince = now;
            co_return;
        }
        const bool primaryButtonDown = (_eventTap.pressedMouseButtons() & 1u) != 0;
        if (!primaryButtonDown && now - _pendingSince >= stabilizeDuration)
            commitIfNeeded(text, now, QStringLiteral("ax-stable"));
        co_return;
    }
    // A cleared selection lets the same text be committed again later as a new part.
    _pendingText.reset();
    _pendingSince = std::chrono::nanoseconds(0);
    _lastCommittedText.reset();
}

QCoro::Task<void> SessionSelectionTracker::captureAndMaybeCommit(QString reason, Millis deadline) {
    const bool last = reason == QLatin1String("stop");
    if (!_isRunning && !last) co_return;
    QPointer<SessionSelectionTracker> self(this);
    const std::uint64_t session = _session;
    std::optional<QString> seen;
    try {
        seen = co_await _selectionManager.peekSelectedText(deadline);
    } catch (const ClockGone&) {
        co_return;
    }
    // A look that answers after its session ended (or another began) is dropped.
    if (!self || _session != session || (!_isRunning && !last)) co_return;
    const QString text = seen.value_or(QString()).trimmed();
    if (!text.isEmpty()) {
        commitIfNeeded(text, trackerUptime(), reason);
    } else {
        trackerSystemLog(QStringLiteral("SessionSelection: capture empty (reason=%1)").arg(reason));
    }
}

void SessionSelectionTracker::commitIfNeeded(const QString& text, std::chrono::nanoseconds now, const QString& reason) {
    if (_parts.size() >= maxParts) {
        trackerSystemLog(QStringLiteral("SessionSelection: max parts reached — skip commit (%1)").arg(reason));
        return;
    }
    if (_lastCommittedText && text == *_lastCommittedText) {
        trackerSystemLog(
            QStringLiteral("SessionSelection: skip duplicate (%1, %2 chars)").arg(reason).arg(characterCount(text)));
        return;
    }
    const QString kept = clipped(text);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - _sessionStartedAt).count();
    SessionSelectionPart part;
    part.index = _parts.size() + 1;
    part.text = kept;
    part.elapsedMs = std::max<int64_t>(0, elapsed);
    _parts.append(part);
    _lastCommittedText = text;
    _pendingText = text;
    _pendingSince = now;
    notifyPartsChanged();
    trackerSystemLog(QStringLiteral("SessionSelection: COMMITTED part %1 (%2 chars, +%3ms, reason=%4)")
                         .arg(part.index)
                         .arg(characterCount(kept))
                         .arg(part.elapsedMs)
                         .arg(reason));
}

void SessionSelectionTracker::handleMouseUp() { handleSelectionEvent(QStringLiteral("mouse-up")); }

void SessionSelectionTracker::handleSelectionEvent(const QString& reason) {
    if (!_isRunning) return;
    // A burst of events leads to one read, 90 ms after the last.
    if (_mouseUpTask) _mouseUpTask->cancel();
    SleepCanceller settle;
    _mouseUpTask = settle;
    settleThenCapture(reason, settle);
}

QCoro::Task<void> SessionSelectionTracker::settleThenCapture(QString reason, SleepCanceller cancel) {
    QPointer<SessionSelectionTracker> self(this);
    try {
        if (co_await clock().sleepFor(std::chrono::milliseconds(mouseUpSettleMs), cancel) == SleepOutcome::Cancelled)
            co_return;
    } catch (const ClockGone&) {
        co_return;
    }
    if (!self || !self->_isRunning || cancel.isCancelled()) co_return;
    co_await self->captureAndMaybeCommit(reason, TextSelectionManager::peekDeadline);
}

void SessionSelectionTracker::installMouseUpMonitor() {
    removeMouseUpMonitor();
    // Without permission to watch input the monitor is simply missing; the poll still runs.
    _mouseUpMonitor = _eventTap.addGlobalMonitor(os::eventMaskOf(os::InputEventType::leftMouseUp), [this](const os::InputEvent&) {
        QMetaObject::invokeMethod(this, [this] { handleMouseUp(); }, Qt::QueuedConnection);
    });
}

void SessionSelectionTracker::removeMouseUpMonitor() { _mouseUpMonitor.reset(); }

void SessionSelectionTracker::installKeyboardSelectionMonitor() {
    removeKeyboardSelectionMonitor();
    _keyMonitor = _eventTap.addGlobalMonitor(os::eventMaskOf(os::InputEventType::keyDown), [this](const os::InputEvent& event) {
        if (!trackerChangesSelection(event)) return;
        QMetaObject::invokeMethod(this, [this] { handleSelectionEvent(QStringLiteral("key-select")); }, Qt::QueuedConnection);
    });
}

void SessionSelectionTracker::removeKeyboardSelectionMonitor() { _keyMonitor.reset(); }

QCoro::Task<QList<SessionSelectionPart>> SessionSelectionTracker::stopAsync(bool lastRead) {
    // A selection the poll saw but had not yet held long enough.
    if (_pendingText && !_pendingText->isEmpty()) commitIfNeeded(*_pendingText, trackerUptime(), QStringLiteral("flush"));
    // One last read, even when tracking already ended; tracking ends first, so that no poll
    // answers after it.
    stopTracking(false);
    if (lastRead) {
        QPointer<SessionSelectionTracker> self(this);
        co_await captureAndMaybeCommit(QStringLiteral("stop"), TextSelectionManager::lastPeekDeadline);
        if (!self) co_return QList<SessionSelectionPart>();
    }
    trackerSystemLog(QStringLiteral("SessionSelection: stopped with %1 part(s)").arg(_parts.size()));
    for (const SessionSelectionPart& part : _parts) {
        trackerSystemLog(QStringLiteral("SessionSelection: part %1 (%2 chars, +%3ms)")
                             .arg(part.index)
                             .arg(characterCount(part.text))
                             .arg(part.elapsedMs));
    }
    // A copy: the parts stay in the tracker (the task would move a member it is handed).
    QList<SessionSelectionPart> parts = _parts;
    co_return parts;
}

void SessionSelectionTracker::cancel() {
    stopTracking(true);
    _parts.clear();
    _lastCommittedText.reset();
    notifyPartsChanged();
    trackerSystemLog(QStringLiteral("SessionSelection: cancelled"));
}

void SessionSelectionTracker::stopTracking(bool discard) {
    _isRunning = false;
    if (_pollTask) _pollTask->cancel();
    _pollTask.reset();
    if (_mouseUpTask) _mouseUpTask->cancel();
    _mouseUpTask.reset();
    removeMouseUpMonitor();
    removeKeyboardSelectionMonitor();
    _pendingText.reset();
    _pendingSince = std::chrono::nanoseconds(0);
    if (discard) _lastCommittedText.reset();
}

}  // namespace tamvo

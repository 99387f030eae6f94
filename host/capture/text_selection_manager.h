#pragma once

#include "accessibility_probes.h"

#include "clock/clock.h"
#include "os/pasteboard.h"
#include "os/workspace.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace tamvo::os {
class Accessibility;
class AccessibilityWorker;
class EventTap;
class Screens;
}  // namespace tamvo::os

namespace tamvo {

// Why a selection could not be read or replaced; the description reaches the user.
class SelectionError : public std::exception {
public:
    enum class Code {
        accessibilityNotGranted,
        noSelection,
        noFrontmostApp,
        unsupportedApp,
        readFailed,
        replacementFailed,
        clipboardUnavailable,
        selectionChanged,
    };

    explicit SelectionError(Code code);
    Code code() const { return _code; }
    QString description() const { return description(_code); }
    static QString description(Code code);
    const char* what() const noexcept override { return _what.constData(); }
    bool operator==(const SelectionError& other) const { return _code == other._code; }

private:
    Code _code;
    QByteArray _what;
};

// The calling task was cancelled (its canceller fired, or the caller withdrew an insertion).
class SelectionCancelled : public std::exception {
public:
    const char* what() const noexcept override;
};

// The one component through which the native host looks at and puts text into other
// applications: which foreign application was last in front, the source application that
// receives synthetic copy and paste keys, reading the selection (a quiet accessibility peek, the
// strict read of the front application, and the rewrite read that falls back to copying through
// the clipboard with a marker), inserting text at the cursor with a readback confirmation, and
// replacing a selection. Every clipboard route puts the user's clipboard back. No selected or
// inserted text is ever logged, only lengths. Main thread only; every accessibility read and write
// runs on the accessibility worker, and is waited for at most a deadline.
class TextSelectionManager : public QObject {
    Q_OBJECT
public:
    enum class InsertDelivery {
        // Pasted, and the focused field was seen to hold the text.
        pasted,
        // The paste was sent to an application whose field accessibility does not show (a
        // terminal, a toolkit without accessibility); the text stays on the clipboard.
        pastedUnconfirmed,
        // Not confirmed; except for blank text and a withdrawn insertion, the text is on the clipboard.
        copiedToClipboard,
    };

    // A copy of the clipboard, item by item and type by type. Items a password manager marked
    // secret are left out, so that a restore never republishes them.
    struct PasteboardSnapshot {
        QList<os::PasteboardItem> items;

        // What the clipboard holds, read within `deadline`; nothing when its holder did not
        // answer in time (a restore then leaves the clipboard empty).
        static QCoro::Task<PasteboardSnapshot> capture(os::Pasteboard& pasteboard, Millis deadline);
        // Clears the clipboard, then writes the items back in one step (none: it stays empty).
        void restore(os::Pasteboard& pasteboard) const;
        static bool isSecret(const os::PasteboardItem& item);
    };

    // Waits of the clipboard routes, in milliseconds.
    static constexpr int activationSettledMs = 120;
    // How long an accepted activation is waited for until the application has the keyboard, and
    // how often that is looked at.
    static constexpr int activationBoundMs = 3000;
    static constexpr int activationCheckMs = 20;
    static constexpr int activationRefusedMs = 180;
    static constexpr int copyAfterActivationMs = 90;
    static constexpr int copyWithoutActivationMs = 50;
    static constexpr int copyCheckIntervalMs = 40;
    static constexpr int copyChecks = 12;
    static constexpr int pasteBeforeActivationMs = 60;
    static constexpr int pasteAfterActivationMs = 80;
    static constexpr int pasteReadMs = 280;
    // After a paste, the field is read back again this often (a second in all) before the paste
    // counts as lost: a busy application shows it late, and each read is a call into its process.
    static constexpr int readbackIntervalMs = 40;
    static constexpr int readbackChecks = 25;
    // How long the accessibility reads may take. A take's insertion waits for the field around the
    // cursor only briefly before pasting without it; each read back after the paste, and the reads
    // of a rewrite, wait longer. A peek walks for at most its budget, and its answer is awaited a
    // little longer than that.
    static constexpr Millis insertionContextDeadline{80};
    static constexpr Millis readbackDeadline{300};
    static constexpr Millis selectionReadDeadline{2000};
    static constexpr Millis selectionBoundsDeadline{150};
    // How long the application that holds the clipboard or the primary selection may take to
    // answer: the user's clipboard before a paste and a selection read for a rewrite, and each
    // look whether a copy or a Delete arrived.
    static constexpr Millis clipboardReadDeadline{500};
    static constexpr Millis clipboardCheckDeadline{200};
    // Every call of a write ends by its own time-out well before this.
    static constexpr Millis replacementDeadline{10000};
    static constexpr Millis peekBudget{150};
    static constexpr Millis peekDeadline{600};
    // A take that ends looks once more, for no longer than this.
    static constexpr Millis lastPeekDeadline{80};
    // The system's virtual key codes of C and V; sent with Command they copy and paste.
    static constexpr quint16 copyKeyCode = 8;
    static constexpr quint16 pasteKeyCode = 9;
    // The virtual key code of Insert (where the help key sits), which the xterm family pastes
    // the primary selection with, together with Shift.
    static constexpr quint16 insertKeyCode = 114;
    // The virtual key code of Space, typed before a paste into a field whose text nothing shows.
    static constexpr quint16 spaceKeyCode = 49;
    static inline const QString markerPrefix = QStringLiteral("nq.sel.");
    // What the user is told after an unconfirmed paste.
    static inline const QString unconfirmedPasteNote =
        QStringLiteral("Pasted — this app doesn't show its text, so it is also on the clipboard.");
    // The virtual key code of the forward Delete key, which removes a selection in every toolkit.
    static constexpr quint16 forwardDeleteKeyCode = 117;

    using Predicate = std::function<bool()>;
    static Predicate always();

    TextSelectionManager(os::AccessibilityWorker& accessibility, os::Pasteboard& pasteboard, os::Workspace& workspace,
                         os::EventTap& eventTap, os::Screens& screens, QObject* parent = nullptr);
    ~TextSelectionManager() override;

    // The source application: the process that receives the synthetic keys, and its identifier,
    // which decides whether a replacement goes through the clipboard. The voice engines and the
    // rewrite set both when a session begins.
    std::optional<qint64> sourceAppPID;
    std::optional<QString> sourceBundleID;
    // Makes `application` the source, down to its window where the workspace names one.
    void setSource(const os::RunningApplication& application);
    // The source as an application: its window too, where setSource named one for the process
    // that is still the source.
    std::optional<os::RunningApplication> sourceApplication() const;
    // `application` is the source: its process, and its window where both name one.
    bool isSource(const os::RunningApplication& application) const;

    // Remembers the foreign application in front now and every one that comes to front later.
    // Idempotent.
    void startTrackingFrontApp();
    void rememberForeignApp(const os::RunningApplication& application);
    const std::optional<os::RunningApplication>& lastForeignApp() const { return _lastForeignApp; }
    bool isThisApplication(const os::RunningApplication& application) const;
    // The application a rewrite acts on: the foreign one in front, else the last foreign one
    // still running, else whatever is in front.
    std::optional<os::RunningApplication> targetAppForRewrite();

    // Whether the source application's selection is replaced by pasting rather than by an
    // accessibility write.
    bool prefersClipboardPath() const;
    // The identifiers compared exactly, and the substrings looked for in the lower-cased one.
    static const QStringList& clipboardPreferredBundleIDs();
    static const QStringList& clipboardPreferredLinuxIDs();
    static const QStringList& clipboardPreferredSubstrings();

    // Sends `keyCode` with Command to the source application (to whatever has the keyboard focus
    // when there is none). Throws SelectionError.
    void postCommandKey(quint16 keyCode);

    // A quiet accessibility look at the selection under the pointer, in the focus or in the
    // application in front (the last foreign one while we are in front), in the background lane.
    // Never touches the clipboard, the focus or the source fields. Nothing when the look found
    // nothing or did not end in time.
    QCoro::Task<std::optional<QString>> peekSelectedText(Millis deadline = peekDeadline);
    // The selected text of the application in front, untrimmed; makes it the source. Throws
    // SelectionError (readFailed when the application does not answer in time).
    QCoro::Task<QString> readSelectedText();
    // The selection of `target` for a rewrite: the accessibility read when the target is in
    // front; where that finds nothing, the primary selection when the target owns it; else the
    // clipboard copy, but never in a terminal, where the copy key would interrupt the program.
    // Throws SelectionError or SelectionCancelled.
    QCoro::Task<QString> readForRewrite(os::RunningApplication target, SleepCanceller cancel = {});
    // Copies the target's selection through the clipboard with a unique marker; the user's
    // clipboard and the source fields are put back on every way out. Throws SelectionError or
    // SelectionCancelled.
    QCoro::Task<QString> readSelectedTextViaClipboard(os::RunningApplication target, bool activateTarget,
                                                      SleepCanceller cancel = {});
    // The primary selection when `target` owns it and it holds text; not answered when its owner
    // did not answer within `deadline`.
    QCoro::Task<os::PasteboardTextRead> primarySelectionOf(os::RunningApplication target, Millis deadline);
    // The focused element's rectangle in screen coordinates (y up); nothing when it is not known
    // within a moment.
    QCoro::Task<std::optional<QRectF>> selectionScreenBounds();

    // Pastes `text` (trimmed) into the source application and confirms it by reading the focused
    // field back; anything else leaves the text on the clipboard. Never throws.
    QCoro::Task<InsertDelivery> insertTextAtCursorPreferringSource(QString text, Predicate shouldInsert = always(),
                                                                  SleepCanceller cancel = {});
    // An editable text field of this application that has the keyboard now (one of our windows is
    // active and its focus takes text), or null.
    QObject* focusedOwnField() const;
    // Puts `text` (trimmed, spaced to fit its neighbours) into `field`, a field of this
    // application, as typed text: nothing is activated, and the clipboard is used only when the
    // field is gone or does not show the text afterwards. A withdrawn insertion does nothing.
    InsertDelivery insertIntoOwnField(QObject* field, const QString& text, const Predicate& shouldInsert = always());
    // How a replacement ended.
    enum class ReplaceDelivery {
        // The field was seen to hold the new text (an accessibility write that shows, or a paste
        // read back).
        replaced,
        // Pasted where nothing shows the field's text; the text stays on the clipboard.
        pastedUnconfirmed,
    };
    // Replaces the source application's selection with `text` as given, through accessibility when
    // the application allows it and the write shows, else by pasting. `replacing` is the text the
    // selection held when it was read: in a field that accessibility does not show, whose own
    // paste may go in beside the selection (Tk, the Athena widgets), the selection is removed
    // first, but only while the application still holds exactly that as its selection. Throws
    // SelectionError or SelectionCancelled.
    QCoro::Task<ReplaceDelivery> replaceSelection(QString text, SleepCanceller cancel = {},
                                                  std::optional<QString> replacing = std::nullopt);
    // Pastes `text` into the source application through the clipboard and puts the user's
    // clipboard back unless someone else wrote to it meanwhile. Throws SelectionError or
    // SelectionCancelled.
    QCoro::Task<void> replaceUsingClipboard(QString text, Predicate shouldInsert = always(), SleepCanceller cancel = {});
    // Makes `text` the clipboard's only content.
    void putPlainTextOnClipboard(const QString& text);

    // `text` as it is inserted between `before` (the field's text up to the cursor) and `after`
    // (its text from the end of the selection): a separating space where a word would otherwise
    // touch a word, none after an opening bracket or quote and none before closing punctuation.
    static QString spacedForInsertion(const QString& text, const QString& before, const QString& after);
    // Whether `text`, pasted into a field of `applicationIdentifier` whose text accessibility does
    // not show (Tk, the Athena widgets, toolkits without accessibility), goes after a space: it
    // most likely follows words already there. Not in a terminal, where a leading blank changes
    // the command, nor before closing punctuation.
    static bool spaceFirstWhereUnseen(const QString& text, const QString& applicationIdentifier);
    // `replacement` with the leading and trailing blanks of `source` around it, so that a rewrite
    // keeps the spacing of the selection it replaces.
    static QString keepingBlanksOf(const QString& source, const QString& replacement);

    // When the last paste keystroke went out (the continuous clock), for the timing log.
    std::optional<std::chrono::nanoseconds> lastPasteSentAt() const { return _lastPasteSentAt; }

private:
    struct PasteOptions {
        // Brings the source application to the front first (with the settling waits).
        bool activate = true;
        // Puts the user's clipboard back once the application has read it; otherwise the caller
        // decides, and `restorer` holds what to put back.
        bool restoreAfterPaste = true;
        // Types a space just before the paste key.
        bool spaceFirst = false;
    };
    // What a paste without its own restore leaves to the caller: the user's clipboard and the
    // change count of the paste's own write.
    struct PendingRestore {
        PasteboardSnapshot snapshot;
        qint64 written = 0;
    };
    QCoro::Task<PendingRestore> pasteThroughClipboard(QString text, Predicate shouldInsert, SleepCanceller cancel,
                                                      PasteOptions options);
    // Sends `keyCode` with exactly `flags` to the source application (to whatever has the keyboard
    // focus when there is none). Throws SelectionError.
    void postKey(quint16 keyCode, quint64 flags);
    QCoro::Task<void> activateSourceApp(SleepCanceller cancel);
    // Whether an accessibility write replaced the source's selection. Throws SelectionError when
    // the application did not answer in time (the write may still land: nothing is pasted over it).
    QCoro::Task<bool> replaceSelectedTextViaAX(QString text);
    // Removes the selection of `application`, a field that accessibility does not show, before a
    // paste that would otherwise go in beside it: only while its primary selection is still
    // `replacing`, and confirmed by that selection going away. Nothing is done where the selection
    // was not read from the primary selection. Throws SelectionError or SelectionCancelled.
    QCoro::Task<void> removeUnseenSelection(os::RunningApplication application, QString replacing, SleepCanceller cancel);
    // Whether the primary selection of `application` still holds `text`; nothing when its owner did
    // not answer in time.
    QCoro::Task<std::optional<bool>> primaryStillHolds(os::RunningApplication application, QString text);
    // Sleeps for `ms`; throws SelectionCancelled when `cancel` fires first.
    static QCoro::Task<void> wait(int ms, SleepCanceller cancel);

    os::AccessibilityWorker& _accessibility;
    os::Pasteboard& _pasteboard;
    os::Workspace& _workspace;
    os::EventTap& _eventTap;
    os::Screens& _screens;
    std::optional<os::RunningApplication> _lastForeignApp;
    // What setSource was last given; its window counts while its process is still the source.
    std::optional<os::RunningApplication> _sourceApplication;
    std::optional<std::chrono::nanoseconds> _lastPasteSentAt;
    // The application whose selection the last rewrite read came from its primary selection.
    std::optional<os::RunningApplication> _readFromPrimaryOf;
    bool _tracking = false;
};

}  // namespace tamvo

#include "text_selection_manager.h"

#include "capture_system_log.h"

#include "os/accessibility.h"
#include "os/accessibility_worker.h"
#include "os/event_tap.h"
#include "os/screens.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace tamvo {

namespace {

void selectionSystemLog(const QString& text) { qCInfo(lcCapture).noquote() << text; }

std::optional<QString> bundleOf(const os::RunningApplication& application) {
    if (application.bundleIdentifier.isEmpty()) return std::nullopt;
    return application.bundleIdentifier;
}

// The reads below run on the accessibility worker, each inside one piece of work.

// The focused element of an application's accessibility element, when it can be read.
std::optional<os::AxElement> focusedElementIn(os::Accessibility& ax, os::AxElement application) {
    if (application == 0) return std::nullopt;
    const auto focused = ax.attribute(application, ax::focusedUIElement).as<os::AxElement>();
    if (!focused || *focused == 0) return std::nullopt;
    return focused;
}

// The focused element of the process `pid`, when it can be read.
std::optional<os::AxElement> focusedElementOf(os::Accessibility& ax, qint64 pid) {
    return focusedElementIn(ax, ax.applicationElement(pid));
}

// The text `value` of the field `focused` up to the cursor and from the end of its selection,
// when accessibility shows both.
std::optional<std::pair<QString, QString>> textAroundCursor(os::Accessibility& ax, os::AxElement focused,
                                                            const std::optional<QString>& value) {
    if (!value) return std::nullopt;
    const auto range = ax.attribute(focused, ax::selectedTextRange).as<os::AxRange>();
    if (!range || range->location < 0 || range->length < 0 || range->location > value->size()) return std::nullopt;
    const qsizetype end = std::min<qsizetype>(value->size(), range->location + range->length);
    return std::make_pair(value->left(range->location), value->mid(end));
}

bool axWriteLooksApplied(const AccessibilityProbes& probes, os::AxElement element, const QString& newText) {
    const QString selected = probes.axString(element, ax::selectedText).value_or(QString());
    if (!selected.isEmpty()) return selected == newText;
    const auto value = probes.axString(element, ax::value);
    if (!value) return false;
    return value->contains(newText) || *value == newText;
}

// Puts the source fields back, and the clipboard snapshot when one was taken, however the copy
// route ends: with a result, an error, a cancelled wait or a clock that went away. Nothing is
// touched once the manager itself is gone.
class SelectionCopyRestorer {
public:
    SelectionCopyRestorer(TextSelectionManager& manager, os::Pasteboard& pasteboard)
        : _manager(&manager), _pasteboard(pasteboard), _pid(manager.sourceAppPID), _bundle(manager.sourceBundleID) {}
    SelectionCopyRestorer(const SelectionCopyRestorer&) = delete;
    SelectionCopyRestorer& operator=(const SelectionCopyRestorer&) = delete;
    ~SelectionCopyRestorer() {
        if (!_manager) return;
        if (_snapshot) _snapshot->restore(_pasteboard);
        _manager->sourceAppPID = _pid;
        _manager->sourceBundleID = _bundle;
    }
    void keep(TextSelectionManager::PasteboardSnapshot snapshot) { _snapshot = std::move(snapshot); }

private:
    QPointer<TextSelectionManager> _manager;
    os::Pasteboard& _pasteboard;
    std::optional<qint64> _pid;
    std::optional<QString> _bundle;
    std::optional<TextSelectionManager::PasteboardSnapshot> _snapshot;
};

// Puts the clipboard snapshot back after a paste, but only while the clipboard still holds what
// the paste wrote: a copy the user (or anyone) made meanwhile stays.
class SelectionPasteRestorer {
public:
    SelectionPasteRestorer(TextSelectionManager& manager, os::Pasteboard& pasteboard,
                           TextSelectionManager::PasteboardSnapshot snapshot, qint64 writtenChangeCount)
        : _manager(&manager), _pasteboard(pasteboard), _snapshot(std::move(snapshot)), _written(writtenChangeCount) {}
    SelectionPasteRestorer(const SelectionPasteRestorer&) = delete;
    SelectionPasteRestorer& operator=(const SelectionPasteRestorer&) = delete;
    ~SelectionPasteRestorer() {
        if (!_manager || _dismissed) return;
        if (_pasteboard.changeCount() == _written) _snapshot.restore(_pasteboard);
    }
    // The caller takes over: nothing is put back here.
    void dismiss() { _dismissed = true; }

private:
    QPointer<TextSelectionManager> _manager;
    os::Pasteboard& _pasteboard;
    TextSelectionManager::PasteboardSnapshot _snapshot;
    qint64 _written;
    bool _dismissed = false;
};

}  // namespace

// ---- errors ----

SelectionError::SelectionError(Code code) : _code(code), _what(description(code).toUtf8()) {}

QString SelectionError::description(Code code) {
    switch (code) {
    case Code::accessibilityNotGranted: {
        QString name = QGuiApplication::applicationDisplayName();
        if (name.isEmpty()) name = QStringLiteral("Tamvo Assistant");
        return QStringLiteral("Accessibility access is required. Turn on assistive technologies in your desktop's "
                              "accessibility settings (in an X11 session) so that ") +
               name + QStringLiteral(" can read and change text in other apps.");
    }
    case Code::noSelection: return QStringLiteral("No text is selected. Select some text in another app and try again.");
    case Code::noFrontmostApp: return QStringLiteral("No other app is currently focused.");
    case Code::unsupportedApp: return QStringLiteral("This app doesn't expose its text selection via Accessibility.");
    case Code::readFailed: return QStringLiteral("Couldn't read the selected text.");
    case Code::replacementFailed:
        return QStringLiteral("Couldn't replace the selected text. Click back into the field, re-select the text, and "
                              "try Replace again.");
    case Code::clipboardUnavailable: return QStringLiteral("Couldn't access the clipboard.");
    case Code::selectionChanged:
        return QStringLiteral("The text you chose is no longer selected. Select it again, then press Replace.");
    }
    return {};
}

const char* SelectionCancelled::what() const noexcept { return "The operation was cancelled."; }

// ---- clipboard snapshot ----

bool TextSelectionManager::PasteboardSnapshot::isSecret(const os::PasteboardItem& item) {
    for (const os::PasteboardEntry& entry : item.entries) {
        if (entry.type == os::Pasteboard::passwordManagerHintType && entry.data.trimmed() == QByteArrayLiteral("secret"))
            return true;
    }
    return false;
}

QCoro::Task<TextSelectionManager::PasteboardSnapshot> TextSelectionManager::PasteboardSnapshot::capture(
    os::Pasteboard& pasteboard, Millis deadline) {
    PasteboardSnapshot snapshot;
    const std::optional<QList<os::PasteboardItem>> items = co_await pasteboard.readItems(deadline);
    // What an application that does not answer holds cannot be put back; nothing else waits for it.
    if (!items) selectionSystemLog(QStringLiteral("TextSelection: the clipboard's holder did not answer in time; it is not put back"));
    for (const os::PasteboardItem& item : items.value_or(QList<os::PasteboardItem>{})) {
        if (!isSecret(item)) snapshot.items.append(item);
    }
    co_return snapshot;
}

void TextSelectionManager::PasteboardSnapshot::restore(os::Pasteboard& pasteboard) const {
    pasteboard.clearContents();
    if (!items.isEmpty() && !pasteboard.writeItems(items)) selectionSystemLog(QStringLiteral("TextSelection: clipboard restore refused"));
}

// ---- the manager ----

TextSelectionManager::Predicate TextSelectionManager::always() {
    return [] { return true; };
}

TextSelectionManager::TextSelectionManager(os::AccessibilityWorker& accessibility, os::Pasteboard& pasteboard,
                                           os::Workspace& workspace, os::EventTap& eventTap, os::Screens& screens,
                                           QObject* parent)
    : QObject(parent),
      _accessibility(accessibility),
      _pasteboard(pasteboard),
      _workspace(workspace),
      _eventTap(eventTap),
      _screens(screens) {}

TextSelectionManager::~TextSelectionManager() = default;

void TextSelectionManager::setSource(const os::RunningApplication& application) {
    sourceAppPID = application.pid;
    sourceBundleID = bundleOf(application);
    _sourceApplication = application;
}

std::optional<os::RunningApplication> TextSelectionManager::sourceApplication() const {
    if (!sourceAppPID) return std::nullopt;
    if (_sourceApplication && _sourceApplication->pid == *sourceAppPID) return _sourceApplication;
    return _workspace.runningApplication(*sourceAppPID);
}

bool TextSelectionManager::isSource(const os::RunningApplication& application) const {
    if (!sourceAppPID || application.pid != *sourceAppPID) return false;
    const std::optional<os::RunningApplication> source = sourceApplication();
    return !source || source->window == 0 || application.window == 0 || source->window == application.window;
}

bool TextSelectionManager::isThisApplication(const os::RunningApplication& application) const {
    // Two applications without an identifier count as the same.
    return application.bundleIdentifier == _workspace.currentApplication().bundleIdentifier;
}

void TextSelectionManager::startTrackingFrontApp() {
    if (_tracking) return;
    _tracking = true;
    if (const auto front = _workspace.frontmostApplication()) rememberForeignApp(*front);
    connect(&_workspace, &os::Workspace::applicationActivated, this,
            [this](const os::RunningApplication& application) { rememberForeignApp(application); });
}

void TextSelectionManager::rememberForeignApp(const os::RunningApplication& application) {
    if (isThisApplication(application)) return;
    _lastForeignApp = application;
}

std::optional<os::RunningApplication> TextSelectionManager::targetAppForRewrite() {
    const auto front = _workspace.frontmostApplication();
    if (front && !isThisApplication(*front)) {
        rememberForeignApp(*front);
        return front;
    }
    if (_lastForeignApp && !_workspace.isTerminated(_lastForeignApp->pid)) return _lastForeignApp;
    return front;
}

const QStringList& TextSelectionManager::clipboardPreferredBundleIDs() {
    static const QStringList ids{
        QStringLiteral("com.apple.Safari"),           QStringLiteral("com.apple.SafariTechnologyPreview"),
        QStringLiteral("com.google.Chrome"),          QStringLiteral("com.google.Chrome.canary"),
        QStringLiteral("com.google.Chrome.beta"),     QStringLiteral("com.google.Chrome.dev"),
        QStringLiteral("com.microsoft.edgemac"),      QStringLiteral("com.microsoft.edgemac.beta"),
        QStringLiteral("com.microsoft.edgemac.dev"),  QStringLiteral("org.mozilla.firefox"),
        QStringLiteral("org.mozilla.firefoxdeveloperedition"), QStringLiteral("company.thebrowser.Browser"),
        QStringLiteral("company.thebrowser.dia"),     QStringLiteral("com.brave.Browser"),
        QStringLiteral("com.operasoftware.Opera"),    QStringLiteral("com.vivaldi.Vivaldi"),
        QStringLiteral("com.microsoft.Outlook"),      QStringLiteral("com.microsoft.OutlookForMac"),
        QStringLiteral("com.tinyspeck.slackmacgap"),  QStringLiteral("com.microsoft.teams2"),
        QStringLiteral("com.microsoft.teams"),        QStringLiteral("com.hnc.Discord"),
        QStringLiteral("com.figma.Desktop"),          QStringLiteral("com.notion.id"),
        QStringLiteral("md.obsidian"),                QStringLiteral("com.apple.Notes"),
    };
    return ids;
}

// The Linux window classes of the same browsers and web-based applications, lower-cased, for the
// browsers that the substrings below do not already catch (Edge, Opera, Vivaldi) and for the
// Electron apps of the list (Slack, Discord, Teams, Obsidian, Figma, Notion). Their editors are
// web content whose accessibility writes do not reliably land, so they are pasted into instead.
const QStringList& TextSelectionManager::clipboardPreferredLinuxIDs() {
    static const QStringList ids{
        QStringLiteral("microsoft-edge"),      QStringLiteral("microsoft-edge-beta"), QStringLiteral("microsoft-edge-dev"),
        QStringLiteral("opera"),               QStringLiteral("vivaldi"),             QStringLiteral("vivaldi-stable"),
        QStringLiteral("slack"),               QStringLiteral("discord"),             QStringLiteral("teams-for-linux"),
        QStringLiteral("microsoft teams - preview"), QStringLiteral("obsidian"),      QStringLiteral("figma-linux"),
        QStringLiteral("notion-app"),          QStringLiteral("notion-app-enhanced"),
    };
    return ids;
}

const QStringList& TextSelectionManager::clipboardPreferredSubstrings() {
    static const QStringList parts{QStringLiteral("chrome"), QStringLiteral("chromium"), QStringLiteral("firefox"),
                                   QStringLiteral("safari"), QStringLiteral("edgemac"),  QStringLiteral("brave")};
    return parts;
}

bool TextSelectionManager::prefersClipboardPath() const {
    if (!sourceBundleID) return false;
    if (clipboardPreferredBundleIDs().contains(*sourceBundleID)) return true;
    const QString lower = sourceBundleID->toLower();
    if (clipboardPreferredLinuxIDs().contains(lower)) return true;
    for (const QString& part : clipboardPreferredSubstrings()) {
        if (lower.contains(part)) return true;
    }
    return false;
}

QCoro::Task<void> TextSelectionManager::wait(int ms, SleepCanceller cancel) {
    const SleepOutcome outcome = co_await clock().sleepFor(Millis(ms), cancel);
    if (outcome == SleepOutcome::Cancelled) throw SelectionCancelled();
}

QCoro::Task<void> TextSelectionManager::activateSourceApp(SleepCanceller cancel) {
    QPointer<TextSelectionManager> self(this);
    const std::optional<os::RunningApplication> application =
        sourceAppPID ? sourceApplication() : _workspace.frontmostApplication();
    if (!application || _workspace.isTerminated(application->pid) || isThisApplication(*application)) co_return;
    if (!_workspace.activateApplication(*application, true)) {
        co_await wait(activationRefusedMs, cancel);
        co_return;
    }
    // The keys that follow go wherever the keyboard is. A busy window manager takes longer than
    // any fixed pause: the application is waited for until it has the keyboard, up to a bound.
    const qint64 pid = application->pid;
    for (int waited = 0; waited < activationBoundMs; waited += activationCheckMs) {
        const std::optional<os::RunningApplication> front = _workspace.keyboardFocusApplication();
        if (front && front->pid == pid) break;
        co_await wait(activationCheckMs, cancel);
        if (!self) throw SelectionCancelled();
    }
    co_await wait(activationSettledMs, cancel);
}

void TextSelectionManager::postCommandKey(quint16 keyCode) { postKey(keyCode, os::EventFlags::command); }

void TextSelectionManager::postKey(quint16 keyCode, quint64 flags) {
    if (!_accessibility.isTrusted()) throw SelectionError(SelectionError::Code::accessibilityNotGranted);
    std::optional<qint64> target;
    if (sourceAppPID && *sourceAppPID != 0) target = *sourceAppPID;
    if (const auto error = _eventTap.postKeyStroke(keyCode, flags, target)) {
        selectionSystemLog(QStringLiteral("TextSelection: key %1 not sent (%2)").arg(keyCode).arg(error->description()));
        throw SelectionError(SelectionError::Code::replacementFailed);
    }
}

QCoro::Task<std::optional<QString>> TextSelectionManager::peekSelectedText(Millis deadline) {
    if (!_accessibility.isTrusted()) co_return std::nullopt;
    // What the look needs of this side is asked here, before it goes.
    const qint64 own = _workspace.currentApplication().pid;
    const QPointF pointer = AccessibilityProbes::pointerPosition(_screens);
    std::optional<os::RunningApplication> application = _workspace.frontmostApplication();
    if (!application || isThisApplication(*application)) application = _lastForeignApp;
    if (application && (isThisApplication(*application) || _workspace.isTerminated(application->pid))) application.reset();

    const auto look = [own, pointer, application](os::Accessibility& ax) {
        const AccessibilityProbes probes(ax, std::chrono::steady_clock::now() + peekBudget);
        const os::AxElement systemWide = ax.systemWideElement();
        const auto foreign = [&](os::AxElement element) {
            const auto pid = ax.processId(element);
            return !pid || *pid != own;
        };
        if (const auto pointed = ax.elementAtPosition(systemWide, pointer).as<os::AxElement>();
            pointed && *pointed != 0 && foreign(*pointed)) {
            if (auto text = probes.extractSelectedTextFromElementOrAncestors(*pointed)) return text;
        }
        if (probes.outOfTime()) return std::optional<QString>();
        if (const auto focused = ax.attribute(systemWide, ax::focusedUIElement).as<os::AxElement>();
            focused && *focused != 0 && foreign(*focused)) {
            if (auto text = probes.extractSelectedTextFromElementOrAncestors(*focused)) return text;
        }
        if (!application || probes.outOfTime()) return std::optional<QString>();
        return probes.axSelectedText(*application, pointer);
    };
    const std::optional<std::optional<QString>> seen =
        co_await _accessibility.run<std::optional<QString>>(os::AccessibilityLane::background, deadline, look);
    co_return seen.value_or(std::nullopt);
}

QCoro::Task<QString> TextSelectionManager::readSelectedText() {
    QPointer<TextSelectionManager> self(this);
    if (!_accessibility.isTrusted()) throw SelectionError(SelectionError::Code::accessibilityNotGranted);
    const auto front = _workspace.frontmostApplication();
    if (!front) throw SelectionError(SelectionError::Code::noFrontmostApp);
    setSource(*front);
    struct Read {
        std::optional<QString> text;
        SelectionError::Code error = SelectionError::Code::noSelection;
    };
    const auto readFront = [pid = front->pid](os::Accessibility& ax) {
        const auto focused = focusedElementOf(ax, pid);
        if (!focused) return Read{std::nullopt, SelectionError::Code::readFailed};
        const AccessibilityProbes probes(ax);
        // Only emptiness is tested here: a selection of blanks comes back as it is.
        if (auto selected = probes.axString(*focused, ax::selectedText); selected && !selected->isEmpty())
            return Read{selected, {}};
        if (auto ranged = probes.selectedTextFromRange(*focused)) return Read{ranged, {}};
        return Read{std::nullopt, SelectionError::Code::noSelection};
    };
    const std::optional<Read> read = co_await _accessibility.run<Read>(os::AccessibilityLane::now, selectionReadDeadline, readFront);
    if (!self) throw SelectionCancelled();
    if (!read) throw SelectionError(SelectionError::Code::readFailed);
    if (!read->text) throw SelectionError(read->error);
    co_return *read->text;
}

QCoro::Task<QString> TextSelectionManager::readForRewrite(os::RunningApplication target, SleepCanceller cancel) {
    setSource(target);
    _readFromPrimaryOf.reset();
    if (!isThisApplication(target)) {
        const auto front = _workspace.frontmostApplication();
        if (front && front->pid == target.pid) {
            QPointer<TextSelectionManager> self(this);
            try {
                const QString text = co_await readSelectedText();
                if (self) setSource(target);
                co_return text;
            } catch (const SelectionError& error) {
                if (error.code() != SelectionError::Code::noSelection && error.code() != SelectionError::Code::readFailed)
                    throw;
            }
            setSource(target);
        }
        // What the user selected in any application (a terminal, a toolkit without accessibility)
        // is the primary selection, as long as the target is the one that holds it.
        QPointer<TextSelectionManager> self(this);
        const os::PasteboardTextRead primary = co_await primarySelectionOf(target, clipboardReadDeadline);
        if (!self) throw SelectionCancelled();
        if (primary.text) {
            selectionSystemLog(QStringLiteral("TextSelection: rewrite read the primary selection (%1 chars)").arg(primary.text->size()));
            _readFromPrimaryOf = target;
            co_return *primary.text;
        }
        // The target holds a selection and does not hand it over: a copy key would wait on it too.
        if (!primary.answered) {
            selectionSystemLog(QStringLiteral("TextSelection: the primary selection's owner did not answer in time"));
            throw SelectionError(SelectionError::Code::readFailed);
        }
        // A copy key in a terminal interrupts the program running there.
        if (os::isTerminalApplication(target.bundleIdentifier)) {
            selectionSystemLog(QStringLiteral("TextSelection: no selection in the terminal; no copy key sent"));
            throw SelectionError(SelectionError::Code::noSelection);
        }
    }
    co_return co_await readSelectedTextViaClipboard(std::move(target), true, std::move(cancel));
}

QCoro::Task<os::PasteboardTextRead> TextSelectionManager::primarySelectionOf(os::RunningApplication target, Millis deadline) {
    const std::optional<os::RunningApplication> owner = _workspace.primarySelectionOwner();
    if (!owner || owner->pid != target.pid || owner->pid == 0) co_return os::PasteboardTextRead{true, std::nullopt};
    os::PasteboardTextRead read = co_await _pasteboard.readPrimarySelection(deadline);
    if (read.text && read.text->isEmpty()) read.text.reset();
    co_return read;
}

QCoro::Task<QString> TextSelectionManager::readSelectedTextViaClipboard(os::RunningApplication target, bool activateTarget,
                                                                        SleepCanceller cancel) {
    QPointer<TextSelectionManager> self(this);
    // A copy key in a terminal interrupts the program running there.
    if (os::isTerminalApplication(target.bundleIdentifier)) throw SelectionError(SelectionError::Code::noSelection);
    SelectionCopyRestorer restorer(*this, _pasteboard);
    setSource(target);

    if (activateTarget && !isThisApplication(target)) {
        _workspace.activate(target.pid, true);
        co_await wait(copyAfterActivationMs, cancel);
    } else {
        co_await wait(copyWithoutActivationMs, cancel);
    }
    if (!self) throw SelectionCancelled();

    restorer.keep(co_await PasteboardSnapshot::capture(_pasteboard, clipboardReadDeadline));
    if (!self) throw SelectionCancelled();
    const QString marker = markerPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    _pasteboard.clearContents();
    _pasteboard.setString(marker);

    postCommandKey(copyKeyCode);

    for (int check = 0; check < copyChecks; ++check) {
        co_await wait(copyCheckIntervalMs, cancel);
        if (!self) throw SelectionCancelled();
        const os::PasteboardTextRead copied = co_await _pasteboard.readString(clipboardCheckDeadline);
        if (!self) throw SelectionCancelled();
        // The copy comes back exactly as the application put it, blanks included.
        if (copied.text && *copied.text != marker && !copied.text->isEmpty()) co_return *copied.text;
    }
    throw SelectionError(SelectionError::Code::noSelection);
}

QCoro::Task<std::optional<QRectF>> TextSelectionManager::selectionScreenBounds() {
    if (!_accessibility.isTrusted()) co_return std::nullopt;
    const auto front = _workspace.frontmostApplication();
    if (!front) co_return std::nullopt;
    const double height = AccessibilityProbes::flipHeight(_screens);
    const auto frameOfFocus = [pid = front->pid](os::Accessibility& ax) {
        const auto focused = focusedElementOf(ax, pid);
        if (!focused) return std::optional<QRectF>();
        const AccessibilityProbes probes(ax);
        if (auto own = probes.axFrame(*focused)) return own;
        if (const auto window = ax.attribute(*focused, ax::window).as<os::AxElement>(); window && *window != 0)
            return probes.axFrame(*window);
        return std::optional<QRectF>();
    };
    const std::optional<std::optional<QRectF>> frame =
        co_await _accessibility.run<std::optional<QRectF>>(os::AccessibilityLane::now, selectionBoundsDeadline, frameOfFocus);
    if (!frame || !*frame) co_return std::nullopt;
    const QRectF& f = **frame;
    co_return QRectF(f.x(), height - (f.y() + f.height()), f.width(), f.height());
}

void TextSelectionManager::putPlainTextOnClipboard(const QString& text) {
    _pasteboard.clearContents();
    if (!_pasteboard.setString(text))
        selectionSystemLog(QStringLiteral("TextSelection: clipboard refused %1 chars").arg(text.size()));
}

QCoro::Task<void> TextSelectionManager::replaceUsingClipboard(QString text, Predicate shouldInsert, SleepCanceller cancel) {
    const PasteOptions options;
    co_await pasteThroughClipboard(text, shouldInsert, cancel, options);
}

QCoro::Task<TextSelectionManager::PendingRestore> TextSelectionManager::pasteThroughClipboard(
    QString text, Predicate shouldInsert, SleepCanceller cancel, PasteOptions options) {
    QPointer<TextSelectionManager> self(this);
    // Another application may have taken the clipboard since this process last heard from the
    // window system: the take below must be dated after that.
    co_await _pasteboard.catchUpWithWindowSystem();
    if (!self) throw SelectionCancelled();
    PasteboardSnapshot snapshot = co_await PasteboardSnapshot::capture(_pasteboard, clipboardReadDeadline);
    if (!self) throw SelectionCancelled();
    _pasteboard.clearContents();
    const bool taken = _pasteboard.setString(text);
    const qint64 written = _pasteboard.changeCount();
    // Every way out puts the clipboard back, unless the paste went out and the caller keeps the
    // restore for itself.
    SelectionPasteRestorer restorer(*this, _pasteboard, snapshot, written);
    // A paste key now would paste what another application holds.
    if (!taken) {
        selectionSystemLog(QStringLiteral("TextSelection: the clipboard could not be taken; no paste key sent"));
        throw SelectionError(SelectionError::Code::clipboardUnavailable);
    }

    if (options.activate) {
        co_await wait(pasteBeforeActivationMs, cancel);
        if (!self) throw SelectionCancelled();
        co_await activateSourceApp(cancel);
        if (!self) throw SelectionCancelled();
        co_await wait(pasteAfterActivationMs, cancel);
        if (!self) throw SelectionCancelled();
    }

    const auto front = _workspace.frontmostApplication();
    if (!front || !isSource(*front)) throw SelectionError(SelectionError::Code::noFrontmostApp);
    if (cancel.isCancelled()) throw SelectionCancelled();
    if (shouldInsert && !shouldInsert()) throw SelectionCancelled();

    // The xterm family and the Athena editors paste the primary selection: it is ours before any
    // key goes out, or nothing is sent.
    const bool primary = sourceBundleID && os::pastesPrimarySelection(*sourceBundleID);
    if (primary) {
        if (!_accessibility.isTrusted()) throw SelectionError(SelectionError::Code::accessibilityNotGranted);
        if (!_pasteboard.setPrimarySelectionString(text)) {
            selectionSystemLog(QStringLiteral("TextSelection: primary selection refused %1 chars; no paste key sent").arg(text.size()));
            throw SelectionError(SelectionError::Code::clipboardUnavailable);
        }
    }
    if (options.spaceFirst) postKey(spaceKeyCode, 0);
    if (primary) postKey(insertKeyCode, os::EventFlags::shift);
    else postCommandKey(pasteKeyCode);
    _lastPasteSentAt = clock().monotonic();
    if (!options.restoreAfterPaste) {
        restorer.dismiss();
        // Nothing is put back here: the caller restores once the paste shows, or leaves the text.
        co_return PendingRestore{std::move(snapshot), written};
    }
    // The application reads the clipboard before it is put back.
    co_await wait(pasteReadMs, cancel);
    co_return PendingRestore{};
}

namespace {

bool opensText(QChar c) {
    static const QString openers = QStringLiteral("([{<\"'“‘«„¿¡/#@$-–—\u00A0");
    return openers.contains(c);
}

bool closesText(QChar c) {
    static const QString closers = QStringLiteral(".,;:!?)]}>\"'”’»…%/-–—\u00A0");
    return closers.contains(c);
}

}  // namespace

QString TextSelectionManager::spacedForInsertion(const QString& text, const QString& before, const QString& after) {
    if (text.isEmpty()) return text;
    QString spaced = text;
    const QChar first = text.front();
    const QChar last = text.back();
    if (!before.isEmpty()) {
        const QChar left = before.back();
        if (!left.isSpace() && !first.isSpace() && !opensText(left) && !closesText(first)) spaced.prepend(u' ');
    }
    if (!after.isEmpty()) {
        const QChar right = after.front();
        if (!right.isSpace() && !last.isSpace() && !closesText(right) && !opensText(last)) spaced.append(u' ');
    }
    return spaced;
}

bool TextSelectionManager::spaceFirstWhereUnseen(const QString& text, const QString& applicationIdentifier) {
    return !text.isEmpty() && !text.front().isSpace() && !closesText(text.front()) &&
           !os::isTerminalApplication(applicationIdentifier);
}

QString TextSelectionManager::keepingBlanksOf(const QString& source, const QString& replacement) {
    qsizetype lead = 0;
    while (lead < source.size() && source.at(lead).isSpace()) ++lead;
    if (lead == source.size()) return replacement;  // nothing but blanks: nothing to keep around
    qsizetype trail = 0;
    while (trail < source.size() && source.at(source.size() - 1 - trail).isSpace()) ++trail;
    return source.left(lead) + replacement.trimmed() + source.right(trail);
}

QCoro::Task<TextSelectionManager::InsertDelivery> TextSelectionManager::insertTextAtCursorPreferringSource(
    QString text, Predicate shouldInsert, SleepCanceller cancel) {
    QPointer<TextSelectionManager> self(this);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) co_return InsertDelivery::copiedToClipboard;

    if (!_accessibility.isTrusted()) {
        putPlainTextOnClipboard(trimmed);
        selectionSystemLog(QStringLiteral("TextSelection: voice insert → clipboard (no Accessibility)"));
        co_return InsertDelivery::copiedToClipboard;
    }

    const std::optional<os::RunningApplication> application = sourceApplication();
    if (!application || _workspace.isTerminated(application->pid) || isThisApplication(*application)) {
        putPlainTextOnClipboard(trimmed);
        co_return InsertDelivery::copiedToClipboard;
    }
    const QString name = application->bundleIdentifier.isEmpty() ? QStringLiteral("?") : application->bundleIdentifier;

    QString failure;
    try {
        // An application already in front is pasted into at once; only another one is brought
        // forward first, with the waits that lets the window manager settle.
        const auto frontNow = _workspace.frontmostApplication();
        const bool inFront = frontNow && isSource(*frontNow);
        if (!inFront) {
            co_await activateSourceApp(cancel);
            if (!self) co_return InsertDelivery::copiedToClipboard;
            const auto front = _workspace.frontmostApplication();
            if (!front || !isSource(*front)) throw SelectionError(SelectionError::Code::noFrontmostApp);
        }

        // A field that accessibility shows is read before and after, and the text is spaced to
        // fit between its neighbours. One that it does not show still gets the paste. The read is
        // waited for only a moment: an application slow to answer gets the paste without it.
        struct FieldContext {
            os::AxElement shown = 0;
            std::optional<os::AxElement> focused;
            std::optional<QString> before;
            std::optional<std::pair<QString, QString>> around;
        };
        const auto readContext = [pid = application->pid](os::Accessibility& ax) {
            FieldContext read;
            read.shown = ax.applicationElement(pid);
            read.focused = focusedElementIn(ax, read.shown);
            if (read.focused) {
                read.before = AccessibilityProbes(ax).readableValue(*read.focused);
                // Each read is a call into the application: the value is read once, for both.
                read.around = textAroundCursor(ax, *read.focused, read.before);
            }
            return read;
        };
        const std::optional<FieldContext> context =
            co_await _accessibility.run<FieldContext>(os::AccessibilityLane::now, insertionContextDeadline, readContext);
        if (!self) co_return InsertDelivery::copiedToClipboard;
        if (!context) selectionSystemLog(QStringLiteral("TextSelection: %1 did not show its field in time; pasting without it").arg(name));
        const std::optional<os::AxElement> focused = context ? context->focused : std::nullopt;
        const std::optional<QString> before = context ? context->before : std::nullopt;
        const std::optional<std::pair<QString, QString>> around = context ? context->around : std::nullopt;
        const QString insertion = around ? spacedForInsertion(trimmed, around->first, around->second) : trimmed;

        // Brought forward above already: the paste goes out at once.
        PasteOptions options;
        options.activate = false;
        options.restoreAfterPaste = false;
        // An application that accessibility does not show at all (or not in time) gets its space
        // typed: the clipboard keeps the words alone.
        options.spaceFirst = (!context || context->shown == 0) && spaceFirstWhereUnseen(trimmed, application->bundleIdentifier);
        PendingRestore pending = co_await pasteThroughClipboard(insertion, shouldInsert, cancel, options);
        if (!self) co_return InsertDelivery::copiedToClipboard;

        // Nothing to read back: the paste stands unconfirmed and the text stays on the clipboard,
        // where the user can paste it again.
        const auto unconfirmed = [&] {
            selectionSystemLog(QStringLiteral("TextSelection: voice insert → sent to %1 unconfirmed, kept on the clipboard").arg(name));
            return InsertDelivery::pastedUnconfirmed;
        };
        if (context && !focused) co_return unconfirmed();
        // The application fetches the clipboard from this process while it takes the paste: no
        // call into it (each one waits for its answer) may go out before it had the time to.
        co_await wait(pasteReadMs, cancel);
        if (!self) co_return InsertDelivery::copiedToClipboard;

        // The field is read in its own process; a busy one shows the paste a little later. The
        // focus is asked again too: an element handed out earlier may no longer be the one that
        // takes the keys.
        struct Readback {
            bool landed = false;
            bool readable = false;
        };
        bool readable = before.has_value();
        const auto readBack = [pid = application->pid, focused, before, trimmed](os::Accessibility& ax) {
            const AccessibilityProbes probes(ax);
            Readback seen;
            const auto shows = [&](os::AxElement element) {
                const std::optional<QString> after = probes.readableValue(element);
                if (after) seen.readable = true;
                return after && !(focused && element == *focused && before && *after == *before) && after->contains(trimmed);
            };
            if (focused && shows(*focused)) {
                seen.landed = true;
                return seen;
            }
            const std::optional<os::AxElement> now = focusedElementOf(ax, pid);
            seen.landed = now && (!focused || *now != *focused) && shows(*now);
            return seen;
        };
        for (int check = 0;; ++check) {
            const std::optional<Readback> seen =
                co_await _accessibility.run<Readback>(os::AccessibilityLane::now, readbackDeadline, readBack);
            if (!self) co_return InsertDelivery::copiedToClipboard;
            readable = readable || (seen && seen->readable);
            if (seen && seen->landed) break;
            if (check == readbackChecks) {
                // A field that never showed its text cannot tell; one that did and stayed the
                // same did not take the paste.
                if (!readable) co_return unconfirmed();
                throw SelectionError(SelectionError::Code::replacementFailed);
            }
            co_await wait(readbackIntervalMs, cancel);
            if (!self) co_return InsertDelivery::copiedToClipboard;
        }
        // The application has taken the text: the user's clipboard goes back, unless someone
        // copied meanwhile.
        if (_pasteboard.changeCount() == pending.written) pending.snapshot.restore(_pasteboard);
        selectionSystemLog(QStringLiteral("TextSelection: voice insert → pasted into %1").arg(name));
        co_return InsertDelivery::pasted;
    } catch (const SelectionError& error) {
        failure = error.description();
    } catch (const SelectionCancelled& cancelled) {
        failure = QString::fromUtf8(cancelled.what());
    }

    if (!self) co_return InsertDelivery::copiedToClipboard;
    // A withdrawn insertion leaves the user's clipboard alone.
    if (!shouldInsert || shouldInsert()) {
        putPlainTextOnClipboard(trimmed);
        selectionSystemLog(QStringLiteral("TextSelection: voice insert → clipboard fallback (%1)").arg(failure));
    }
    co_return InsertDelivery::copiedToClipboard;
}

namespace {

struct OwnFieldText {
    QString text;
    qsizetype cursor = 0;
    qsizetype anchor = 0;
};

std::optional<OwnFieldText> ownFieldText(QObject* field) {
    QInputMethodQueryEvent query(Qt::ImSurroundingText | Qt::ImCursorPosition | Qt::ImAnchorPosition);
    QCoreApplication::sendEvent(field, &query);
    const QVariant text = query.value(Qt::ImSurroundingText);
    if (!text.isValid()) return std::nullopt;
    OwnFieldText result{text.toString(), query.value(Qt::ImCursorPosition).toInt(), query.value(Qt::ImAnchorPosition).toInt()};
    result.cursor = std::clamp<qsizetype>(result.cursor, 0, result.text.size());
    result.anchor = std::clamp<qsizetype>(result.anchor, 0, result.text.size());
    return result;
}

}  // namespace

QObject* TextSelectionManager::focusedOwnField() const {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !QGuiApplication::focusWindow()) return nullptr;
    QObject* focus = QGuiApplication::focusObject();
    if (!focus) return nullptr;
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImReadOnly);
    QCoreApplication::sendEvent(focus, &query);
    if (!query.value(Qt::ImEnabled).toBool() || query.value(Qt::ImReadOnly).toBool()) return nullptr;
    return focus;
}

TextSelectionManager::InsertDelivery TextSelectionManager::insertIntoOwnField(QObject* field, const QString& text,
                                                                            const Predicate& shouldInsert) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || (shouldInsert && !shouldInsert())) return InsertDelivery::copiedToClipboard;
    const std::optional<OwnFieldText> before = field ? ownFieldText(field) : std::nullopt;
    if (before) {
        const qsizetype start = std::min(before->cursor, before->anchor);
        const qsizetype end = std::max(before->cursor, before->anchor);
        QInputMethodEvent commit;
        commit.setCommitString(spacedForInsertion(trimmed, before->text.left(start), before->text.mid(end)));
        QCoreApplication::sendEvent(field, &commit);
        const std::optional<OwnFieldText> after = ownFieldText(field);
        if (after && after->text != before->text && after->text.contains(trimmed)) {
            selectionSystemLog(QStringLiteral("TextSelection: voice insert → typed into this app's field"));
            return InsertDelivery::pasted;
        }
    }
    putPlainTextOnClipboard(trimmed);
    selectionSystemLog(QStringLiteral("TextSelection: voice insert → clipboard fallback (this app's field did not take it)"));
    return InsertDelivery::copiedToClipboard;
}

QCoro::Task<TextSelectionManager::ReplaceDelivery> TextSelectionManager::replaceSelection(QString text, SleepCanceller cancel,
                                                                                        std::optional<QString> replacing) {
    QPointer<TextSelectionManager> self(this);
    if (!_accessibility.isTrusted()) throw SelectionError(SelectionError::Code::accessibilityNotGranted);
    co_await activateSourceApp(cancel);
    if (!self) throw SelectionCancelled();
    if (!prefersClipboardPath()) {
        const bool replaced = co_await replaceSelectedTextViaAX(text);
        if (!self) throw SelectionCancelled();
        if (replaced) co_return ReplaceDelivery::replaced;
    }

    const std::optional<os::RunningApplication> application = sourceApplication();
    // Delete and the paste key go to whatever has the keyboard: never to another application.
    if (application && !isThisApplication(*application)) {
        const std::optional<os::RunningApplication> front = _workspace.keyboardFocusApplication();
        if (!front || !isSource(*front)) throw SelectionError(SelectionError::Code::noFrontmostApp);
    }
    const QString name = application && !application->bundleIdentifier.isEmpty() ? application->bundleIdentifier
                                                                                 : QStringLiteral("?");
    // The field and its text before the paste, to tell afterwards whether it took the rewrite. An
    // application that does not answer in time counts as one that shows nothing.
    struct FieldBefore {
        std::optional<os::AxElement> focused;
        std::optional<QString> before;
    };
    std::optional<FieldBefore> field;
    if (application) {
        field = co_await _accessibility.run<FieldBefore>(
            os::AccessibilityLane::now, readbackDeadline, [pid = application->pid](os::Accessibility& ax) {
                FieldBefore read;
                read.focused = focusedElementOf(ax, pid);
                if (read.focused) read.before = AccessibilityProbes(ax).readableValue(*read.focused);
                return read;
            });
        if (!self) throw SelectionCancelled();
    }
    const std::optional<os::AxElement> focused = field ? field->focused : std::nullopt;
    const std::optional<QString> before = field ? field->before : std::nullopt;
    // Where nothing shows the field, its own paste may go in beside the selection: the selection
    // goes first. A terminal's selection is only on its screen, and Delete would reach its program.
    if (!focused && application && replacing && !os::isTerminalApplication(application->bundleIdentifier)) {
        co_await removeUnseenSelection(*application, *replacing, cancel);
        if (!self) throw SelectionCancelled();
    }

    // Brought forward above already.
    PasteOptions options;
    options.activate = false;
    options.restoreAfterPaste = false;
    PendingRestore pending = co_await pasteThroughClipboard(text, always(), cancel, options);
    if (!self) throw SelectionCancelled();
    // Nothing can tell whether the field took it: the text stays on the clipboard, where the user
    // can paste it again.
    const auto unconfirmed = [&] {
        selectionSystemLog(QStringLiteral("TextSelection: rewrite replace → sent to %1 unconfirmed, kept on the clipboard").arg(name));
        return ReplaceDelivery::pastedUnconfirmed;
    };
    if (!focused) co_return unconfirmed();
    // The application fetches the clipboard from this process while it takes the paste.
    co_await wait(pasteReadMs, cancel);
    if (!self) throw SelectionCancelled();
    const QString shown = text.trimmed();
    const auto readBack = [element = *focused](os::Accessibility& ax) { return AccessibilityProbes(ax).readableValue(element); };
    bool readable = before.has_value();
    for (int check = 0;; ++check) {
        const std::optional<std::optional<QString>> after =
            co_await _accessibility.run<std::optional<QString>>(os::AccessibilityLane::now, readbackDeadline, readBack);
        if (!self) throw SelectionCancelled();
        const std::optional<QString> value = after.value_or(std::nullopt);
        readable = readable || value.has_value();
        if (value && value != before && value->contains(shown)) break;
        if (check == readbackChecks) {
            if (!readable) co_return unconfirmed();
            if (_pasteboard.changeCount() == pending.written) pending.snapshot.restore(_pasteboard);
            throw SelectionError(SelectionError::Code::replacementFailed);
        }
        co_await wait(readbackIntervalMs, cancel);
        if (!self) throw SelectionCancelled();
    }
    if (_pasteboard.changeCount() == pending.written) pending.snapshot.restore(_pasteboard);
    selectionSystemLog(QStringLiteral("TextSelection: rewrite replace → pasted into %1").arg(name));
    co_return ReplaceDelivery::replaced;
}

QCoro::Task<std::optional<bool>> TextSelectionManager::primaryStillHolds(os::RunningApplication application, QString text) {
    const os::PasteboardTextRead held = co_await primarySelectionOf(std::move(application), clipboardCheckDeadline);
    if (!held.answered) co_return std::nullopt;
    co_return held.text && held.text->trimmed() == text.trimmed();
}

QCoro::Task<void> TextSelectionManager::removeUnseenSelection(os::RunningApplication application, QString replacing,
                                                              SleepCanceller cancel) {
    QPointer<TextSelectionManager> self(this);
    // Only a selection read from the primary selection can be seen to be there still.
    if (!_readFromPrimaryOf || _readFromPrimaryOf->pid != application.pid) co_return;
    // Delete with nothing selected would take a character away.
    const std::optional<bool> before = co_await primaryStillHolds(application, replacing);
    if (!self) throw SelectionCancelled();
    if (!before) throw SelectionError(SelectionError::Code::replacementFailed);
    if (!*before) throw SelectionError(SelectionError::Code::selectionChanged);
    postKey(forwardDeleteKeyCode, 0);
    // Until the selection is seen gone the paste would go in beside it.
    for (int check = 0;; ++check) {
        const std::optional<bool> held = co_await primaryStillHolds(application, replacing);
        if (!self) throw SelectionCancelled();
        if (held == false) break;
        if (check == readbackChecks) throw SelectionError(SelectionError::Code::replacementFailed);
        co_await wait(readbackIntervalMs, cancel);
        if (!self) throw SelectionCancelled();
    }
    selectionSystemLog(QStringLiteral("TextSelection: rewrite replace removed the selection of %1 first")
                           .arg(application.bundleIdentifier.isEmpty() ? QStringLiteral("?") : application.bundleIdentifier));
}

QCoro::Task<bool> TextSelectionManager::replaceSelectedTextViaAX(QString text) {
    std::optional<os::RunningApplication> application;
    if (sourceAppPID && !_workspace.isTerminated(*sourceAppPID)) application = _workspace.runningApplication(*sourceAppPID);
    if (!application) application = _workspace.frontmostApplication();
    if (!application) throw SelectionError(SelectionError::Code::noFrontmostApp);

    const auto write = [pid = application->pid, text](os::Accessibility& ax) {
        const auto focused = focusedElementOf(ax, pid);
        if (!focused) return false;
        const AccessibilityProbes probes(ax);
        if (probes.isWebLike(*focused)) return false;
        if (!ax.setAttribute(*focused, ax::selectedText, text) && axWriteLooksApplied(probes, *focused, text)) return true;
        // The write was refused or does not show. When the whole value is selected, the value
        // itself is replaced instead.
        const auto value = probes.axString(*focused, ax::value);
        const auto selected = probes.axString(*focused, ax::selectedText);
        if (!value || !selected || selected->isEmpty() || *value != *selected) return false;
        return !ax.setAttribute(*focused, ax::value, text);
    };
    const std::optional<bool> replaced = co_await _accessibility.run<bool>(os::AccessibilityLane::now, replacementDeadline, write);
    // A write that may still land is never followed by a paste over it: the user is told instead.
    if (!replaced) throw SelectionError(SelectionError::Code::replacementFailed);
    co_return *replaced;
}

}  // namespace tamvo

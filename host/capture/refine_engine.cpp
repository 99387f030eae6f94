#include "refine_engine.h"

#include "capture_log.h"
#include "panel_hosts.h"
#include "product_bridge.h"
#include "session_selection_tracker.h"
#include "text_selection_manager.h"

#include <QPointer>

#include <exception>

namespace tamvo {

using uiengine::EncodableList;
using uiengine::EncodableMap;

namespace {

struct RewriteActionText {
    RewriteAction action;
    const char* rawValue;
    const char* label;
    const char* shortLabel;
};

constexpr std::array<RewriteActionText, 9> kRewriteActions{{
    {RewriteAction::refine, "refine", "Refine writing", "Refine"},
    {RewriteAction::email, "email", "Write as email", "Email"},
    {RewriteAction::reply, "reply", "Draft a reply", "Reply"},
    {RewriteAction::bullets, "bullets", "Turn into bullets", "Bullets"},
    {RewriteAction::formal, "formal", "Make more formal", "Formal"},
    {RewriteAction::casual, "casual", "Make more casual", "Casual"},
    {RewriteAction::shorten, "shorten", "Shorten", "Shorten"},
    {RewriteAction::expand, "expand", "Expand", "Expand"},
    {RewriteAction::summarize, "summarize", "Summarize", "Summarize"},
}};

const RewriteActionText& rewriteActionText(RewriteAction action) {
    return kRewriteActions[static_cast<std::size_t>(action)];
}

const QString kRewriteNoTextError = QStringLiteral("Select text in another app, then press Shift+Super+I.");
const QString kRewriteNoTextNote = QStringLiteral("Select text to rewrite.");

// White space and line breaks, Unicode's included.
QString trimmedRewriteText(const QString& text) { return text.trimmed(); }

// What the user reads about a failed read, rewrite or replace.
QString rewriteFailureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SelectionError& error) {
        return error.description();
    } catch (const ProductBridgeError& error) {
        return error.localizedDescription();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return QStringLiteral("The operation could not be completed.");
}

}  // namespace

const std::array<RewriteAction, 9>& allRewriteActions() {
    static const std::array<RewriteAction, 9> all{RewriteAction::refine, RewriteAction::email,   RewriteAction::reply,
                                                  RewriteAction::bullets, RewriteAction::formal, RewriteAction::casual,
                                                  RewriteAction::shorten, RewriteAction::expand, RewriteAction::summarize};
    return all;
}

std::optional<RewriteAction> rewriteActionFromRawValue(const QString& rawValue) {
    for (const RewriteActionText& entry : kRewriteActions) {
        if (rawValue == QLatin1String(entry.rawValue)) return entry.action;
    }
    return std::nullopt;
}

QString rewriteActionRawValue(RewriteAction action) { return QString::fromLatin1(rewriteActionText(action).rawValue); }

QString rewriteActionLabel(RewriteAction action) { return QString::fromUtf8(rewriteActionText(action).label); }

QString rewriteActionShortLabel(RewriteAction action) { return QString::fromUtf8(rewriteActionText(action).shortLabel); }

// ---- panel state ----

RewritePanel::RewritePanel(CapturePanelsHost& host, QObject* parent) : QObject(parent), _host(host) {}

RewritePanel::~RewritePanel() = default;

void RewritePanel::show(std::optional<QRectF> near, const QString& mode, const QString& action) {
    ++session;
    streamingText.clear();
    isStreaming = true;
    errorMessage.reset();
    activeModeLabel = mode;
    actionRaw = action;
    _host.rewrite = this;
    publish();
    _host.positionRewrite(near);
}

void RewritePanel::close() {
    // Copies: a callback may replace the stored ones while it runs.
    const auto stop = onStop;
    if (stop) stop();
    _host.hide(CapturePanelsHost::refineKind);
    const auto closed = onClose;
    if (closed) closed();
}

EncodableMap RewritePanel::stateMap() const {
    EncodableList modes;
    for (const RewriteAction action : allRewriteActions()) {
        modes.emplace_back(EncodableMap{{QStringLiteral("id"), rewriteActionRawValue(action)},
                                        {QStringLiteral("label"), rewriteActionLabel(action)},
                                        {QStringLiteral("shortLabel"), rewriteActionShortLabel(action)}});
    }
    return EncodableMap{
        {QStringLiteral("session"), session},
        {QStringLiteral("text"), streamingText},
        {QStringLiteral("working"), isStreaming},
        {QStringLiteral("error"), errorMessage.value_or(QString())},
        {QStringLiteral("mode"), activeModeLabel},
        {QStringLiteral("action"), actionRaw},
        {QStringLiteral("modes"), std::move(modes)},
    };
}

void RewritePanel::publish() { _host.publish(CapturePanelsHost::refineKind, stateMap()); }

// ---- engine ----

RefineEngine::RefineEngine(TextSelectionManager& selection, CapturePanelsHost& host, QObject* parent)
    : QObject(parent), _selection(selection), _panel(std::make_unique<RewritePanel>(host)) {
    QPointer<RefineEngine> self(this);
    _panel->onStop = [self] {
        if (!self) return;
        // The running request is not cancelled; its answer arrives under an old generation.
        ++self->_generation;
        RewritePanel& panel = *self->_panel;
        if (!panel.isStreaming) return;
        panel.isStreaming = false;
        panel.errorMessage.reset();
        panel.publish();
    };
    _panel->onReplace = [self](const QString& text) {
        if (self) self->startTask([text](RefineEngine& engine) { return engine.apply(text); });
    };
    _panel->onRerun = [self](const QString& mode) {
        if (self) self->startTask([mode](RefineEngine& engine) { return engine.run(mode, std::nullopt, true); });
    };
}

RefineEngine::~RefineEngine() = default;

void RefineEngine::startTask(std::function<QCoro::Task<void>(RefineEngine&)> work) {
    QPointer<RefineEngine> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, work = std::move(work)] {
            if (!self) return;
            [](QCoro::Task<void> task) -> QCoro::Task<void> {
                try {
                    co_await std::move(task);
                } catch (const std::exception& failure) {
                    CaptureLog::warn(area, QStringLiteral("task-failed"),
                                     {{QStringLiteral("error"), QString::fromUtf8(failure.what())}});
                }
            }(work(*self));
        },
        Qt::QueuedConnection);
}

void RefineEngine::showWorking() {
    _panel->isStreaming = true;
    _panel->errorMessage.reset();
    _panel->publish();
}

void RefineEngine::stopWith(const QString& error, const std::optional<QString>& note) {
    _panel->isStreaming = false;
    _panel->errorMessage = error;
    _panel->publish();
    if (note) hooks.notify(*note);
}

QCoro::Task<void> RefineEngine::run(QString action, std::optional<QString> instruction, bool reuseSource) {
    // The gate: where sign-in, permissions and updates are handled, the desk opens instead.
    if (!hooks.allowed()) {
        if (hooks.showDesk) hooks.showDesk();
        co_return;
    }
    QPointer<RefineEngine> self(this);
    const uint64_t mine = ++_generation;
    const auto known = rewriteActionFromRawValue(action);
    const QString label = instruction ? QStringLiteral("Custom") : known ? rewriteActionLabel(*known) : action;

    // Placed beside the selection when the application says where it is in a moment; otherwise
    // where the panel goes without one.
    const std::optional<QRectF> bounds = co_await _selection.selectionScreenBounds();
    if (!self || _generation != mine) co_return;
    _panel->show(bounds, label, action);
    _panel->onFreeform = [self](const QString& typed) {
        if (self)
            self->startTask([typed](RefineEngine& engine) { return engine.run(QStringLiteral("refine"), typed, true); });
    };

    QString text;
    if (reuseSource && !_sourceText.isEmpty()) {
        text = trimmedRewriteText(_sourceText);
        if (text.isEmpty()) {
            stopWith(kRewriteNoTextError, kRewriteNoTextNote);
            co_return;
        }
    } else {
        showWorking();
        hooks.notify(QStringLiteral("Reading selection…"));
        const std::optional<os::RunningApplication> target = _selection.targetAppForRewrite();
        if (!target) {
            stopWith(QStringLiteral("Click into another app, select text, then Improve."),
                     QStringLiteral("No other app is currently focused."));
            co_return;
        }
        // The later replace returns to this application.
        _selection.setSource(*target);

        QString raw;
        std::exception_ptr failure;
        try {
            raw = co_await _selection.readForRewrite(*target);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || _generation != mine) co_return;
        if (failure) {
            const QString description = rewriteFailureText(failure);
            stopWith(description, description);
            co_return;
        }
        _sourceText = raw;
        text = trimmedRewriteText(raw);
        if (text.isEmpty()) {
            stopWith(kRewriteNoTextError, kRewriteNoTextNote);
            co_return;
        }
    }

    showWorking();
    hooks.notify(QStringLiteral("Writing · ") + label + QStringLiteral("…"));
    EncodableMap result;
    std::exception_ptr failure;
    try {
        result = co_await ProductBridge::runRewrite(text, action, instruction);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _generation != mine) co_return;
    if (failure) {
        const QString description = rewriteFailureText(failure);
        stopWith(description, description);
        co_return;
    }

    const uiengine::EncodableValue* answered = result.find(QStringLiteral("text"));
    const QString out = answered && answered->isString() ? trimmedRewriteText(answered->toString()) : QString();
    if (out.isEmpty()) {
        stopWith(QStringLiteral("Rewrite returned empty text."), std::nullopt);
        co_return;
    }
    // The rewritten text is the user's: its length only.
    CaptureLog::info(area, QStringLiteral("ok"), {{QStringLiteral("chars"), SessionSelectionTracker::characterCount(out)}});
    _panel->streamingText = out;
    _panel->isStreaming = false;
    _panel->errorMessage.reset();
    _panel->publish();
    hooks.notify(QStringLiteral("Ready · ") + label);
}

QCoro::Task<void> RefineEngine::apply(QString text) {
    const QString trimmed = trimmedRewriteText(text);
    if (trimmed.isEmpty()) co_return;
    QPointer<RefineEngine> self(this);
    std::exception_ptr failure;
    TextSelectionManager::ReplaceDelivery delivery = TextSelectionManager::ReplaceDelivery::replaced;
    try {
        // The selection's own leading and trailing blanks stay where they were.
        const QString replacement = TextSelectionManager::keepingBlanksOf(_sourceText, trimmed);
        SleepCanceller noCancel;
        std::optional<QString> replacing = _sourceText;
        delivery = co_await _selection.replaceSelection(replacement, noCancel, std::move(replacing));
    } catch (...) {
        failure = std::current_exception();
    }
    // A replace always completes, whatever run came meanwhile.
    if (!self) co_return;
    if (failure) {
        const QString description = rewriteFailureText(failure);
        stopWith(description, description);
        co_return;
    }
    // "Replaced" only where the field was seen to hold the rewrite.
    hooks.notify(delivery == TextSelectionManager::ReplaceDelivery::replaced ? replacedNote : unconfirmedReplaceNote);
    _panel->close();
}

}  // namespace tamvo

#pragma once

#include "rewrite_engine.h"

#include "engine/encodable_value.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QRectF>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tamvo {

class CapturePanelsHost;
class TextSelectionManager;

// The built-in rewrite actions, in the order of the refine panel's mode list. The raw value is
// what travels to the product layer as "action".
enum class RewriteAction { refine, email, reply, bullets, formal, casual, shorten, expand, summarize };

const std::array<RewriteAction, 9>& allRewriteActions();
// None for any text that is not one of the nine raw values.
std::optional<RewriteAction> rewriteActionFromRawValue(const QString& rawValue);
QString rewriteActionRawValue(RewriteAction action);
// "Refine writing", "Write as email", ...
QString rewriteActionLabel(RewriteAction action);
// "Refine", "Email", ...
QString rewriteActionShortLabel(RewriteAction action);

// What the refine panel shows, published through the capture panels host as kind "refine", and
// the callbacks through which the panel's buttons reach the engine. It shows one of four
// situations: working (`isStreaming`), failed (`errorMessage`), ready (`streamingText`) or idle.
// Main thread only.
class RewritePanel : public QObject {
    Q_OBJECT
public:
    explicit RewritePanel(CapturePanelsHost& host, QObject* parent = nullptr);
    ~RewritePanel() override;

    QString streamingText;
    bool isStreaming = false;
    std::optional<QString> errorMessage;
    QString activeModeLabel = QStringLiteral("Refine");
    QString actionRaw = QStringLiteral("refine");
    std::function<void(const QString& text)> onReplace;
    std::function<void(const QString& mode)> onRerun;
    std::function<void(const QString& instruction)> onFreeform;
    // The panel's Stop, and the first step of every close.
    std::function<void()> onStop;
    // Runs after the panel was hidden.
    std::function<void()> onClose;
    // Counts show() calls.
    int64_t session = 0;

    // Starts a new panel session: working, with no text or error, registered with the host,
    // published and placed near `near` (screen coordinates).
    void show(std::optional<QRectF> near, const QString& mode, const QString& action);
    // Stops, hides the panel, then runs `onClose`.
    void close();
    void publish();
    // {"session", "text", "working", "error", "mode", "action", "modes"}.
    uiengine::EncodableMap stateMap() const;

private:
    CapturePanelsHost& _host;
};

// The rewrite engine: reads the selection of another application (or reuses the text read last),
// sends it with an action or an instruction to the product layer, shows the answer in the refine
// panel and on request puts it in place of the selection. Every run has a generation; the outcome
// of an older run, a Stop or a close is dropped after its wait, never cancelled. Notes go through
// the coordinator's hooks; the log holds lengths, never text. Main thread only.
class RefineEngine final : public QObject, public RefineControl {
    Q_OBJECT
public:
    static inline const QString area = QStringLiteral("rewrite");
    static inline const QString replacedNote = QStringLiteral("Replaced");
    // After a paste into a field nothing shows.
    static inline const QString unconfirmedReplaceNote =
        QStringLiteral("Pasted the rewrite — this app doesn't show its text, so check it; the rewrite is also on the clipboard.");

    RefineEngine(TextSelectionManager& selection, CapturePanelsHost& host, QObject* parent = nullptr);
    ~RefineEngine() override;

    QCoro::Task<void> run(QString action, std::optional<QString> instruction, bool reuseSource) override;

    RewritePanel& panel() { return *_panel; }
    const QString& sourceText() const { return _sourceText; }
    uint64_t generation() const { return _generation; }

private:
    // Replaces the selection with the trimmed rewrite; a failure leaves the panel open.
    QCoro::Task<void> apply(QString text);
    // Starts `work` as a task of its own on a later turn of the event loop, while this lives.
    void startTask(std::function<QCoro::Task<void>(RefineEngine&)> work);
    // Ends a run: not working, showing `error`, and a note with `note` when there is one.
    void stopWith(const QString& error, const std::optional<QString>& note);
    void showWorking();

    TextSelectionManager& _selection;
    std::unique_ptr<RewritePanel> _panel;
    QString _sourceText;
    uint64_t _generation = 0;
};

}  // namespace tamvo

// The end of a take: its recording handed to the server, the text inserted where the take was
// for (or held in the bubble), and the timing of each step logged.

#include "dictate_engine.h"
#include "dictate_engine_internal.h"

#include "text_selection_manager.h"
#include "voice_recorder.h"

#include "capture_log.h"
#include "product_bridge.h"

#include "kept/kept_work.h"

#include <algorithm>

namespace tamvo {

using namespace dictate_internal;

// --- the end of a take ----------------------------------------------------------------------

QCoro::Task<void> DictateEngine::finish() {
    if (state() != kDictateListening) co_return;
    // The end of speech: the app's own share of the wait for the text is counted from here.
    _speechEndedAt = uptime();
    removeMonitors();
    detector().clearPendingGestures();
    changeState(kDictateTranscribing);
    installEscape();
    refreshBubble();
    reportState();

    std::optional<QByteArray> wav;
    QString stopError;
    try {
        wav = _recorder.stop();
    } catch (const VoiceRecorderError& error) {
        stopError = error.description();
    }
    if (!wav) {
        std::optional<QByteArray> salvaged = _recorder.takePCMAsWAV();
        if (!salvaged || salvaged->size() < minimumSalvageBytes) {
            fail(stopError);
            co_return;
        }
        wav = std::move(salvaged);
    }
    // The recorder has stopped: from here on it is free for the other engine.
    _ownTake = false;
    QByteArray take = *std::move(wav);
    co_await send(std::move(take));
}

QCoro::Task<void> DictateEngine::send(QByteArray wav, QString keptId, bool background) {
    const Alive alive = _alive;
    const quint64 gen = _generation;
    const quint64 sendId = ++_sendSerial;
    if (!background) _foregroundSend = sendId;
    // Whether the bubble still shows this send: a take started meanwhile leaves it to go on alone.
    const auto foreground = [this, sendId] { return _foregroundSend == sendId; };
    // A send the bubble shows ends with a cancel (Esc, a new take from the menu); one that goes on
    // alone is the user's words on their way and ends only when delivered.
    const auto dropped = [alive, this, gen, &foreground] { return alive.expired() || (foreground() && gen != _generation); };
    // What this take was for: a take started meanwhile may have another target.
    const Kept* kept = nullptr;
    for (const Kept& k : _kept) kept = k.id == keptId && !keptId.isEmpty() ? &k : kept;
    const TakeTarget target = kept ? kept->target : _target;
    const std::optional<QString> appLabelOfTake = kept ? kept->appLabel : _targetAppName;
    const QString keptPreset = kept ? kept->presetId : QString();
    const bool isKept = kept != nullptr;
    kept = nullptr;  // the list may change while the send waits
    // Every send of a take carries its key: a kept take its own, a new one a new key, which it keeps
    // should this send's outcome stay unknown.
    const QString takeKey = keptId.isEmpty() || keptId.startsWith(QStringLiteral("memory-")) ? KeptWork::newKey() : keptId;
    const bool resend = !keptId.isEmpty() || _lastRetryWav == wav;
    const std::chrono::nanoseconds speechEnd = resend ? uptime() : _speechEndedAt;
    const qsizetype bytes = wav.size();
    const qint64 ms = std::max<qint64>((bytes - wavHeaderBytes) * 1000 / 32000, 0);
    dictateLog(QStringLiteral("send wav=%1B ~%2ms speech=%3")
                   .arg(bytes)
                   .arg(ms)
                   .arg(_recorder.hasDetectedSpeech() ? QStringLiteral("y") : QStringLiteral("n")));
    for (Kept& k : _kept) k.sendId = k.id == keptId && !keptId.isEmpty() ? sendId : k.sendId;
    const auto settleKept = [this, keptId](bool delivered) {
        for (Kept& k : _kept) k.sending = k.id == keptId ? false : k.sending;
        if (delivered && !keptId.isEmpty()) discardKept(keptId);
    };

    if (!(bytes >= minimumSentBytes && (bytes - wavHeaderBytes) * 1000 >= minimumSentPCMBytes * 1000)) {
        _lastRetryWav.reset();
        fail(tooShortMessage());
        co_return;
    }
    if (const auto& diagnostics = _recorder.lastDiagnostics(); !resend && diagnostics && diagnostics->peak == 0) {
        CaptureLog::write(CaptureLog::line(
            QStringLiteral("E"), kDictateArea, QStringLiteral("refuse-silent-wav"),
            {{QStringLiteral("pcm"), diagnostics->pcmBytes},
             {QStringLiteral("ms"), diagnostics->durationMs},
             {QStringLiteral("rmsMax"), QString::asprintf("%.5f", static_cast<double>(diagnostics->tap.rmsMax))},
             {QStringLiteral("inPeak"), QString::asprintf("%.5f", static_cast<double>(diagnostics->tap.inputAbsMax))},
             {QStringLiteral("bufs"), diagnostics->tap.buffers},
             {QStringLiteral("empty"), diagnostics->tap.emptyExtracts}}));
        _lastRetryWav.reset();
        fail(silenceMessage);
        co_return;
    }
    if (!background) _lastRetryWav = wav;

    // What the poll collected during the take: a last read would ask the application in front and
    // hold the upload until it answers.
    QList<SessionSelectionPart> parts;
    if (!resend) parts = co_await _sessionSelection->stopAsync(false);
    if (dropped()) co_return;

    // A built-in preset while signed in means the account's presets have not arrived yet, or that
    // the account has none; the take stays for a retry either way, and is sent by itself once
    // they arrive.
    QString presetOfTake = isKept && !keptPreset.startsWith(QStringLiteral("local-")) ? keptPreset : preset().id;
    if (isKept && background) presetOfTake = keptPreset.startsWith(QStringLiteral("local-")) ? homePresetId() : keptPreset;
    if (signedIn() && presetOfTake.startsWith(QStringLiteral("local-"))) {
        const QString id = keepTake(keptId.isEmpty() ? takeKey : keptId, wav, target, appLabelOfTake, presetOfTake);
        settleKept(false);
        if (!foreground()) co_return;
        _retryKeptId = id;
        if (accountPresets() == AccountPresets::none) {
            fail(noPresetsMessage);
            if (hooks.openDictateSettings) hooks.openDictateSettings();
        } else {
            fail(presetsLoadingMessage);
        }
        co_return;
    }

    // Every argument of an awaited call is a named local: GCC 12 destroys some temporaries of a
    // co_await expression twice.
    uiengine::EncodableMap result;
    std::optional<QString> failure;
    bool unreachable = false;
    std::optional<QString> appLabel = appLabelOfTake;
    std::optional<QString> presetId = presetOfTake;
    const std::chrono::nanoseconds sentAt = uptime();
    try {
        result = co_await ProductBridge::runDictate(wav, std::move(appLabel), std::move(presetId), parts, takeKey);
    } catch (const ProductBridgeError& error) {
        failure = error.localizedDescription();
        unreachable = error.code() == QLatin1String("unreachable") || error.kind() == ProductBridgeError::Kind::EngineNotReady;
    } catch (const ClockGone&) {
        throw;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (dropped()) co_return;
    // A kept take the user dismissed meanwhile goes nowhere, and is not kept again.
    if (!keptId.isEmpty() && std::none_of(_kept.begin(), _kept.end(), [&keptId](const Kept& k) { return k.id == keptId; }))
        co_return;
    if (failure) {
        // A server that could not be reached gets the take again by itself once it answers; any
        // other failure would only repeat.
        // A kept take the server refused stays kept for the user: shown why, with Retry, and let
        // go only when they dismiss it; it does not go again by itself before the next start.
        const QString id = unreachable ? keepTake(keptId.isEmpty() ? takeKey : keptId, wav, target, appLabelOfTake, presetOfTake) : keptId;
        if (!unreachable)
            for (Kept& k : _kept) k.refused = k.refused || (!keptId.isEmpty() && k.id == keptId);
        settleKept(false);
        if (foreground()) {
            _retryKeptId = id;
            fail(*failure);
        } else if (!unreachable) {
            const QString message = QStringLiteral("An earlier dictation could not be sent: ") + *failure;
            if (state() == kEngineIdle && !_starting && !_held) {
                _retryKeptId = keptId;
                _lastRetryWav = wav;
                fail(message);
            } else {
                hooks.notify(message + QStringLiteral(" It is kept and offered again at the next start."));
            }
        } else {
            dictateLog(QStringLiteral("kept take still waits for the server"));
        }
        co_return;
    }
    // Sent again by itself while the bubble shows its failure: the bubble follows it from here.
    if (!foreground() && !keptId.isEmpty() && keptId == _retryKeptId && state() == kDictateError) adoptSend(sendId);
    settleKept(true);

    const std::chrono::nanoseconds answeredAt = uptime();
    const QString text = result.getString(QStringLiteral("text")).trimmed();
    if (foreground()) {
        _lastRetryWav.reset();
        _retryKeptId.clear();
    }
    if (text.isEmpty()) {
        if (foreground()) fail(noWordsMessage);
        else hooks.notify(QStringLiteral("An earlier dictation came back without words."));
        co_return;
    }

    // A take cancelled meanwhile pastes nothing.
    TextSelectionManager::Predicate stillCurrent = [alive, this, gen, foreground] {
        return !alive.expired() && (!foreground() || _generation == gen);
    };
    // A take kept and sent later goes only where the user still is: the window it was made for, or
    // the field of ours that still has the keyboard. Otherwise (and where nothing takes text, and
    // for a take kept from before, whose window is gone) the text waits in the bubble; no window
    // is brought to front.
    std::optional<QString> heldMessage;
    if (target.waits) heldMessage = clickIntoFieldMessage;
    else if (target.ownField) heldMessage = isKept && _selection.focusedOwnField() != target.field ? std::optional(movedOnMessage) : std::nullopt;
    else if (!target.application) heldMessage = isKept ? movedOnMessage : clickIntoFieldMessage;
    else if (isKept && !stillIn(*target.application)) heldMessage = movedOnMessage;
    if (heldMessage) {
        logTiming(speechEnd, sentAt, answeredAt, std::nullopt, uptime(), std::nullopt);
        const bool shown = foreground();
        hold(text, *heldMessage, shown);
        if (!shown) {
            hooks.notify(QStringLiteral("A kept dictation arrived; it waits in the dictation bubble."));
            co_return;
        }
        // This take ends here, its text in the bubble.
        _foregroundSend = 0;
        goIdle();
        dictateLog(QStringLiteral("idle with the text held in the bubble"));
        co_return;
    }

    SleepCanceller noCancel;
    TextSelectionManager::InsertDelivery delivery = TextSelectionManager::InsertDelivery::copiedToClipboard;
    if (target.ownField) {
        delivery = _selection.insertIntoOwnField(target.field.data(), text, stillCurrent);
    } else {
        _selection.setSource(*target.application);
        delivery = co_await _selection.insertTextAtCursorPreferringSource(text, std::move(stillCurrent), noCancel);
    }
    if (dropped()) co_return;
    logTiming(speechEnd, sentAt, answeredAt, _selection.lastPasteSentAt(), uptime(), delivery);
    if (!foreground()) {
        if (!keptId.isEmpty())
            hooks.notify(delivery == TextSelectionManager::InsertDelivery::pasted
                             ? QStringLiteral("A kept dictation was sent and inserted.")
                             : QStringLiteral("A kept dictation was sent; its text is on the clipboard."));
        else if (delivery == TextSelectionManager::InsertDelivery::copiedToClipboard)
            hooks.notify(unconfirmedMessage);
        co_return;
    }
    if (delivery == TextSelectionManager::InsertDelivery::copiedToClipboard) {
        fail(unconfirmedMessage);
        co_return;
    }
    // The paste went out where nothing shows it: it counts, and the text stays on the clipboard.
    if (delivery == TextSelectionManager::InsertDelivery::pastedUnconfirmed) hooks.notify(TextSelectionManager::unconfirmedPasteNote);

    changeState(kDictateSuccess);
    const uiengine::EncodableValue* label = result.find(QStringLiteral("presetShortLabel"));
    refreshBubble(label && label->isString() ? std::optional<QString>(label->toString()) : std::nullopt);
    reportState();

    // Not stored and never cancelled: the generation check stands in for a cancel.
    const SleepCanceller uncancelled;
    co_await clock().sleepFor(successDisplay, uncancelled);
    if (dropped() || !foreground()) co_return;
    _foregroundSend = 0;
    goIdle();
    dictateLog(QStringLiteral("idle after the success display"));
}

void DictateEngine::adoptSend(quint64 sendId) {
    _foregroundSend = sendId;
    if (_failHideTask) _failHideTask->cancel();
    _failHideTask.reset();
    changeState(kDictateTranscribing);
    refreshBubble();
    reportState();
}

void DictateEngine::letPreviousTakeGoOn() {
    // The send under way (or the failure shown) is no longer the bubble's; a failed take stays
    // kept and is sent again by itself.
    _foregroundSend = 0;
    if (_failHideTask) _failHideTask->cancel();
    _failHideTask.reset();
    _lastRetryWav.reset();
    _retryKeptId.clear();
    removeMonitors(true);
}

void DictateEngine::logTiming(std::chrono::nanoseconds speechEnd, std::chrono::nanoseconds sentAt,
                              std::chrono::nanoseconds answeredAt, std::optional<std::chrono::nanoseconds> pastedAt,
                              std::chrono::nanoseconds confirmedAt,
                              std::optional<TextSelectionManager::InsertDelivery> delivery) const {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto ms = [](std::chrono::nanoseconds t) { return static_cast<int64_t>(duration_cast<milliseconds>(t).count()); };
    // Every moment on the continuous clock in milliseconds, so that the UI layer's upload lines
    // (on the same clock) can be set beside them. A take sent again counts from its resend: the
    // wait before it is no work of the app's.
    CaptureLog::Fields fields{{QStringLiteral("speechEnd"), ms(speechEnd)},
                              {QStringLiteral("sent"), ms(sentAt)},
                              {QStringLiteral("answer"), ms(answeredAt)},
                              {QStringLiteral("confirmed"), ms(confirmedAt)},
                              {QStringLiteral("delivery"),
                               !delivery                                                              ? QStringLiteral("held")
                               : delivery == TextSelectionManager::InsertDelivery::pasted              ? QStringLiteral("pasted")
                               : delivery == TextSelectionManager::InsertDelivery::pastedUnconfirmed ? QStringLiteral("unconfirmed")
                                                                                                      : QStringLiteral("clipboard")}};
    // A paste of this take went out after its answer came.
    if (pastedAt && *pastedAt >= answeredAt) {
        fields.insert({QStringLiteral("paste"), ms(*pastedAt)});
        fields.insert({QStringLiteral("appMs"), ms((sentAt - speechEnd) + (*pastedAt - answeredAt))});
    }
    CaptureLog::info(kDictateArea, QStringLiteral("timing"), fields);
}

}  // namespace tamvo

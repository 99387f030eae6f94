#include "screens/history/history_page_state.h"

#include "engine/method_channel.h"
#include "native/capture_channel.h"
#include "screens/boards/board_failure.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <exception>

namespace tamvo {

namespace {

// The text shown for a failure: the backend's message, the native side's message or "Paste
// failed" for a refused paste, else the failure's own text.
QString failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const uiengine::PlatformException& e) {
        const QString message = e.message.value_or(QString());
        return message.isEmpty() ? QStringLiteral("Paste failed") : message;
    } catch (const uiengine::MissingPluginException&) {
        return QStringLiteral("Paste failed");
    } catch (...) {
    }
    return boardFailureText(failure);
}

}  // namespace

HistoryPageState::Outside HistoryPageState::systemOutside() {
    return Outside{
        .pasteText = [](QString text) { return CaptureChannel::pasteText(std::move(text)); },
        .setClipboard = [](QString text) { QGuiApplication::clipboard()->setText(text); },
    };
}

HistoryPageState::HistoryPageState(std::shared_ptr<const TamvoClient> client,
                                   std::function<std::vector<VoicePreset>()> presets, Outside outside, QObject* parent)
    : QObject(parent), _client(std::move(client)), _presets(std::move(presets)), _outside(std::move(outside)) {}

HistoryPageState::~HistoryPageState() = default;

void HistoryPageState::dispose() { _disposed = true; }

std::vector<VoicePreset> HistoryPageState::presets() const { return _presets ? _presets() : std::vector<VoicePreset>{}; }

QString HistoryPageState::sourceText(const DictateSession& take) {
    return take.transcript.trimmed().isEmpty() ? take.text : take.transcript;
}

QCoro::Task<void> HistoryPageState::load() {
    const QPointer<HistoryPageState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    _loading = true;
    emit changed();
    std::exception_ptr failure;
    std::vector<DictateSession> sessions;
    bool ok = false;
    try {
        QCoro::Task<std::vector<DictateSession>> call = client->listDictateSessions();
        sessions = co_await std::move(call);
        ok = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || gone()) co_return;
    if (ok) {
        _sessions = std::move(sessions);
        _error.reset();
    } else {
        _error = failureText(failure);
    }
    _loading = false;
    emit changed();
}

void HistoryPageState::togglePicker(const QString& sessionId) {
    if (_openId == sessionId) _openId.reset();
    else _openId = sessionId;
    emit changed();
}

void HistoryPageState::copy(const DictateSession& take) {
    if (_outside.setClipboard) _outside.setClipboard(take.text);
    if (gone()) return;
    _info = QStringLiteral("Copied");
    emit changed();
}

QCoro::Task<void> HistoryPageState::pasteAgain(DictateSession take) {
    const QPointer<HistoryPageState> self(this);
    const auto paste = _outside.pasteText;
    _busyId = take.id;
    emit changed();
    std::exception_ptr failure;
    try {
        QCoro::Task<void> call = paste(take.text);
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || gone()) co_return;
    if (failure) _error = failureText(failure);
    else _info = QStringLiteral("Pasted again");
    _busyId.reset();
    emit changed();
}

QCoro::Task<void> HistoryPageState::runAgain(DictateSession take, VoicePreset preset) {
    const QString source = sourceText(take);
    if (source.trimmed().isEmpty()) {
        _error = QStringLiteral("Nothing to run again");
        emit changed();
        co_return;
    }
    const QPointer<HistoryPageState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    const auto paste = _outside.pasteText;
    _busyId = take.id;
    _openId.reset();
    emit changed();
    std::exception_ptr failure;
    try {
        DictateOptions options;
        options.text = source;
        QCoro::Task<nlohmann::ordered_json> call = client->dictate(preset.id, options);
        const nlohmann::ordered_json answer = co_await std::move(call);
        QString result;
        if (answer.is_object()) {
            const auto text = answer.find("text");
            if (text != answer.end() && text->is_string()) result = QString::fromStdString(text->get<std::string>());
        }
        result = result.trimmed();
        if (!result.isEmpty()) {
            QCoro::Task<void> pasting = paste(result);
            co_await std::move(pasting);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || gone()) co_return;
    if (failure) {
        _error = failureText(failure);
    } else {
        _info = QStringLiteral("Ran as %1 and pasted").arg(preset.shortLabel);
        emit changed();
        // The run is kept on the backend as a new take.
        QCoro::Task<void> reload = load();
        co_await std::move(reload);
        if (!self || gone()) co_return;
    }
    _busyId.reset();
    emit changed();
}

}  // namespace tamvo

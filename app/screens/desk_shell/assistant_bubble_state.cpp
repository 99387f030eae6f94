#include "screens/desk_shell/assistant_bubble_state.h"

#include "api/tamvo_client.h"
#include "native/capture_channel.h"
#include "panels/assistant_markdown_view.h"
#include "platform/unawaited.h"
#include "platform/uncaught_errors.h"

#include <QPointer>

#include <stdexcept>

namespace tamvo {

namespace {

// A string value, none when absent or null, a failure for anything else.
std::optional<QString> optionalText(const nlohmann::ordered_json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw std::runtime_error(std::string("type of \"") + key + "\" is not String");
    return QString::fromStdString(it->get<std::string>());
}

QString textField(const nlohmann::ordered_json& map, const char* key, const QString& fallback) {
    if (!map.is_object()) return fallback;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string()) return fallback;
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

QString assistantModeText(AssistantMode mode) {
    switch (mode) {
    case AssistantMode::idle: return QStringLiteral("AssistantMode.idle");
    case AssistantMode::ready: return QStringLiteral("AssistantMode.ready");
    case AssistantMode::recording: return QStringLiteral("AssistantMode.recording");
    case AssistantMode::thinking: return QStringLiteral("AssistantMode.thinking");
    case AssistantMode::response: return QStringLiteral("AssistantMode.response");
    }
    return {};
}

AssistantBubbleServices AssistantBubbleServices::live(const TamvoClient& client) {
    // Shared by the calls below: disposal runs from the state's destructor, after which the
    // services (and with them the recorder) may go while the cancel is still out; the recorder's
    // own tasks check that it still lives after each wait.
    auto recorder = std::make_shared<AppAudioRecorder>();
    AssistantBubbleServices services;
    services.assistant = [&client](std::optional<QString> sessionId, std::optional<QString> text,
                                   std::optional<QByteArray> wav) { return client.assistant(sessionId, text, wav); };
    services.undoTurn = [&client](QString runId, int64_t turnIndex) {
        return client.undoAssistantTurn(runId, turnIndex);
    };
    services.startRecording = [recorder] { return recorder->start(); };
    services.stopRecording = [recorder] { return recorder->stop(); };
    services.disposeRecorder = [recorder] { runUnawaited(recorder->dispose()); };
    services.startNativeAssistant = [] { return CaptureChannel::startAssistant(); };
    return services;
}

QString AssistantBubbleItem::kind() const { return textField(fields, "kind", QStringLiteral("item")); }
QString AssistantBubbleItem::title() const { return textField(fields, "title", QStringLiteral("Workspace Item")); }
QString AssistantBubbleItem::id() const { return textField(fields, "id", QString()); }
bool AssistantBubbleItem::canOpen() const {
    const QString k = kind();
    return (k == QLatin1String("page") || k == QLatin1String("note")) && !id().isEmpty();
}

// ---------------------------------------------------------------------------------------------

AssistantBubbleState::AssistantBubbleState(AssistantBubbleServices services, std::function<void()> onClose,
                                           QObject* parent)
    : QObject(parent), _services(std::move(services)), _onClose(std::move(onClose)) {}

AssistantBubbleState::~AssistantBubbleState() {
    // Cancels a running take; its errors are ignored.
    if (_services.disposeRecorder) _services.disposeRecorder();
}

bool AssistantBubbleState::showsConversation() const {
    return (_reply && !_reply->isEmpty()) || !_items.empty() || _mode == AssistantMode::recording ||
           _mode == AssistantMode::thinking || _undo.has_value();
}

void AssistantBubbleState::setText(const QString& text) { _text = text; }

void AssistantBubbleState::_set(const std::function<void()>& change) {
    change();
    emit changed();
}

AssistantBubbleState::Answer AssistantBubbleState::readAnswer(const nlohmann::ordered_json& answer) {
    if (!answer.is_object()) throw std::runtime_error("the answer is not a map");
    Answer read;
    // 1. The session to continue: "sessionId", else "runId".
    std::optional<QString> session = optionalText(answer, "sessionId");
    if (!session) session = optionalText(answer, "runId");
    if (session && !session->isEmpty()) read.sessionId = session;
    // 2. The reply text.
    std::optional<QString> reply = optionalText(answer, "confirmation");
    if (!reply) reply = optionalText(answer, "transcript");
    read.reply = sanitizeReply(reply.value_or(kFallbackReply));
    // 3. Items under "ui" -> "items", each a map.
    const auto ui = answer.find("ui");
    if (ui != answer.end() && !ui->is_null()) {
        if (!ui->is_object()) throw std::runtime_error("type of \"ui\" is not Map");
        const auto items = ui->find("items");
        if (items != ui->end() && !items->is_null()) {
            if (!items->is_array()) throw std::runtime_error("type of \"items\" is not List");
            for (const nlohmann::ordered_json& item : *items) {
                if (!item.is_object()) throw std::runtime_error("an item is not a Map");
                read.items.push_back(AssistantBubbleItem{item});
            }
        }
    }
    // 4. The speech fields must be text when present.
    for (const char* key : {"speechAudioBase64", "speechMime", "speech"}) optionalText(answer, key);
    // 5. Undo: kept only when it is a map.
    const auto undo = answer.find("undo");
    if (undo != answer.end() && undo->is_object()) read.undo = *undo;
    return read;
}

QCoro::Task<void> AssistantBubbleState::_sendText() {
    const QString text = _text.trimmed();
    if (text.isEmpty()) co_return;
    _text.clear();
    emit composerCleared();
    _set([this] {
        _mode = AssistantMode::thinking;
        _error.reset();
    });
    // Arguments as named values: GCC 12 mishandles temporaries made inside a co_await expression.
    std::optional<QString> sent = text;
    co_await _sendToAssistant(std::move(sent), std::nullopt, std::nullopt);
}

QCoro::Task<void> AssistantBubbleState::_startVoice() {
    QPointer<AssistantBubbleState> self(this);
    _set([this] {
        _error.reset();
        _mode = AssistantMode::recording;
    });
    bool started = false;
    try {
        if (_services.startRecording) {
            QCoro::Task<bool> call = _services.startRecording();
            started = co_await std::move(call);
        }
    } catch (...) {
        started = false;
    }
    if (!self || started) co_return;
    self->_set([s = self.data()] {
        s->_error = kMicError;
        s->_mode = AssistantMode::ready;
    });
}

QCoro::Task<void> AssistantBubbleState::_finishAndSendVoice() {
    QPointer<AssistantBubbleState> self(this);
    _set([this] { _mode = AssistantMode::thinking; });
    AudioRecordResult take;
    try {
        if (_services.stopRecording) {
            QCoro::Task<AudioRecordResult> call = _services.stopRecording();
            take = co_await std::move(call);
        }
    } catch (...) {
        // A take that cannot be stopped is lost: say so and be ready again, not thinking for good.
        const QString why = UncaughtErrors::describe(std::current_exception());
        if (self) {
            self->_set([s = self.data(), why] {
                s->_error = kStopError + why;
                s->_mode = AssistantMode::ready;
            });
        }
        co_return;
    }
    if (!self) co_return;
    if (take.hasContent()) {
        std::optional<QByteArray> wav = take.bytes;
        std::optional<QString> fileName = take.fileName;
        co_await self->_sendToAssistant(std::nullopt, std::move(wav), std::move(fileName));
        co_return;
    }
    self->_set([s = self.data()] {
        s->_error = kNoSpeech;
        s->_mode = AssistantMode::ready;
    });
}

QCoro::Task<void> AssistantBubbleState::_sendToAssistant(std::optional<QString> text, std::optional<QByteArray> wav,
                                                         std::optional<QString> speechFileName) {
    // The upload names the take "speech.wav" whatever it is given; the name is kept for clarity.
    Q_UNUSED(speechFileName);
    QPointer<AssistantBubbleState> self(this);
    std::optional<Answer> read;
    QString failure;
    try {
        if (!_services.assistant) throw std::runtime_error("no assistant service");
        QCoro::Task<nlohmann::ordered_json> call = _services.assistant(_sessionId, text, wav);
        const nlohmann::ordered_json answer = co_await std::move(call);
        read = readAnswer(answer);
    } catch (...) {
        failure = UncaughtErrors::describe(std::current_exception());
    }
    if (!self) co_return;  // closed meanwhile: dropped
    if (!read) {
        self->_set([s = self.data(), failure] {
            s->_error = kRequestError + failure;
            s->_mode = AssistantMode::response;
        });
        co_return;
    }
    self->_set([s = self.data(), &read] {
        if (read->sessionId) s->_sessionId = read->sessionId;
        s->_reply = read->reply;
        s->_items = std::move(read->items);
        s->_undo = std::move(read->undo);
        s->_error.reset();
        s->_mode = AssistantMode::response;
    });
}

QCoro::Task<void> AssistantBubbleState::_undoTurn() {
    if (!_undo || _undoing) co_return;
    const auto run = _undo->find("runId");
    const auto turn = _undo->find("turnIndex");
    if (run == _undo->end() || !run->is_string() || turn == _undo->end() || !turn->is_number_integer()) co_return;
    const QString runId = QString::fromStdString(run->get<std::string>());
    const int64_t turnIndex = turn->get<int64_t>();
    QPointer<AssistantBubbleState> self(this);
    _set([this] {
        _undoing = true;
        _error.reset();
    });
    int64_t undone = 0;
    QString failure;
    bool failed = false;
    try {
        if (!_services.undoTurn) throw std::runtime_error("no undo service");
        QCoro::Task<int64_t> call = _services.undoTurn(runId, turnIndex);
        undone = co_await std::move(call);
    } catch (...) {
        failed = true;
        failure = UncaughtErrors::describe(std::current_exception());
    }
    if (!self) co_return;
    if (failed) {
        self->_set([s = self.data(), failure] {
            s->_undoing = false;
            s->_error = failure;
        });
        co_return;
    }
    self->_set([s = self.data(), undone] {
        s->_undo.reset();
        s->_items.clear();
        s->_undoing = false;
        if (undone == 0) s->_error = kAlreadyUndone;
        else s->_error.reset();
    });
}

void AssistantBubbleState::_handleClose() {
    if (auto close = _onClose) close();
}

void AssistantBubbleState::_handleMascotClick() {
    if (_mode == AssistantMode::recording) {
        runUnawaited(_finishAndSendVoice());
        return;
    }
    if (_services.startNativeAssistant) runUnawaited(_services.startNativeAssistant());
}

}  // namespace tamvo

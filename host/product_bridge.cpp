#include "product_bridge.h"

#include "capture_log.h"
#include "clock/clock.h"
#include "engine/method_channel.h"

#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodChannel;
using uiengine::MethodResponse;

namespace {

constexpr Millis kReadinessLimit{8000};

struct BridgeState {
    std::optional<MethodChannel> channel;
    bool uiReady = false;
    std::vector<std::function<void()>> readyWaiters;
    // For each call under way, what resumes it with a failure (see abandonCalls); `first` tells
    // whether the call still waits.
    std::vector<std::pair<std::weak_ptr<void>, std::function<void()>>> abandoners;
};

// Confined to the main thread, which is what guards the flag and the waiter list together.
BridgeState& bridge() {
    static BridgeState state;
    return state;
}

const QString kArea = QStringLiteral("product");

// Suspends until the one answer of one request; a coroutine destroyed meanwhile is not resumed.
class AnswerAwaiter {
public:
    AnswerAwaiter(MethodChannel channel, QString method, EncodableMap arguments)
        : _channel(std::move(channel)), _method(std::move(method)), _arguments(std::move(arguments)) {}
    AnswerAwaiter(AnswerAwaiter&&) noexcept = default;  // the task's await_transform moves awaiters
    AnswerAwaiter& operator=(AnswerAwaiter&&) = delete;
    ~AnswerAwaiter() {
        if (_shared) _shared->waiting = nullptr;
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> waiting) {
        _shared->waiting = waiting;
        std::erase_if(bridge().abandoners, [](const auto& entry) { return entry.first.expired(); });
        const std::weak_ptr<Shared> weak = _shared;
        bridge().abandoners.emplace_back(weak, [weak] {
            const std::shared_ptr<Shared> shared = weak.lock();
            if (!shared) return;
            shared->response = MethodResponse::error(QStringLiteral("quitting"), QStringLiteral("The app is quitting."));
            if (const auto handle = std::exchange(shared->waiting, nullptr)) handle.resume();
        });
        _channel.invokeMethod(_method, EncodableValue(std::move(_arguments)),
                              [shared = _shared](const MethodResponse& response, bool) {
                                  shared->response = response;
                                  if (const auto handle = std::exchange(shared->waiting, nullptr)) handle.resume();
                              });
    }

    MethodResponse await_resume() const { return _shared->response; }

private:
    struct Shared {
        MethodResponse response;
        std::coroutine_handle<> waiting;
    };
    MethodChannel _channel;
    QString _method;
    EncodableMap _arguments;
    std::shared_ptr<Shared> _shared = std::make_shared<Shared>();
};

}  // namespace

void ProductBridge::setChannel(const MethodChannel& channel) { bridge().channel = channel; }

bool ProductBridge::hasChannel() { return bridge().channel.has_value(); }

bool ProductBridge::isReady() { return bridge().uiReady; }

void ProductBridge::markReady() {
    BridgeState& state = bridge();
    state.uiReady = true;
    const std::vector<std::function<void()>> waiters = std::exchange(state.readyWaiters, {});
    for (const auto& resume : waiters) resume();
}

void ProductBridge::waitUntilReady(std::function<void()> resume) {
    if (bridge().uiReady) {
        resume();
        return;
    }
    bridge().readyWaiters.push_back(std::move(resume));
}

QCoro::Task<bool> ProductBridge::waitForReadiness() {
    if (bridge().uiReady) co_return true;
    // Whichever comes first decides. A waiter left parked after the sleep won only touches this
    // shared record, which nobody reads any more.
    struct Race {
        bool ready = false;
        SleepCanceller sleep;
    };
    auto race = std::make_shared<Race>();
    waitUntilReady([race] {
        race->ready = true;
        race->sleep.cancel();
    });
    // Measured on the clock that counts a suspend too: eight seconds that passed asleep are over.
    if (!race->ready) co_await clock().sleepForContinuous(kReadinessLimit, race->sleep);
    co_return race->ready;
}

QCoro::Task<EncodableMap> ProductBridge::invoke(QString method, EncodableMap arguments) {
    bool ready = true;
    if (!bridge().uiReady) {
        CaptureLog::info(kArea, QStringLiteral("wait-ui"), {{QStringLiteral("method"), method}});
        ready = co_await waitForReadiness();
    }
    if (!ready || !bridge().uiReady || !bridge().channel) throw ProductBridgeError::engineNotReady();

    CaptureLog::info(kArea, QStringLiteral("invoke"), {{QStringLiteral("method"), method}});
    const MethodResponse response = co_await AnswerAwaiter(*bridge().channel, method, std::move(arguments));
    if (response.kind == MethodResponse::Kind::Error) {
        CaptureLog::write(CaptureLog::line(QStringLiteral("E"), kArea, QStringLiteral("failed"),
                                           {{QStringLiteral("method"), method},
                                            {QStringLiteral("code"), response.errorCode},
                                            {QStringLiteral("message"), response.hasErrorMessage ? response.errorMessage : QString()}}));
    }
    co_return productwire::decodeAnswer(response);
}

void ProductBridge::openAssistant() {
    [](QString method) -> QCoro::Task<void> {
        try {
            co_await invoke(std::move(method), productwire::emptyArguments());
        } catch (...) {
            // The assistant session goes on without the UI layer's connection.
        }
    }(productwire::method::openAssistant);
}

QCoro::Task<EncodableMap> ProductBridge::openAssistantSession() {
    return invoke(productwire::method::openAssistant, productwire::emptyArguments());
}

void ProductBridge::closeAssistant() {
    [](QString method) -> QCoro::Task<void> {
        try {
            co_await invoke(std::move(method), productwire::emptyArguments());
        } catch (...) {
        }
    }(productwire::method::closeAssistant);
}

void ProductBridge::openUpdates() { openPane(productwire::method::openUpdates); }

void ProductBridge::openDictateSettings() { openPane(productwire::method::openDictateSettings); }

void ProductBridge::openPane(QString method) {
    [](QString name) -> QCoro::Task<void> {
        const bool ready = bridge().uiReady || co_await waitForReadiness();
        if (!ready || !bridge().uiReady || !bridge().channel) co_return;
        CaptureLog::info(kArea, QStringLiteral("invoke"), {{QStringLiteral("method"), name}});
        bridge().channel->invokeMethod(name, EncodableValue(), nullptr);
    }(std::move(method));
}

QCoro::Task<EncodableMap> ProductBridge::runDictate(QByteArray wav, std::optional<QString> appLabel,
                                                    std::optional<QString> presetId, QList<SessionSelectionPart> parts,
                                                    QString idempotencyKey) {
    return invoke(productwire::method::runDictate,
                  productwire::runDictateArguments(wav, appLabel, presetId, parts, idempotencyKey));
}

QCoro::Task<EncodableMap> ProductBridge::runRewrite(QString text, QString action, std::optional<QString> instruction) {
    return invoke(productwire::method::runRewrite, productwire::runRewriteArguments(text, action, instruction));
}

QCoro::Task<EncodableMap> ProductBridge::sendAssistantText(QString text, std::optional<QString> appLabel,
                                                           std::optional<QString> timezone,
                                                           QList<SessionSelectionPart> parts) {
    return invoke(productwire::method::runAssistantText,
                  productwire::runAssistantTextArguments(text, appLabel, timezone, parts));
}

QCoro::Task<bool> ProductBridge::startAssistantAudio() {
    const EncodableMap answer = co_await invoke(productwire::method::startAssistantAudio, productwire::emptyArguments());
    co_return productwire::readBool(answer, QStringLiteral("live"));
}

QCoro::Task<EncodableMap> ProductBridge::appendAssistantAudio(QByteArray pcm) {
    return invoke(productwire::method::appendAssistantAudio, productwire::appendAssistantAudioArguments(pcm));
}

QCoro::Task<EncodableMap> ProductBridge::cancelAssistantAudio() {
    return invoke(productwire::method::cancelAssistantAudio, productwire::emptyArguments());
}

QCoro::Task<EncodableMap> ProductBridge::finishAssistantAudio(QByteArray wav, std::optional<QString> appLabel,
                                                              std::optional<QString> timezone,
                                                              QList<SessionSelectionPart> parts) {
    return invoke(productwire::method::finishAssistantAudio,
                  productwire::finishAssistantAudioArguments(wav, appLabel, timezone, parts));
}

QCoro::Task<EncodableMap> ProductBridge::commitAssistant(bool speechEnabled, QString idempotencyKey) {
    return invoke(productwire::method::commitAssistant, productwire::commitAssistantArguments(speechEnabled, idempotencyKey));
}

QCoro::Task<EncodableMap> ProductBridge::runMeetingSession(QString audioPath, std::optional<QString> systemAudioPath,
                                                           QString meetingType, QString summaryLanguage,
                                                           QString summaryInstructions, QString spokenLanguageHint,
                                                           int64_t durationSeconds, QList<double> bookmarks,
                                                           QString idempotencyKey) {
    return invoke(productwire::method::runMeetingSession,
                  productwire::runMeetingSessionArguments(audioPath, systemAudioPath, meetingType, summaryLanguage,
                                                          summaryInstructions, spokenLanguageHint, durationSeconds,
                                                          bookmarks, idempotencyKey));
}

QCoro::Task<EncodableMap> ProductBridge::followMeeting(QString id) {
    return invoke(productwire::method::followMeeting, EncodableMap{{QStringLiteral("id"), id}});
}

QCoro::Task<EncodableMap> ProductBridge::workspaceAction(QString kind, QString id, QString op,
                                                         std::optional<EncodableMap> body) {
    return invoke(productwire::method::workspaceAction, productwire::workspaceActionArguments(kind, id, op, body));
}

QCoro::Task<EncodableMap> ProductBridge::undoAssistantTurn(QString runId, int64_t turnIndex) {
    return invoke(productwire::method::undoAssistantTurn, productwire::undoAssistantTurnArguments(runId, turnIndex));
}

void ProductBridge::abandonCalls() {
    // One at a time: a caller resumed here may start another call, which the app no longer answers.
    for (int left = 10000; left > 0 && !bridge().abandoners.empty(); --left) {
        const std::function<void()> abandon = std::move(bridge().abandoners.front().second);
        bridge().abandoners.erase(bridge().abandoners.begin());
        abandon();
    }
}

void ProductBridge::resetForTesting() { bridge() = BridgeState{}; }

}  // namespace tamvo

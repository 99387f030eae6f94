#include "windows/panel_windows.h"

#include "native/native_channels.h"

#include <algorithm>

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

const QString kStateMethod = QStringLiteral("state");
const QString kBandsMethod = QStringLiteral("bands");
const QString kPlacementMethod = QStringLiteral("placement");
const QString kKindKey = QStringLiteral("kind");
const QStringList kPlacementKeys{QStringLiteral("panelAbove"), QStringLiteral("dockOnLeft"), QStringLiteral("maxHeight"),
                                 QStringLiteral("cardGap")};

bool g_panelWindows = false;

// The process-wide values are never destroyed: views may still read them while the process ends.
struct PanelValues {
    ObservableMap assistantWindowState;
    ObservableMap assistantPlacement;
    ObservableList assistantAudioBands;
    CaptureWindowStates captureWindowStates;
    ObservableList dictateAudioBands;
    std::map<QString, PendingAttachment> attachments;
};

PanelValues& panelValues() {
    static PanelValues* const made = new PanelValues;
    return *made;
}

// A "state" or "placement" argument: a map whose keys are all text.
EncodableMap stringKeyedMap(const EncodableValue& argument, const QString& method) {
    if (!argument.isMap()) throw ChannelTypeError(QStringLiteral("%1: the argument is not a map").arg(method).toStdString());
    if (!argument.toMap().hasOnlyStringKeys())
        throw ChannelTypeError(QStringLiteral("%1: a key is not text").arg(method).toStdString());
    return argument.toMap();
}

// A "bands" argument: numbers, integers read as doubles.
std::vector<double> bandLevels(const EncodableValue& argument) {
    switch (argument.kind()) {
    case EncodableValue::Kind::Float64List: return argument.toFloat64List();
    case EncodableValue::Kind::Int32List: {
        const auto& list = argument.toInt32List();
        return std::vector<double>(list.begin(), list.end());
    }
    case EncodableValue::Kind::Int64List: {
        std::vector<double> levels;
        levels.reserve(argument.toInt64List().size());
        for (const int64_t level : argument.toInt64List()) levels.push_back(double(level));
        return levels;
    }
    case EncodableValue::Kind::List: {
        std::vector<double> levels;
        levels.reserve(argument.toList().size());
        for (const EncodableValue& level : argument.toList()) {
            if (!level.isNumber())
                throw ChannelTypeError(
                    QStringLiteral("bands: element %1 is not a number").arg(levels.size()).toStdString());
            levels.push_back(level.toNumber());
        }
        return levels;
    }
    default: throw ChannelTypeError("bands: the argument is not a list");
    }
}

// Numbers compare by value (300 equals 300.0); an absent key equals null.
bool sameValue(const EncodableValue* a, const EncodableValue* b) {
    static const EncodableValue null;
    const EncodableValue& left = a ? *a : null;
    const EncodableValue& right = b ? *b : null;
    if (left.isNumber() && right.isNumber()) return left.toNumber() == right.toNumber();
    return left == right;
}

void storePlacement(EncodableMap placement) {
    ObservableMap& current = panelValues().assistantPlacement;
    const bool unchanged = std::all_of(kPlacementKeys.begin(), kPlacementKeys.end(), [&](const QString& key) {
        return sameValue(placement.find(key), current.value().find(key));
    });
    // A repeated placement would make the panel rebuild and measure again for nothing.
    if (unchanged) return;
    current.setValue(std::move(placement));
}

}  // namespace

void ObservableMap::setValue(EncodableMap value) {
    _value = std::move(value);
    emit changed();
}

void ObservableList::setValue(std::vector<double> value) {
    _value = std::move(value);
    emit changed();
}

CaptureWindowStates::CaptureWindowStates()
    : _kinds{CaptureWindowKind::dictate, CaptureWindowKind::refine, CaptureWindowKind::meeting} {
    for (const QString& kind : _kinds) _values.emplace(kind, std::make_unique<ObservableMap>());
}

ObservableMap* CaptureWindowStates::find(const QString& kind) const {
    const auto it = _values.find(kind);
    return it == _values.end() ? nullptr : it->second.get();
}

bool panelWindowsEnabled() { return g_panelWindows; }

void enablePanelWindows() { g_panelWindows = true; }

ObservableMap& assistantWindowState() { return panelValues().assistantWindowState; }
ObservableMap& assistantPlacement() { return panelValues().assistantPlacement; }
ObservableList& assistantAudioBands() { return panelValues().assistantAudioBands; }
CaptureWindowStates& captureWindowStates() { return panelValues().captureWindowStates; }
ObservableList& dictateAudioBands() { return panelValues().dictateAudioBands; }

// ---- attachments ----

PendingAttachment::PendingAttachment() : _state(std::make_shared<State>()) {}

bool PendingAttachment::isCompleted() const { return _state->completed; }

void PendingAttachment::complete() {
    if (_state->completed) return;
    _state->completed = true;
    _state->done.cancel();
}

void PendingAttachment::fail(std::exception_ptr error) {
    if (_state->completed) return;
    _state->completed = true;
    _state->error = std::move(error);
    _state->done.cancel();
}

namespace {
std::exception_ptr attachmentTimeout(const QString& what, Millis limit) {
    return std::make_exception_ptr(
        AttachmentTimeout(QStringLiteral("%1 did not attach within %2 ms").arg(what).arg(limit.count()).toStdString()));
}
}  // namespace

QCoro::Task<PendingAttachment::Outcome> PendingAttachment::wait(Millis limit, QString what) const {
    const std::shared_ptr<State> state = _state;
    if (!state->completed) co_await clock().sleepFor(limit, state->done);
    if (!state->completed) co_return Outcome{attachmentTimeout(what, limit)};
    co_return Outcome{state->error};
}

PendingAttachment CaptureAttachments::begin(const QString& kind) {
    PendingAttachment pending;
    panelValues().attachments.insert_or_assign(kind, pending);
    return pending;
}

bool CaptureAttachments::contains(const QString& kind) { return panelValues().attachments.count(kind) > 0; }

void CaptureAttachments::complete(const QString& kind) {
    const auto it = panelValues().attachments.find(kind);
    if (it != panelValues().attachments.end()) it->second.complete();
}

void CaptureAttachments::remove(const QString& kind) { panelValues().attachments.erase(kind); }

// ---- channel handlers ----

EncodableValue handleAssistantPanelCall(const uiengine::MethodCall& call) {
    if (call.method == kStateMethod) {
        panelValues().assistantWindowState.setValue(stringKeyedMap(call.arguments, kStateMethod));
    } else if (call.method == kBandsMethod) {
        panelValues().assistantAudioBands.setValue(bandLevels(call.arguments));
    } else if (call.method == kPlacementMethod) {
        storePlacement(stringKeyedMap(call.arguments, kPlacementMethod));
    }
    return {};
}

EncodableValue handleCapturePanelsCall(const uiengine::MethodCall& call) {
    if (call.method == kStateMethod) {
        EncodableMap state = stringKeyedMap(call.arguments, kStateMethod);
        const EncodableValue* kind = state.find(kKindKey);
        if (ObservableMap* target = kind && kind->isString() ? panelValues().captureWindowStates.find(kind->toString()) : nullptr)
            target->setValue(std::move(state));
    } else if (call.method == kBandsMethod) {
        panelValues().dictateAudioBands.setValue(bandLevels(call.arguments));
    }
    return {};
}

void bindCaptureWindows(uiengine::BinaryMessenger* messenger) {
    uiengine::MethodChannel(messenger, kCapturePanelsChannel)
        .setMethodCallHandler([](const uiengine::MethodCall& call, uiengine::MethodResult result) {
            result.success(handleCapturePanelsCall(call));
        });
}

void bindAssistantPanel(uiengine::BinaryMessenger* messenger) {
    uiengine::MethodChannel(messenger, kAssistantPanelChannel)
        .setMethodCallHandler([](const uiengine::MethodCall& call, uiengine::MethodResult result) {
            result.success(handleAssistantPanelCall(call));
        });
}

void keepPanelTask(QCoro::Task<void> task) {
    static auto* const tasks = new std::vector<QCoro::Task<void>>;
    std::erase_if(*tasks, [](const QCoro::Task<void>& kept) { return kept.isReady(); });
    if (!task.isReady()) tasks->push_back(std::move(task));
}

void resetPanelWindowsForTesting() {
    g_panelWindows = false;
    PanelValues& v = panelValues();
    v.assistantWindowState.setValue({});
    v.assistantPlacement.setValue({});
    v.assistantAudioBands.setValue({});
    for (const QString& kind : v.captureWindowStates.kinds()) v.captureWindowStates.find(kind)->setValue({});
    v.dictateAudioBands.setValue({});
    v.attachments.clear();
}

}  // namespace tamvo

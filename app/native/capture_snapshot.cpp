#include "native/capture_snapshot.h"

#include "api/models/account_models.h"
#include "native/capture_channel.h"
#include "native/hotkey_sync.h"
#include "native/product_host.h"
#include "platform/debug_log.h"

#include <QSet>

namespace tamvo {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

EncodableMap presetToNative(const VoicePreset& preset) {
    return EncodableMap{{QStringLiteral("id"), preset.id},
                        {QStringLiteral("name"), preset.name},
                        {QStringLiteral("shortLabel"), preset.shortLabel},
                        {QStringLiteral("intent"), preset.intent},
                        {QStringLiteral("slot"), preset.slot ? EncodableValue(*preset.slot) : EncodableValue()}};
}

// Built outside the coroutine: the compiler mishandles brace-built maps inside one.
EncodableMap meetingDefaults(const Me& me) {
    return EncodableMap{{QStringLiteral("meetingType"), me.defaultMeetingType},
                        {QStringLiteral("summaryLanguage"), me.defaultSummaryLanguage},
                        {QStringLiteral("summaryInstructions"), me.meetingSummaryInstructions},
                        {QStringLiteral("spokenLanguageHint"), me.spokenLanguageHint}};
}

}  // namespace

QString activeCapturePresetId(const Me& me, const std::vector<VoicePreset>& presets) {
    const QString wanted = me.activeVoicePresetId.value_or(QString());
    if (!wanted.isEmpty()) {
        for (const VoicePreset& preset : presets)
            if (preset.id == wanted) return wanted;
    }
    for (const VoicePreset& preset : presets)
        if (preset.slot == 2) return preset.id;
    return presets.empty() ? QString() : presets.front().id;
}

QCoro::Task<void> applyCaptureSnapshot(std::vector<RewriteMacro> macros, Me me, std::vector<VoicePreset> presets) {
    const QString activeId = activeCapturePresetId(me, presets);
    ProductHost::setStripSilence(me.stripSilence);

    EncodableList nativePresets;
    nativePresets.reserve(presets.size());
    for (const VoicePreset& preset : presets) nativePresets.emplace_back(presetToNative(preset));
    co_await CaptureChannel::applyPresets(activeId, std::move(nativePresets));

    EncodableList nativeMacros;
    QSet<QString> macroIds;
    nativeMacros.reserve(macros.size());
    for (const RewriteMacro& macro : macros) {
        nativeMacros.emplace_back(macro.toNative());
        macroIds.insert(macro.id);
    }
    co_await CaptureChannel::applyMacros(std::move(nativeMacros));

    co_await HotkeySync::sync(std::move(macroIds));

    co_await CaptureChannel::applyMeetingDefaults(meetingDefaults(me));

    DebugLog::line(QStringLiteral("capture"), QStringLiteral("sync"),
                   QStringLiteral("presets=%1 macros=%2 active=%3").arg(presets.size()).arg(macros.size()).arg(activeId));
}

QCoro::Task<bool> AppliedCaptureRevision::pushIfNew(std::shared_ptr<AppliedCaptureRevision> applied, CaptureConfig config) {
    if (applied->_revision == config.revision) co_return false;
    const QString revision = config.revision;
    co_await applyCaptureSnapshot(std::move(config.macros), std::move(config.me), std::move(config.presets));
    applied->_revision = revision;
    co_return true;
}

}  // namespace tamvo

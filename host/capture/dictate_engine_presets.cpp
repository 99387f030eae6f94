// Choosing a take's preset: the picker before a take, and the latch of digits and arrows while it
// starts.

#include "dictate_engine.h"
#include "dictate_engine_internal.h"

#include "voice_recorder.h"

#include "capture_log.h"

#include <algorithm>
#include <utility>

namespace tamvo {

using namespace dictate_internal;

// --- presets: picker and latch --------------------------------------------------------------

void DictateEngine::openPicker() {
    if (state() != kEngineIdle) return;
    std::vector<CapturePreset> list = presets();
    if (list.empty()) list.push_back(preset());
    const Alive alive = _alive;
    _picker.show(
        std::move(list), preset().id,
        [alive](const CapturePreset& chosen) {
            withEngine(alive, [&chosen](DictateEngine& engine) {
                if (!engine.enabled()) engine.hooks.notify(offNote);
                else engine.startDictate(chosen.id);
            });
        },
        [] {}, true, 0);
}

void DictateEngine::startPresetLatch() {
    // Keys already taken when the take was recognised stay taken: none goes to the application
    // between the double tap and now.
    const bool keysTaken = std::exchange(_earlyKeys, false);
    if (keysTaken) {
        if (_latchTask) _latchTask->cancel();
        _latchTask.reset();
    } else {
        endPresetLatch();
    }
    _latchOpen = true;
    _latchOpenedAt = uptime();
    if (!keysTaken) installLatchInterceptor();
    const SleepCanceller watch;
    _latchTask = watch;
    detach(watchLatch(_alive, watch));
    CaptureLog::info(kDictateArea, QStringLiteral("preset-latch"),
                     {{QStringLiteral("open"), true}, {QStringLiteral("count"), static_cast<int64_t>(presets().size())}});
    refreshBubble();
}

QCoro::Task<void> DictateEngine::watchLatch(Alive alive, SleepCanceller cancel) {
    co_await clock().sleepFor(presetLatchSpeechGrace, cancel);
    for (;;) {
        {
            const auto engine = alive.lock();
            if (!engine || cancel.isCancelled()) co_return;
            DictateEngine& self = **engine;
            if (!self._latchOpen) co_return;
            const std::chrono::nanoseconds elapsed = uptime() - self._latchOpenedAt;
            // Open until the user speaks, but at least the grace and at most the maximum.
            if ((self._recorder.hasDetectedSpeech() && elapsed >= presetLatchSpeechGrace) ||
                elapsed >= presetLatchMaxDuration) {
                CaptureLog::info(kDictateArea, QStringLiteral("preset-latch"),
                                 {{QStringLiteral("open"), false}, {QStringLiteral("speech"), self._recorder.hasDetectedSpeech()}});
                self.endPresetLatch();
                co_return;
            }
        }
        co_await clock().sleepFor(presetLatchCheckInterval, cancel);
    }
}

void DictateEngine::endPresetLatch() {
    _latchOpen = false;
    if (_latchTask) _latchTask->cancel();
    _latchTask.reset();
    _latchRouting.remove();
    _picker.hide();
    if (state() == kDictateListening) refreshBubble();
}

void DictateEngine::installLatchInterceptor() {
    const Alive alive = _alive;
    _latchRouting.install(
        [alive](quint16 keyCode, bool isRepeat) {
            withEngine(alive, [=](DictateEngine& engine) { engine.handleLatchKey(keyCode, isRepeat); });
        },
        [alive] {
            const auto engine = alive.lock();
            return engine && (*engine)->_latchOpen;
        });
}

void DictateEngine::handleLatchKey(quint16 code, bool isRepeat) {
    // Taken before the take began: kept for it.
    if (_earlyKeys && !_latchOpen) {
        _earlyKeyPresses.emplace_back(code, isRepeat);
        return;
    }
    if (!_latchOpen || state() != kDictateListening) return;
    const std::vector<CapturePreset> ordered = orderedPresets();
    const int n = static_cast<int>(ordered.size());
    const auto current = std::find_if(ordered.begin(), ordered.end(), [this](const CapturePreset& p) { return p.id == preset().id; });
    const int i = current == ordered.end() ? 0 : static_cast<int>(current - ordered.begin());
    switch (code) {
    case kDictateRightArrow:
    case kDictateDownArrow:
        if (n > 0) applyPreset(ordered[static_cast<std::size_t>((i + 1 + n) % n)], std::nullopt);
        return;
    case kDictateUpArrow:
    case kDictateLeftArrow:
        if (n > 0) applyPreset(ordered[static_cast<std::size_t>((i - 1 + n) % n)], std::nullopt);
        return;
    case kDictateEscKey: cancelFor(QStringLiteral("Esc was pressed")); return;
    default: break;
    }
    // Digits act once per press; Return, Enter and Space arrive here too and mean nothing.
    if (isRepeat) return;
    if (const auto digit = latchDigitKeys().find(code); digit != latchDigitKeys().end()) selectSlot(digit->second);
}

void DictateEngine::selectSlot(int slot) {
    const std::vector<CapturePreset> ordered = orderedPresets();
    const auto bySlot = std::find_if(ordered.begin(), ordered.end(), [slot](const CapturePreset& p) { return p.slot == slot; });
    if (bySlot != ordered.end()) {
        applyPreset(*bySlot, slot);
    } else if (slot >= 1 && slot <= static_cast<int>(ordered.size())) {
        applyPreset(ordered[static_cast<std::size_t>(slot - 1)], slot);
    } else {
        hooks.notify(QStringLiteral("No preset in slot ") + QString::number(slot));
    }
}

void DictateEngine::applyPreset(const CapturePreset& chosen, std::optional<int> slot) {
    makeCurrent(chosen);
    refreshBubble();
    reportState();
    const QString prefix = slot ? QStringLiteral("Preset ") + QString::number(*slot) + QStringLiteral(" · ") : QStringLiteral("Preset · ");
    hooks.notify(prefix + chosen.shortLabel + QStringLiteral(" · speak when ready"));
}

}  // namespace tamvo

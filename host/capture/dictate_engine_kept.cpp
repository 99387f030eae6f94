// Takes that could not be sent: kept in memory and on disk, and sent again by themselves once the
// server answers and the account's presets are there.

#include "dictate_engine.h"
#include "dictate_engine_internal.h"

#include "kept_dictation_takes.h"

#include <algorithm>

namespace tamvo {

using namespace dictate_internal;

QString DictateEngine::keepTake(const QString& keptId, const QByteArray& wav, const TakeTarget& target,
                                const std::optional<QString>& appLabel, const QString& presetId) {
    for (const Kept& k : _kept) {
        if (!keptId.isEmpty() && k.id == keptId) return keptId;
    }
    const KeptOwner owner = hooks.owner();
    QString id = KeptDictationTakes::keep(KeptDictationTakes::Take{keptId, wav, presetId, appLabel, owner});
    if (id.isEmpty()) {
        dictateLog(QStringLiteral("the take could not be kept on disk; it is kept until quit"));
        // Under its key all the same: its sends stay one request.
        id = keptId.isEmpty() ? QStringLiteral("memory-") + QString::number(++_sendSerial) : keptId;
    }
    _kept.push_back(Kept{id, wav, target, appLabel, presetId, owner});
    dictateLog(QStringLiteral("take kept (%1 waiting)").arg(_kept.size()));
    scheduleResend();
    return id;
}

void DictateEngine::discardKept(const QString& id) {
    if (id.isEmpty()) return;
    std::erase_if(_kept, [&id](const Kept& k) { return k.id == id; });
    KeptDictationTakes::discard(id);
    if (_retryKeptId == id) _retryKeptId.clear();
    if (_kept.empty()) _resendPoll.reset();
}

void DictateEngine::restoreKeptTakes() {
    // The signed-in account's, on this backend: another's wait for it.
    for (KeptDictationTakes::Take& take : KeptDictationTakes::load(hooks.owner())) {
        if (std::any_of(_kept.begin(), _kept.end(), [&](const Kept& k) { return k.id == take.id; })) continue;
        _kept.push_back(Kept{take.id, std::move(take.wav), TakeTarget{}, take.appLabel, take.presetId, take.owner});
    }
    if (!_kept.empty()) dictateLog(QStringLiteral("%1 kept take(s) from before").arg(_kept.size()));
    scheduleResend();
}

std::vector<QString> DictateEngine::keptTakeIds() const {
    std::vector<QString> ids;
    for (const Kept& k : _kept) ids.push_back(k.id);
    return ids;
}

void DictateEngine::scheduleResend() {
    if (_kept.empty() || _resendPoll) return;
    const Alive alive = _alive;
    _resendPoll = clock().periodic(resendInterval, [alive] { withEngine(alive, [](DictateEngine& e) { e.resendKept(); }); });
}

void DictateEngine::resendKept() {
    if (_kept.empty()) {
        _resendPoll.reset();
        return;
    }
    // Not while a take records or is being sent: the kept ones go one at a time, in between. A
    // failure on screen does not hold them back; its Retry stays offered meanwhile.
    if ((state() != kEngineIdle && state() != kDictateError) || !hooks.allowed() || !signedIn()) return;
    if (std::any_of(_kept.begin(), _kept.end(), [](const Kept& k) { return k.sending; })) return;
    // Only a take of the account signed in now, on its own backend.
    const KeptOwner owner = hooks.owner();
    const auto mine = std::find_if(_kept.begin(), _kept.end(), [&owner](const Kept& k) { return owner.owns(k.owner) && !k.refused; });
    if (mine == _kept.end()) return;
    Kept& next = *mine;
    // A take made before the account's presets arrived waits for them.
    if (next.presetId.startsWith(QStringLiteral("local-")) &&
        (accountPresets() != AccountPresets::some || homePresetId().startsWith(QStringLiteral("local-"))))
        return;
    next.sending = true;
    dictateLog(QStringLiteral("sending a kept take again"));
    detach(send(next.wav, next.id, true));
}

}  // namespace tamvo

#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tamvo {

struct CaptureConfig;
struct Me;
struct RewriteMacro;
struct VoicePreset;

// The preset the native side starts with: the profile's active one while it exists, else the
// first in slot 2, else the first; "" without presets.
QString activeCapturePresetId(const Me& me, const std::vector<VoicePreset>& presets);

// Pushes one capture configuration to the native side: presets with the active id, macros, the
// hotkey bindings re-registered without the chords of deleted macros, meeting defaults. Each step
// waits for the one before; a failure ends the push there and reaches the caller.
QCoro::Task<void> applyCaptureSnapshot(std::vector<RewriteMacro> macros, Me me, std::vector<VoicePreset> presets);

// The configuration revision the native side holds. A revision counts as applied only once its
// whole push succeeded, so after a failed push the next poll pushes the same revision again.
class AppliedCaptureRevision {
public:
    const std::optional<QString>& revision() const { return _revision; }
    // Pushes `config` unless its revision is the one applied; true when it pushed. A failed push
    // leaves the applied revision as it was and reaches the caller.
    static QCoro::Task<bool> pushIfNew(std::shared_ptr<AppliedCaptureRevision> applied, CaptureConfig config);
    // After sign-out: the next configuration is pushed whatever its revision.
    void forget() { _revision.reset(); }

private:
    std::optional<QString> _revision;
};

}  // namespace tamvo

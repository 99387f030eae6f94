#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace tamvo::os {

// Modifier masks of registered hot keys, in the system's own hot-key modifier space.
namespace CarbonModifiers {
inline constexpr quint32 command = 256;
inline constexpr quint32 shift = 512;
inline constexpr quint32 option = 2048;
inline constexpr quint32 control = 4096;
}  // namespace CarbonModifiers

struct HotKeyError {
    enum class Code {
        // Another application holds the chord.
        taken,
        // Global hot keys do not work in this session.
        unavailable,
        // The key code has no key on this keyboard.
        unknownKey,
    };
    Code code = Code::unavailable;
    QString description() const;
};

// System-wide hot keys: a chord (virtual key code plus modifier mask) that reaches us whichever
// application is in front, and that the front application never sees.
class HotKeyRegistry : public QObject {
    Q_OBJECT
public:
    ~HotKeyRegistry() override;

    // Registers the chord under `id`, replacing whatever `id` held before. On failure `id`
    // holds nothing.
    virtual std::optional<HotKeyError> registerHotKey(quint32 id, quint32 keyCode, quint32 carbonModifiers) = 0;
    virtual void unregisterHotKey(quint32 id) = 0;
    virtual void unregisterAll() = 0;

signals:
    void pressed(quint32 id);
    void released(quint32 id);
};

}  // namespace tamvo::os

#include "native/hotkey_sync.h"

#include "keltrig.h"
#include "native/capture_channel.h"
#include "native/hotkey_bindings.h"
#include "platform/debug_log.h"

#include <QMetaObject>

namespace tamvo {

std::map<int64_t, QString> HotkeySync::_actions;
bool HotkeySync::_subscribed = false;

namespace {

QMetaObject::Connection& pressConnection() {
    static QMetaObject::Connection connection;
    return connection;
}

QCoro::Task<void> startAction(QString kind, std::optional<QString> arg) {
    try {
        co_await CaptureChannel::startBindingAction(kind, arg);
    } catch (const std::exception& error) {
        // Not shown to the user: a hotkey has no surface of its own to report on.
        DebugLog::error(QStringLiteral("hotkeys"), QStringLiteral("route"), error);
    }
}

QString joinIds(const QList<int64_t>& ids) {
    QStringList texts;
    for (int64_t id : ids) texts.append(QString::number(id));
    return texts.join(QLatin1Char(','));
}

}  // namespace

QCoro::Task<void> HotkeySync::boot() {
    if (!_subscribed) {
        _subscribed = true;
        pressConnection() = QObject::connect(&Keltrig::instance(), &Keltrig::onPressed, [](qint64 id) { _route(id); });
    }
    co_await sync();
}

QCoro::Task<void> HotkeySync::sync(std::optional<QSet<QString>> aliveMacroIds) {
    try {
        uiengine::EncodableMap snapshot = co_await CaptureChannel::hotkeysSnapshot();
        if (aliveMacroIds) snapshot = pruneStaleChords(snapshot, *aliveMacroIds);
        HotkeyBindings built = bindingsFromMap(snapshot);
        const QList<int64_t> refused = co_await Keltrig::applyBindings(built.bindings);
        _actions = std::move(built.actions);
        if (!refused.isEmpty()) {
            DebugLog::line(QStringLiteral("hotkeys"), QStringLiteral("sync"),
                           QStringLiteral("refused ids=") + joinIds(refused));
        }
    } catch (const std::exception& error) {
        DebugLog::error(QStringLiteral("hotkeys"), QStringLiteral("sync"), error);
    }
}

void HotkeySync::_route(int64_t id) {
    const auto found = _actions.find(id);
    if (found == _actions.end()) return;
    const QString& action = found->second;
    if (action == QLatin1String("dictate") || action == QLatin1String("assistant") || action == QLatin1String("refine")) {
        startAction(action, std::nullopt);
    } else if (action.startsWith(QLatin1String("preset:"))) {
        startAction(QStringLiteral("preset"), action.mid(7));
    } else if (action.startsWith(QLatin1String("macro:"))) {
        startAction(QStringLiteral("macro"), action.mid(6));
    }
}

const std::map<int64_t, QString>& HotkeySync::actions() { return _actions; }

void HotkeySync::resetForTesting() {
    QObject::disconnect(pressConnection());
    _subscribed = false;
    _actions.clear();
}

}  // namespace tamvo

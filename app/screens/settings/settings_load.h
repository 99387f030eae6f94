#pragma once

#include "screens/settings/settings_kit.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QVBoxLayout;
class QWidget;

namespace tamvo {

class SessionController;

// How far a pane's load got. A pane shows its data only once it loaded; a load that failed is
// shown with Retry in place of the data, and the pane saves nothing until a load goes through, so
// that a save never replaces stored data with the empty fields of a pane that never got it.
class SettingsLoad {
public:
    // A load starts: the failure it retries goes; data already shown stays while it runs.
    void begin();
    void succeed();
    void fail(const std::exception_ptr& failure);

    bool running() const { return _running; }
    const std::optional<QString>& error() const { return _error; }
    // What the pane shows came from the backend, and nothing failed since.
    bool showsData() const { return _loaded && !_error; }

private:
    bool _running = false;
    bool _loaded = false;
    std::optional<QString> _error;
};

// Refuses (throws) to replace the hotkey document with one built on a copy the pane never read:
// the stored bindings would give way to the defaults.
void refuseUnreadHotkeys(bool read);

// The session's configuration (profile, presets, macros) read afresh: a pane that shows it syncs
// the session when it opens. Throws why the sync did not go through; nothing outside a session.
QCoro::Task<void> syncSessionConfiguration(QPointer<SessionController> session);

// The load of a pane that shows the session's configuration: a sync of the session, after the
// pane's own data when it has some (the hotkey document). Keeps how it went, and loads again by
// itself when a sync of the session goes through after it failed.
class SettingsPaneLoad : public QObject {
    Q_OBJECT
public:
    // Reads the pane's own data; throws what went wrong.
    using Step = std::function<QCoro::Task<void>()>;

    SettingsPaneLoad(SessionController* session, Step ownData = {}, QObject* parent = nullptr);

    const SettingsLoad& status() const { return _status; }
    // Never fails: a failure goes to `status`. Does nothing while a load runs.
    QCoro::Task<void> load();
    // The pane went away: a running load leaves it alone.
    void dispose() { _disposed = true; }

signals:
    void changed();

private:
    QPointer<SessionController> _session;
    Step _ownData;
    SettingsLoad _status;
    bool _disposed = false;
};

// What a pane shows in place of its data while it has none it may show: a loading block until its
// first load ends, or, after a failed load, the failure with Retry (`BoardFailurePane` named
// `<name>Failure`, its button `<name>Retry`). None once the pane shows its data.
QWidget* settingsLoadStandIn(const SettingsLoad& load, const QString& name, std::function<void()> retry);

// The place of a pane's stand-in, a layout of its own added at the end of `column`. The stand-in
// is made anew only when what it shows changes, so that a pane that redraws keeps its Retry (and
// the keyboard on it).
class SettingsStandInSlot {
public:
    SettingsStandInSlot(QVBoxLayout* column, QString name, std::function<void()> retry);

    // Shows what `load` asks for; answers whether the pane may show its data.
    bool update(const SettingsLoad& load);

private:
    QVBoxLayout* _column;
    QString _name;
    std::function<void()> _retry;
    QPointer<QWidget> _standIn;
    // The failure the stand-in shows, "" while it waits; none without a stand-in.
    std::optional<QString> _shown;
};

// A pane built once: the stand-in's place under what `column` holds so far, then the widget that
// holds the pane's data, whose column (no margins, 12 px between items) the pane fills.
class SettingsPaneBody {
public:
    SettingsPaneBody(QVBoxLayout* column, QString name, std::function<void()> retry);

    QVBoxLayout* column() const { return _column; }
    // Shows the pane's data or its stand-in, as `load` says.
    void update(const SettingsLoad& load);

private:
    SettingsStandInSlot _standIn;
    QWidget* _body;
    QVBoxLayout* _column;
};

// Retry for a pane whose state loads with `load()`: runs it while the state lives.
template <typename State>
std::function<void()> settingsRetry(State* state) {
    return [state = QPointer<State>(state)] {
        if (state) startSettingsAction(state->load());
    };
}

}  // namespace tamvo

#pragma once

#include "controller/update_state.h"
#include "updater/updater_controller_holder.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

namespace tamvo::update {
class MirevoController;
}

namespace tamvo {

class DeskSaveCoordinator;

// What a button of an update surface does.
enum class UpdateAction {
    none,
    check,              // a check whose result the pane shows
    tryAgain,           // a check whose result is not shown
    download,
    restart,            // the restart guards, then the install hand-off
    openFreshInstall,
    openBackgroundItems,
    prepareAgain,       // a fresh check, then the download
    skip,
    later,              // skip (not awaited), then dismiss the card
    copyReport,
    cancelCapture,
};

struct UpdateButton {
    QString label;
    UpdateAction action = UpdateAction::none;
    bool enabled = true;
    bool secondary = false;
    bool operator==(const UpdateButton&) const = default;
};

// What one update surface shows, top to bottom.
struct UpdateCardModel {
    enum class Progress { none, determinate, running };

    QString title;
    // The installed and the offered version (the Updates pane).
    std::optional<QString> versions;
    // A setting of the updater that was refused, and why.
    std::optional<QString> notice;
    QString body;
    // The updater's settings and phase, for whoever looks into an update: behind "Details".
    QString details;
    std::optional<QString> status;   // the pane's status line (normal colour)
    std::optional<QString> failure;  // advice or the failure's text (error colour)
    std::optional<QString> message;  // the last failed action (error colour)
    Progress progress = Progress::none;
    double fraction = 0;
    std::vector<UpdateButton> buttons;
};

// The values a surface reads at every rebuild.
struct UpdateView {
    bool hasController = false;
    update::UpdateState state = update::UpdateIdle{};
    std::optional<QString> descriptorVersion;
    UpdaterUiPhase phase = UpdaterUiPhase::idle;
    std::optional<QString> version;
    bool mandatory = false;
    QString channel;
    QString packageId;
    // The running version as the last check read it, and the offered release with its build.
    std::optional<QString> installedVersion;
    std::optional<QString> offeredVersion;
    // Why a setting of the updater was refused, when one was.
    std::optional<QString> settingNotice;

    static UpdateView of(const UpdaterControllerHolder& holder);
};

// The texts the surfaces share.
namespace updatetext {
inline const QString kApprovalAdvice =
    QStringLiteral("Allow Tamvo updates to run in the background in the desktop settings, then retry.");
inline const QString kNotWritableAdvice = QStringLiteral(
    "This install location is not writable. Move Tamvo Assistant to a folder you own (~/Applications), reopen it, then "
    "update again. Or download the installer from the official link.");
inline const QString kCaptureBusy = QStringLiteral("Finish or cancel capture before restarting.");
inline const QString kSaveCancelled = QStringLiteral("Save cancelled — update not installed yet.");
inline const QString kReportCopied = QStringLiteral("Report copied to clipboard.");
}  // namespace updatetext

bool isApprovalError(const update::UpdateState& state);
// The advice for a failed state: the approval text, the not-writable text when the error speaks
// of permissions, else what happened and what to do in words (updateFailureText).
QString repairCopy(const update::UpdateFailed& failed);
// The controller's state in the words of the pane's headline ("ready to install"), for its phase line.
QString phaseWords(const update::UpdateState& state);
// received ÷ total clamped to 0..1; none for a total at or below `runningBelow`.
std::optional<double> downloadFraction(const update::UpdateDownloading& downloading, qint64 runningBelow);

enum class OverlayKind { none, hard, soft };
// Which surface the desk overlay shows. `dismissed` holds the version put off with "Later"
// (itself none when the card was dismissed for an unnamed version).
OverlayKind overlayKind(const UpdateView& view, bool hasHolder, bool softEnabled,
                        const std::optional<std::optional<QString>>& dismissed);
// Whether the sign-in screen's banner shows its card: only for phase exactly "available".
bool bannerShows(const UpdateView& view, bool hasHolder, const std::optional<std::optional<QString>>& dismissed);

UpdateCardModel hardSurfaceModel(const UpdateView& view, bool busy, const std::optional<QString>& message);
UpdateCardModel softCardModel(const UpdateView& view, bool busy, const std::optional<QString>& message);
// The Updates pane's card with a controller.
UpdateCardModel updatesPaneModel(const UpdateView& view, bool busy, const std::optional<QString>& message);
// The status line of a check started from the pane.
QString checkResultLine(const update::ManualUpdateCheckResult& result);

// The actions behind the buttons. Each fails with the error the surface shows.
namespace updateactions {
// Capture guard, then the desk's unsaved edits, then the install hand-off. Fails with a StateError
// "Finish or cancel capture before restarting." or "Save cancelled — update not installed yet."
QCoro::Task<void> restart(QPointer<update::MirevoController> controller, QPointer<DeskSaveCoordinator> saves);
// A fresh check, then the download when it found a release to download: a check result is used
// only once, so downloading again needs a new one.
QCoro::Task<void> prepareAgain(QPointer<update::MirevoController> controller);
// The plain-text problem report on the clipboard: the failed state's own, else a new one with the
// running version as app version and the offered release as update version.
void copyReport(update::MirevoController& controller);
QCoro::Task<void> run(UpdateAction action, QPointer<update::MirevoController> controller, QPointer<DeskSaveCoordinator> saves);
}  // namespace updateactions

// One action at a time per surface: a busy flag and the last failure's text.
class UpdateActionRunner : public QObject {
    Q_OBJECT
public:
    // `logEvent` names the log line of a failure; `clearOnApproval`: the approval error leaves no
    // message (the surface explains that case itself).
    UpdateActionRunner(QString logEvent, bool logFailures, bool clearOnApproval, QObject* parent = nullptr);

    bool busy() const { return _busy; }
    const std::optional<QString>& message() const { return _message; }
    void setMessage(std::optional<QString> message);
    // Ignored while busy.
    QCoro::Task<void> runAction(std::function<QCoro::Task<void>()> action);

signals:
    void changed();

private:
    QString _logEvent;
    bool _logFailures;
    bool _clearOnApproval;
    bool _busy = false;
    std::optional<QString> _message;
};

}  // namespace tamvo

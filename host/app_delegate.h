#pragma once

#include "clock/clock.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWindow>

#include <functional>
#include <memory>
#include <vector>

namespace tamvo {

class AssistantPanelHost;
class AuthPlugin;
class CaptureHost;
class CapturePermissions;
class DeskRuntime;

// The application-level events the native host handles: the two launching steps, reopen
// requests (a second launch of the app) and "tamvo:" URLs opened with it. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // How long after launching a reopen request is ignored.
    static constexpr int reopenSuppressionMs = 2000;
    // How long the UI's sign-in read and the capture side's start wait for the desk's first frame
    // before they go anyway (the desk may stay hidden at launch).
    static constexpr Millis captureStartHoldLimit{1000};

    AppDelegate(DeskRuntime& runtime, CaptureHost& capture, CapturePermissions& permissions, AuthPlugin& auth,
                AssistantPanelHost& assistantPanel, QObject* parent = nullptr);

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // Each URL as the text it was opened with.
    void openUrls(const QStringList& urls);
    // Closing the last window never quits: the tray stays.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    // Whether a window of this application that the user opened (the desk, a dialog) is up.
    static bool hasVisibleWindows();

    const QDateTime& suppressReopenUntil() const { return _suppressReopenUntil; }

    // Runs `work` on the main thread on the turn after the desk's first frame, or when the desk
    // shows nothing within the capture's hold limit. At once when that moment has passed, or when
    // launching held nothing back.
    void afterDeskFrame(std::function<void()> work);
    // How long work for after the desk's first content frame waits for that frame at most.
    static constexpr Millis deskContentHoldLimit{3000};
    // Runs `work` on the main thread on the turn after the desk's first frame that shows the UI's
    // content (the first screen, such as the sign-in card) is on screen, or when that frame has
    // not come within deskContentHoldLimit; at once when the desk was not shown at launch, has no
    // UI layer, or that moment has passed. For start-up work nothing on the first screen needs.
    void afterDeskContent(std::function<void()> work);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The UI's first read of the stored sign-in waits for the desk's first frame on screen; the
    // capture side's start (keyring, tray, event taps) waits for that too, and, when the desk
    // shows at launch, for the desk's first content frame, so that neither holds them back.
    void holdCaptureUntilDeskFrame();
    void releaseCapture();
    // Work for after the desk's first content frame waits from when the desk is shown at launch.
    void holdUntilDeskContent();
    void releaseDeskContentWork();

    DeskRuntime& _runtime;
    CaptureHost& _capture;
    CapturePermissions& _permissions;
    AuthPlugin& _auth;
    AssistantPanelHost& _assistantPanel;
    // The distant past until launching has finished.
    QDateTime _suppressReopenUntil = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    QPointer<QWidget> _heldForDesk;
    QPointer<QWindow> _heldForDeskWindow;
    std::unique_ptr<Timer> _captureHoldLimit;
    bool _deskFramePending = false;
    std::vector<std::function<void()>> _afterDeskFrame;
    QPointer<QWidget> _contentDesk;
    std::unique_ptr<Timer> _deskContentLimit;
    bool _deskContentPending = false;
    // The UI's root is in the desk: the desk's next drawing shows it.
    bool _deskContentBuilt = false;
    QMetaObject::Connection _deskContentWatch;
    std::vector<std::function<void()>> _afterDeskContent;
};

}  // namespace tamvo

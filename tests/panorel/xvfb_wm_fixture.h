#pragma once

#include "xvfb_fixture.h"

#include <QProcess>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamvo::test {

// The private Xvfb server of XvfbFixture with openbox managing it, and a probe program (given by
// its path) running on the server's xcb platform: this test process runs offscreen, so real X
// windows of the window host live in the probe, which takes commands on stdin and answers one line
// each on stdout. Skipped without Xvfb or openbox.
class WindowManagerXvfb : public XvfbFixture {
protected:
    explicit WindowManagerXvfb(QString probe) : _probePath(std::move(probe)) {}

    void SetUp() override;
    void TearDown() override;

    bool waitFor(const std::function<bool()>& condition, int timeoutMs);
    bool windowManagerRuns();
    // openbox names itself the manager early in its start, and a window mapped before it has
    // started is left unmapped: a window of this test's own, mapped until openbox frames it (and
    // then destroyed), shows that it has started.
    bool windowManagerFrames();
    // Stops the window manager where it is, or lets it go on: while it is stopped, the requests
    // it would carry out (a managed window's moves and resizes) wait.
    void pauseWindowManager(bool paused);
    // Sends a command to the probe and answers its reply that starts with `prefix`.
    QString ask(const QString& command, const QString& prefix);
    // The probe's first line, read or still to come, that starts with `prefix`; lines passed over
    // stay for later calls.
    QString probeLine(const QString& prefix, int timeoutMs);
    // The window id at the end of a probe line.
    static unsigned long idIn(const QString& line);
    static QRectF frameIn(const QString& line);
    unsigned long focusedWindow();
    unsigned long inputFocus();
    bool isViewable(unsigned long window);
    // The 32-bit items of the property `name` of `window` when it has that type (an atom, given
    // by name: "WINDOW", "CARDINAL", "ATOM", "WM_STATE"), at most `length` of them; none when the
    // window or the property is missing. Items come as unsigned long, as Xlib hands them.
    std::vector<unsigned long> property32(unsigned long window, const char* name, const char* type, long length);
    // The window's map state for a failure message: "gone", "unmapped", "unviewable" or "viewable",
    // with its WM_STATE when the window manager gave it one.
    std::string mapStateText(unsigned long window);
    // The window's outer frame as the X server and the window manager have it, in screen
    // coordinates: the client area where the server has it, widened by the _NET_FRAME_EXTENTS.
    std::optional<QRectF> serverFrame(unsigned long window);
    static bool near(const QRectF& a, const QRectF& b);
    static std::string text(const QRectF& r);

    // The probe's first line ("ready ...").
    const QString& readyLine() const { return _ready; }

    // How long a wait may go on before what it waits for counts as never coming. Only a bound:
    // every wait ends as soon as the server or the probe shows its state, and a loaded machine
    // can take many seconds to start a window manager or map a window.
    static constexpr int kBound = 60'000;

    // The server is 640 by 480: screen coordinates flip about its bottom edge.
    static constexpr double flip = 480;

private:
    QString _probePath;
    QProcess _wm;
    QProcess _probe;
    QString _ready;
    QStringList _unread;
    // Xlib's previous error handler, restored at the end.
    void* _previousErrorHandler = nullptr;
};

}  // namespace tamvo::test

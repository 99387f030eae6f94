#include "os/linux/window_compositing.h"

#include "os/linux/x11_selections.h"

#include <atomic>

namespace tamvo::os {

namespace {

enum StartAnswer : int { notYet, composited, notComposited, used };
std::atomic<int> g_startAnswer{notYet};

bool askSeeThroughComposited() {
    xcb_connection_t* connection = toolkitX11Connection();
    return !connection || compositingManagerRunning(connection, defaultX11ScreenNumber());
}

}  // namespace

bool compositingManagerRunning(xcb_connection_t* connection, int screen) {
    return x11SelectionHasOwner(connection, "_NET_WM_CM_S" + QByteArray::number(screen));
}

bool seeThroughWindowsComposited() {
    const int ahead = g_startAnswer.exchange(used);
    if (ahead == composited || ahead == notComposited) return ahead == composited;
    return askSeeThroughComposited();
}

void prepareSeeThroughAnswerForStart() {
    const int answer = askSeeThroughComposited() ? composited : notComposited;
    int expected = notYet;
    g_startAnswer.compare_exchange_strong(expected, answer);
}

}  // namespace tamvo::os

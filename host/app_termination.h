#pragma once

#include <functional>

namespace tamvo {

// How the app ends: the tray's Quit row, the restart after a permission grant, and SIGTERM or
// SIGINT all come here.
class AppTermination {
public:
    // Ends every running event loop at once. QCoreApplication::quit() would first ask each window
    // to close and give up when one refuses, and the desk window only hides when closed.
    static void terminate();
    // Whether terminate() ran. A request made before the main loop starts (a signal while the app
    // launches) is kept here, so that main() does not enter the loop at all.
    static bool requested();

    // Installed first thing in main(), before anything slow, so that a signal during start-up is
    // never the default ending (killed, not exited). Until watchSignals() runs, a signal only waits.
    static void catchTerminationSignals();
    // Calls `onSignal` on the main loop for every SIGTERM or SIGINT caught so far and from now on.
    // Needs the application object.
    static void watchSignals(std::function<void()> onSignal);
};

}  // namespace tamvo

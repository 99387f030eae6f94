#pragma once

#include <QColor>

#include <functional>

namespace tamvo {

class MainHostWindow;

// Regular: the desk is up and the app shows as a normal application. Accessory: only the tray
// icon and the capture panels remain.
enum class ActivationPolicy { regular, accessory };

// The one place that shows and hides the desk window. Main thread only.
class DeskChrome {
public:
    DeskChrome() = delete;

    static void showDesk();
    static void hideDesk();
    // The first top-level MainHostWindow, or nullptr.
    static MainHostWindow* hostWindow();

    // True after showDesk(), false after hideDesk(); false in every new process.
    static bool wantsDesk();
    static ActivationPolicy activationPolicy();

    // Whether the assistant panel is on screen, for the log line of showDesk(); none set reads false.
    static void setAssistantVisibleProbe(std::function<bool()> probe);
    // Told of every switch of the policy. Linux has no Dock or application menu, so what a switch
    // means (if anything) is the host's choice.
    static void setActivationPolicyHandler(std::function<void(ActivationPolicy)> handler);
};

// The colours of the native panels; each made once and kept for the life of the process.
class NQNS {
public:
    NQNS() = delete;

    static const QColor& sheet();
    static const QColor& ink();
    static const QColor& muted();
    static const QColor& accent();
    static const QColor& rule();
};

}  // namespace tamvo

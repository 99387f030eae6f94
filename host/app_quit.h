#pragma once

#include "clock/clock.h"

#include <QObject>

#include <functional>
#include <memory>

namespace tamvo {

// How the app quits once it runs: the desk first saves what its editors hold (or asks what to do
// with what cannot be saved), then the captures wind down and the event loop ends.
//
// The tray's Quit waits for the desk's answer as long as it takes (the user may be answering a
// question); the user can always choose Quit again, which quits at once. A signal (the session
// ending, `kill`) asks the desk to save without questions and quits after its answer or after
// kSignalDeadline, whichever comes first. Without a desk to ask, both quit at once.
class AppQuit : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Asks the windows whether the app may end now; false: the desk was asked and answers
        // later (answered() or unheard()). `mayAsk` false: nobody is there to answer questions.
        std::function<bool(bool mayAsk)> askWindows;
        // Ends what the captures are doing (a dictation, the assistant, a meeting).
        std::function<void()> windDown;
        // Ends the event loop.
        std::function<void()> terminate;
    };

    static constexpr Millis kSignalDeadline{1500};

    explicit AppQuit(Hooks hooks, QObject* parent = nullptr);
    ~AppQuit() override;

    void quitFromUser();
    void quitFromSignal();

    // The desk's answer: true lets the app end; false keeps it running (the user cancelled).
    void answered(bool terminate);
    // The question reached no desk.
    void unheard();

    bool waiting() const { return _waiting; }
    bool finished() const { return _finished; }

private:
    void request(bool fromSignal);
    void finish();

    Hooks _hooks;
    bool _waiting = false;
    bool _fromSignal = false;
    bool _finished = false;
    std::unique_ptr<Timer> _deadline;
};

}  // namespace tamvo

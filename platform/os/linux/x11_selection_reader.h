#pragma once

#include "clock/clock.h"
#include "os/pasteboard.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tamvo::os {

// The two X selections the app reads.
enum class X11Selection { clipboard, primary };

// Reads what another X client holds as a selection, on a thread and an X connection of its own.
// The selection's owner answers when it likes (a busy one late, a hung one never), and a read on
// the toolkit's own connection would hold the GUI thread as long. Each read asks the owner for
// the targets it offers, then for the data it needs, on a window of its own (a large answer comes
// in increments, the protocol's INCR), and ends by its deadline: the caller goes on without it,
// the window goes, and whatever the owner sends later is dropped with it. Reads run one after the
// other; one whose deadline passed while it waited is not begun. The thread and its connection
// start with the first read and end with the object. Main thread only, but for the reads.
class X11SelectionReader final : public QObject {
    Q_OBJECT
public:
    X11SelectionReader();
    ~X11SelectionReader() override;
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    // Every representation the owner offers, named as the toolkit names them (the text targets
    // UTF8_STRING, STRING and TEXT as "text/plain", in UTF-8; other targets by their own names),
    // without the protocol's own targets and those that name server resources (PIXMAP). Empty
    // when nobody owns the selection; nothing when the owner did not answer in time (or there is
    // no X server to ask).
    QCoro::Task<std::optional<QList<PasteboardEntry>>> readAll(X11Selection selection, Millis deadline);
    // The selection's text: UTF8_STRING where it is offered, else UTF-8 plain text, else STRING
    // (Latin-1).
    QCoro::Task<PasteboardTextRead> readText(X11Selection selection, Millis deadline);

    // The requests the thread has begun, in all (for tests).
    int begun() const;

    struct Request;

private:
    class Connection;

    void submit(const std::shared_ptr<Request>& request);
    static QCoro::Task<bool> answered(std::shared_ptr<Request> request, Millis deadline);
    void run();

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::shared_ptr<Request>> _queue;
    bool _stopping = false;
    int _begun = 0;
    // Wakes the thread out of a wait for the X server when the object goes.
    int _stopFd = -1;
    std::thread _thread;
};

}  // namespace tamvo::os

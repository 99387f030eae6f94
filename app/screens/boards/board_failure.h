#pragma once

#include "api/tamvo_client_exception.h"

#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class QPushButton;

namespace tamvo {

class DeskMessage;
class UnsentDrafts;
class UnsentSlot;

// Why the backend did not take what the user sent. `unreached`: the request never got there, so
// the screen that keeps the input sends it again by itself once the backend answers.
struct SendRefusal {
    SendRefusal(QString text, bool never = false) : message(std::move(text)), unreached(never) {}
    static SendRefusal of(const std::exception_ptr& failure, const std::optional<QString>& fallback = std::nullopt) {
        return SendRefusal(boardFailureText(failure, fallback), backendDidNotTake(failure));
    }

    QString message;
    bool unreached = false;
};

// The words beside input a screen kept after a send that failed: why, and, when the entry goes
// by itself once the server answers (its send never reached the backend), that it is kept and will
// be sent ("Cannot reach the server. Your task is kept and sent as soon as the server answers.").
// `entry` names it: "Your task", "Your reminder", "Your entry".
QString keptInputText(const QString& reason, bool goesByItself, const QString& entry);
// The same for the kept draft of `slot`, with the reason its follow callback gives (none while it
// is being sent): it goes by itself unless it waits for the user.
std::optional<QString> keptDraftText(const UnsentSlot& slot, const std::optional<QString>& reason, const QString& entry);
// Follows, through `unsent`, the draft a board's composer keeps in `slot` of `drafts`, while
// `composer` lives. Each time it is kept, its `keptDraftText` goes to `error` and stays beside it,
// with Retry, until the backend takes it; the kept draft goes again by itself, not by
// `resendWhenBack`. Once it was delivered (or discarded) `error` goes and `startAfresh` clears the
// fields. `changed` tells the composer's view.
void followKeptDraft(UnsentSlot& unsent, UnsentDrafts& drafts, const QString& slot, const QObject* composer,
                     QString entry, std::optional<QString>& error, bool& resendWhenBack,
                     std::function<void()> changed, std::function<void()> startAfresh);

// How every board shows a failure: the message in the desk's error box and, under it, "Retry",
// in the place where the board's data would be. A board that shows it shows no empty state and no
// count beside it. Named `<name>Failure`, with the box `<name>Error` and the button `<name>Retry`.
// While it is shown the desk listens for the backend more often (`syncOftenWhileShown`).
class BoardFailurePane : public QWidget {
    Q_OBJECT
public:
    BoardFailurePane(const QString& message, const QString& name, std::function<void()> retry, QWidget* parent = nullptr);

    QString message() const;
    QPushButton* retryButton() const { return _retry; }

private:
    DeskMessage* _box;
    QPushButton* _retry;
};

// Runs `reload` each time the session's sync goes through again while `page` sits in a desk; the
// board's own state decides whether it has a failure to recover from. Bound when the page is first
// shown (a page is put into its desk after it is made). Outside a desk it does nothing.
void reloadOnSyncRecovery(QWidget* page, std::function<void()> reload);

// Hands the page's screens the desk's kept unsent input (`bind`), once, when the page is first shown
// inside a desk. Outside a desk nothing is kept beyond the screen.
void keepUnsentInDesk(QWidget* page, std::function<void(UnsentDrafts&)> bind);

// While `widget` is shown inside a desk, the desk's session syncs more often than at its usual
// pace (QuickSync), so that a screen showing a failure or holding input it could not send hears
// soon that the backend answers again (`SessionController::syncSucceeded`).
void syncOftenWhileShown(QWidget* widget);

// The user pressed a Retry on `page` inside a desk: besides what that Retry loads, the desk's
// session syncs at once, so that every other view waiting for the backend hears at once whether it
// answers again. Outside a desk it does nothing.
void syncNowFromDesk(QWidget* page);

}  // namespace tamvo

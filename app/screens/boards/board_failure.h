#pragma once

#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class QPushButton;

namespace tamvo {

class DeskMessage;

// The text a board shows for a failed call: the backend's message, else `fallback`, else the
// failure's own text ("Unknown error" when it has none).
QString boardFailureText(std::exception_ptr failure, const std::optional<QString>& fallback = std::nullopt);

// How every board shows a failure: the message in the desk's error box and, under it, "Retry",
// in the place where the board's data would be. A board that shows it shows no empty state and no
// count beside it. Named `<name>Failure`, with the box `<name>Error` and the button `<name>Retry`.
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

}  // namespace tamvo

#include "screens/boards/board_failure.h"

#include "api/tamvo_client_exception.h"
#include "native/session_controller.h"
#include "routes/desk_controller.h"
#include "routes/desk_scope.h"
#include "theme/canvas.h"
#include "widgets/desk/desk_message.h"

#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tamvo {

QString boardFailureText(std::exception_ptr failure, const std::optional<QString>& fallback) {
    try {
        std::rethrow_exception(failure);
    } catch (const TamvoClientException& e) {
        return e.message().value_or(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        return fallback.value_or(QString::fromUtf8(e.what()));
    } catch (...) {
        return fallback.value_or(QStringLiteral("Unknown error"));
    }
}

BoardFailurePane::BoardFailurePane(const QString& message, const QString& name, std::function<void()> retry, QWidget* parent)
    : QWidget(parent) {
    setObjectName(name + QStringLiteral("Failure"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _box = new DeskMessage(message, true);
    _box->setObjectName(name + QStringLiteral("Error"));
    column->addWidget(_box);
    _retry = new QPushButton(QStringLiteral("Retry"));
    _retry->setObjectName(name + QStringLiteral("Retry"));
    _retry->setAccessibleName(QStringLiteral("Retry"));
    _retry->setFlat(true);
    _retry->setCursor(Qt::PointingHandCursor);
    Canvas::sansFont({.color = QColor::fromRgba(Canvas::accent), .fontSize = 13, .fontWeight = 600}).applyTo(*_retry);
    // The click may rebuild the board around this pane: the reload starts after it returns.
    connect(_retry, &QPushButton::clicked, this, [this, retry = std::move(retry)] {
        if (retry) QMetaObject::invokeMethod(this, retry, Qt::QueuedConnection);
    });
    column->addWidget(_retry, 0, Qt::AlignLeft);
}

QString BoardFailurePane::message() const { return _box->text(); }

namespace {

// Binds the page to its desk's session on the first show.
class SyncRecoveryHook : public QObject {
public:
    SyncRecoveryHook(QWidget* page, std::function<void()> reload) : QObject(page), _page(page), _reload(std::move(reload)) {
        page->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _page && event->type() == QEvent::Show && !_bound) {
            if (DeskController* desk = DeskScope::maybeOf(_page)) {
                _bound = true;
                connect(&desk->session(), &SessionController::syncSucceeded, this, [this] {
                    if (_reload) _reload();
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* _page;
    std::function<void()> _reload;
    bool _bound = false;
};

}  // namespace

void reloadOnSyncRecovery(QWidget* page, std::function<void()> reload) { new SyncRecoveryHook(page, std::move(reload)); }

}  // namespace tamvo

#include "screens/boards/board_failure.h"

#include "api/tamvo_client_exception.h"
#include "clock/clock.h"
#include "native/session_controller.h"
#include "routes/desk_controller.h"
#include "routes/desk_scope.h"
#include "theme/canvas.h"
#include "widgets/desk/desk_message.h"

#include <QEvent>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tamvo {

QString boardFailureText(std::exception_ptr failure, const std::optional<QString>& fallback) {
    try {
        std::rethrow_exception(failure);
    } catch (const TamvoClientException& e) {
        return e.message().value_or(QString::fromUtf8(e.what()));
    } catch (const ApiTransportError&) {
        return userFailureText(failure);
    } catch (const ApiDecodingError&) {
        return fallback.value_or(userFailureText(failure));
    } catch (const ApiTypeError&) {
        return fallback.value_or(userFailureText(failure));
    } catch (const std::exception& e) {
        return fallback.value_or(QString::fromUtf8(e.what()));
    } catch (...) {
        return fallback.value_or(QStringLiteral("Unknown error"));
    }
}

bool failedToReachBackend(const std::exception_ptr& failure) {
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiTimeoutError&) {
        return false;
    } catch (const ApiTransportError& e) {
        switch (e.networkError()) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError: return true;
        default: return false;
        }
    } catch (...) {
    }
    return false;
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
    syncOftenWhileShown(this);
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

// One per session: syncs every few seconds while anything holds it.
class QuickSync : public QObject {
public:
    static constexpr std::chrono::seconds kInterval{3};

    static QuickSync& of(SessionController& session) {
        static const QString name = QStringLiteral("tamvoQuickSync");
        if (auto* found = session.findChild<QuickSync*>(name, Qt::FindDirectChildrenOnly)) return *found;
        auto* made = new QuickSync(&session);
        made->setObjectName(name);
        return *made;
    }

    void hold() {
        if (_holders++ > 0) return;
        QPointer<SessionController> session(_session);
        _timer = clock().periodic(std::chrono::duration_cast<Millis>(kInterval), [session] {
            // A sync still under way (one that waits for a dead server's time-out) is left to end,
            // not doubled.
            if (session && !session->syncing()) session->syncCapture();
        });
    }

    void release() {
        if (_holders == 0 || --_holders > 0) return;
        _timer.reset();
    }

private:
    explicit QuickSync(SessionController* session) : QObject(session), _session(session) {}

    SessionController* _session;
    int _holders = 0;
    std::unique_ptr<Timer> _timer;
};

// Holds the quick sync of the widget's desk while the widget is shown.
class QuickSyncHold : public QObject {
public:
    explicit QuickSyncHold(QWidget* widget) : QObject(widget), _widget(widget) { widget->installEventFilter(this); }
    ~QuickSyncHold() override { drop(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _widget) {
            if (event->type() == QEvent::Show && !_quick) {
                if (DeskController* desk = DeskScope::maybeOf(_widget)) {
                    _quick = &QuickSync::of(desk->session());
                    _quick->hold();
                }
            } else if (event->type() == QEvent::Hide) {
                drop();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void drop() {
        if (_quick) _quick->release();
        _quick = nullptr;
    }

    QWidget* _widget;
    QPointer<QuickSync> _quick;
};

}  // namespace

void reloadOnSyncRecovery(QWidget* page, std::function<void()> reload) { new SyncRecoveryHook(page, std::move(reload)); }

void syncOftenWhileShown(QWidget* widget) { new QuickSyncHold(widget); }

}  // namespace tamvo

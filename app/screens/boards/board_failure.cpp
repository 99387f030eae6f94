#include "screens/boards/board_failure.h"

#include "api/tamvo_client_exception.h"
#include "native/session_controller.h"
#include "routes/desk_controller.h"
#include "routes/desk_scope.h"
#include "state/quick_sync.h"
#include "state/unsent_drafts.h"
#include "theme/canvas.h"
#include "widgets/desk/desk_message.h"

#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tamvo {

QString keptInputText(const QString& reason, bool goesByItself, const QString& entry) {
    if (!goesByItself) return reason;
    // A server's own reason may come without its full stop.
    const bool ended = reason.endsWith(u'.') || reason.endsWith(u'!') || reason.endsWith(u'?') || reason.endsWith(u'…');
    return reason + (ended ? QStringLiteral(" ") : QStringLiteral(". ")) + entry +
           QStringLiteral(" is kept and sent as soon as the server answers.");
}

std::optional<QString> keptDraftText(const UnsentSlot& slot, const std::optional<QString>& reason, const QString& entry) {
    if (!reason) return std::nullopt;
    const std::optional<UnsentDraft> draft = slot.draft();
    return keptInputText(*reason, draft && draft->stage != UnsentDraft::Stage::waiting, entry);
}

void followKeptDraft(UnsentSlot& unsent, UnsentDrafts& drafts, const QString& slot, const QObject* composer,
                     QString entry, std::optional<QString>& error, bool& resendWhenBack,
                     std::function<void()> changed, std::function<void()> startAfresh) {
    unsent.follow(
        drafts, slot, composer,
        [&unsent, &error, &resendWhenBack, entry = std::move(entry), changed = std::move(changed)](
            const std::optional<QString>& reason) {
            // Its reason stays beside it, with Retry, until the backend takes it.
            error = keptDraftText(unsent, reason, entry);
            resendWhenBack = false;
            changed();
        },
        [&error, startAfresh = std::move(startAfresh)] {
            // Delivered (or discarded): the composer starts afresh.
            error.reset();
            startAfresh();
        });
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
        syncNowFromDesk(this);
        if (retry) QMetaObject::invokeMethod(this, retry, Qt::QueuedConnection);
    });
    column->addWidget(_retry, 0, Qt::AlignLeft);
    syncOftenWhileShown(this);
}

QString BoardFailurePane::message() const { return _box->text(); }

namespace {

// Runs `bind` with the page's desk when the page is first shown inside one.
class DeskBindHook : public QObject {
public:
    DeskBindHook(QWidget* page, std::function<void(DeskController&)> bind) : QObject(page), _page(page), _bind(std::move(bind)) {
        page->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _page && event->type() == QEvent::Show && _bind) {
            if (DeskController* desk = DeskScope::maybeOf(_page)) std::exchange(_bind, nullptr)(*desk);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* _page;
    std::function<void(DeskController&)> _bind;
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

void reloadOnSyncRecovery(QWidget* page, std::function<void()> reload) {
    new DeskBindHook(page, [page, reload = std::move(reload)](DeskController& desk) {
        QObject::connect(&desk.session(), &SessionController::syncSucceeded, page, [reload] {
            if (reload) reload();
        });
    });
}

void keepUnsentInDesk(QWidget* page, std::function<void(UnsentDrafts&)> bind) {
    new DeskBindHook(page, [bind = std::move(bind)](DeskController& desk) {
        if (bind) bind(desk.unsentDrafts());
    });
}

void syncOftenWhileShown(QWidget* widget) { new QuickSyncHold(widget); }

void syncNowFromDesk(QWidget* page) {
    if (DeskController* desk = DeskScope::maybeOf(page)) QuickSync::of(desk->session()).now();
}

}  // namespace tamvo

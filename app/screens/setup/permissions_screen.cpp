#include "screens/setup/permissions_screen.h"

#include "screens/setup/permission_items.h"
#include "screens/setup/permission_row.h"
#include "screens/setup/permissions_state.h"
#include "theme/canvas.h"
#include "widgets/desk/feedback_text_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tamvo {

namespace {

QColor colour(QRgb rgb) { return QColor::fromRgba(rgb); }

}  // namespace

PermissionsScreen::PermissionsScreen(std::function<void()> onGranted, QWidget* parent)
    : QWidget(parent), _state(new PermissionsState(std::move(onGranted), this)) {
    setObjectName(QStringLiteral("permissions-screen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("permissions-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    auto* page = new QWidget(scroll);
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(24, 40, 24, 40);
    auto* column = new QWidget(page);
    column->setObjectName(QStringLiteral("permissions-column"));
    column->setMaximumWidth(kMaxColumnWidth);
    centre->addStretch(1);
    centre->addWidget(column, 100);
    centre->addStretch(1);
    scroll->setWidget(page);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* icon = new PermissionBadge(QStringLiteral("security-high"), QStringLiteral("✦"), colour(Canvas::accent), column);
    icon->setObjectName(QStringLiteral("permissions-icon"));
    layout->addWidget(icon, 0, Qt::AlignLeft);
    layout->addWidget(setupLabel(QStringLiteral("FIRST, A FEW PERMISSIONS"), QStringLiteral("permissions-eyebrow"),
                            Canvas::sansFont({.color = colour(Canvas::accent), .fontSize = 12, .fontWeight = 700, .letterSpacing = 1.2}), column));
    layout->addWidget(setupLabel(QStringLiteral("Give Tamvo a place\nin your day."), QStringLiteral("permissions-heading"),
                            Canvas::displayFont(30, {.height = 1.15}), column));
    layout->addWidget(setupLabel(QStringLiteral("Allow each permission to continue. We will check for changes here and take "
                                           "you straight to your profile."),
                            QStringLiteral("permissions-intro"), Canvas::sansFont({.color = colour(Canvas::muted), .fontSize = 14}), column));

    _progress = setupProgressBar(QStringLiteral("permissions-progress"), column);
    layout->addWidget(_progress);

    // What the session offers capture; the command in it can be selected and copied.
    _session = setupLabel(QString(), QStringLiteral("permissions-session"),
                          Canvas::sansFont({.color = colour(Canvas::ink), .fontSize = 13}), column);
    _session->setTextFormat(Qt::PlainText);
    _session->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(_session);

    _rowsLayout = new QVBoxLayout;
    _rowsLayout->setSpacing(10);
    layout->addLayout(_rowsLayout);

    _dragTile = new AppDragTile(column);
    connect(_dragTile->handle(), &AppDragHandle::dragStarted, this, [this] { _state->dragApp(); });
    layout->addWidget(_dragTile);

    _note = setupLabel(QString(), QStringLiteral("permissions-note"), Canvas::sansFont({.color = colour(Canvas::muted), .fontSize = 13}), column);
    layout->addWidget(_note);
    _reopen = new FeedbackTextButton(QStringLiteral("Done with permissions? Reopen and verify"), column);
    _reopen->setObjectName(QStringLiteral("permissions-reopen"));
    connect(_reopen, &QAbstractButton::clicked, this, [this] { _state->restart(); });
    layout->addWidget(_reopen, 0, Qt::AlignLeft);

    _continue = new FeedbackTextButton(PermissionsState::kContinueWithoutCapture, column);
    _continue->setObjectName(QStringLiteral("permissions-continue"));
    connect(_continue, &QAbstractButton::clicked, this, [this] { _state->continueWithoutCapture(); });
    layout->addWidget(_continue, 0, Qt::AlignLeft);

    _error = setupLabel(QString(), QStringLiteral("permissions-error"), Canvas::sansFont({.color = colour(Canvas::danger), .fontSize = 13}), column);
    layout->addWidget(_error);
    _tryAgain = new FeedbackTextButton(QStringLiteral("Try again"), column);
    _tryAgain->setObjectName(QStringLiteral("permissions-try-again"));
    connect(_tryAgain, &QAbstractButton::clicked, this, [this] { _state->refresh(); });
    layout->addWidget(_tryAgain, 0, Qt::AlignLeft);
    layout->addStretch(1);

    connect(_state, &PermissionsState::changed, this, &PermissionsScreen::_render);
    _render();
}

PermissionsScreen::~PermissionsScreen() { _state->stop(); }

void PermissionsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _state->start();
}

void PermissionsScreen::_renderRows(const std::vector<PermissionStatus>& statuses) {
    if (statuses == _shownStatuses && _rows.size() == statuses.size()) return;
    for (PermissionRow* row : _rows) {
        _rowsLayout->removeWidget(row);
        row->deleteLater();
    }
    _rows.clear();
    for (const PermissionStatus& status : statuses) {
        const PermissionItem* item = permissionItem(status.key);
        if (!item) continue;
        auto* row = new PermissionRow(*item, status.granted, status.help, _rowsLayout->parentWidget(), status.settings);
        connect(row, &PermissionRow::allowRequested, this, [this](const QString& key) { _state->allow(key); });
        _rowsLayout->addWidget(row);
        _rows.push_back(row);
    }
    _shownStatuses = statuses;
}

void PermissionsScreen::_render() {
    const PermissionsState& s = *_state;
    _progress->setVisible(s.showsProgress());
    const QStringList sessionLines = s.sessionLines();
    _session->setVisible(!sessionLines.isEmpty());
    _session->setText(sessionLines.join(QLatin1Char('\n')));
    _session->setAccessibleName(sessionLines.join(QLatin1Char(' ')));
    _renderRows(s.statuses().value_or(std::vector<PermissionStatus>{}));
    for (PermissionRow* row : _rows) row->setAllowEnabled(s.allowEnabled());
    _dragTile->setVisible(s.showsDragTile());
    _dragTile->handle()->setEnabled(s.allowEnabled());
    _note->setText(s.note());
    _continue->setVisible(s.offersContinueWithoutCapture());
    _reopen->setVisible(s.showsReopen());
    _reopen->setEnabled(s.reopenEnabled());
    _error->setVisible(s.error().has_value());
    _error->setText(s.error().value_or(QString()));
    _tryAgain->setVisible(s.error().has_value());
}

}  // namespace tamvo

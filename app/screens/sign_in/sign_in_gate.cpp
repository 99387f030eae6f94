#include "screens/sign_in/sign_in_gate.h"

#include "native/session_controller.h"
#include "screens/sign_in/sign_in_status_indicator.h"
#include "screens/sign_in/updater_soft_banner.h"
#include "theme/canvas.h"
#include "widgets/desk/desk_card.h"
#include "widgets/desk/desk_message.h"
#include "widgets/desk/primary_button.h"
#include "widgets/lightning_mark.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tamvo {

namespace {

// An arrow leaving a box: the button opens the browser.
QIcon browserIcon() {
    const qreal dpr = 2;
    QPixmap pixmap(QSize(16, 16) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath box;
    box.moveTo(7, 3);
    box.lineTo(3, 3);
    box.lineTo(3, 13);
    box.lineTo(13, 13);
    box.lineTo(13, 9);
    p.drawPath(box);
    p.drawLine(QPointF(8, 8), QPointF(13, 3));
    p.drawPolyline(QPolygonF{QPointF(9.5, 3), QPointF(13, 3), QPointF(13, 6.5)});
    return QIcon(pixmap);
}

// The rounded paper-coloured frame around the indicator and the status label.
class StatusPillFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(Canvas::line), 1));
        p.setBrush(QColor(Canvas::paper));
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
};

}  // namespace

SignInGate::SignInGate(SessionController& session, std::optional<QUrl> redirect, QWidget* parent)
    : QWidget(parent), _session(&session), _redirect(std::move(redirect)) {
    setObjectName(QStringLiteral("signInGate"));

    auto* content = new QWidget();
    auto* cardColumn = new QVBoxLayout(content);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(14);

    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(10);
    titleRow->addWidget(new LightningMark(20, content));
    auto* title = new QLabel(SignInCardView::kTitle, content);
    title->setObjectName(QStringLiteral("signInTitle"));
    Canvas::displayFont(22).applyTo(*title);
    titleRow->addWidget(title);
    titleRow->addStretch();
    cardColumn->addLayout(titleRow);

    auto* pill = new StatusPillFrame(content);
    pill->setObjectName(QStringLiteral("signInStatusPill"));
    pill->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(10, 5, 12, 5);
    pillRow->setSpacing(8);
    _indicator = new SignInStatusIndicator(_pulse, pill);
    _indicator->setColours(QColor(Canvas::muted), QColor(Canvas::accent), QColor(Canvas::success));
    pillRow->addWidget(_indicator);
    _status = new QLabel(pill);
    _status->setObjectName(QStringLiteral("signInStatusLabel"));
    Canvas::sansFont({.fontSize = 13, .fontWeight = 600}).applyTo(*_status);
    pillRow->addWidget(_status);
    cardColumn->addWidget(pill, 0, Qt::AlignLeft);

    _explanation = new QLabel(content);
    _explanation->setObjectName(QStringLiteral("signInExplanation"));
    _explanation->setWordWrap(true);
    Canvas::sansFont({.color = QColor(Canvas::muted), .fontSize = 14, .height = 1.45}).applyTo(*_explanation);
    cardColumn->addWidget(_explanation);

    _error = new DeskMessage(QString(), true, content);
    _error->setObjectName(QStringLiteral("signInError"));
    cardColumn->addWidget(_error);

    _button = new PrimaryButton(QString(), false, browserIcon(), content);
    _button->setObjectName(QStringLiteral("signInButton"));
    _button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(_button, &PrimaryButton::clicked, this, &SignInGate::_signIn);
    cardColumn->addWidget(_button);

    auto* column = new QWidget();
    column->setObjectName(QStringLiteral("signInColumn"));
    column->setMaximumWidth(kMaxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    auto* card = new DeskCard(content, QMargins(28, 28, 28, 28), false, column);
    card->setObjectName(QStringLiteral("signInCard"));
    columnLayout->addWidget(card);
    _banner = new UpdaterSoftBanner(column);
    columnLayout->addWidget(_banner);

    // Centred both ways, scrolling when the window is too small for the card.
    auto* centre = new QWidget();
    auto* centreLayout = new QGridLayout(centre);
    centreLayout->setContentsMargins(24, 24, 24, 24);
    centreLayout->addWidget(column, 1, 1);
    centreLayout->setRowStretch(0, 1);
    centreLayout->setRowStretch(2, 1);
    // The middle column takes what it may (up to kMaxWidth); the sides share the rest.
    centreLayout->setColumnStretch(0, 1);
    centreLayout->setColumnStretch(1, 1000);
    centreLayout->setColumnStretch(2, 1);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("signInScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(centre);
    centre->setAutoFillBackground(true);
    QPalette paper = centre->palette();
    paper.setColor(QPalette::Window, QColor(Canvas::paper));
    centre->setPalette(paper);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    connect(&session, &SessionController::changed, this, &SignInGate::_refresh);
    _refresh();
}

SignInGate::~SignInGate() = default;

void SignInGate::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The pulse starts with the card's first showing and then runs for its whole life; it
    // ticks only while the card shows and its indicator moves.
    _pulse.start();
    _syncPulseTicks();
    _banner->lookUpHolder();
}

void SignInGate::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _syncPulseTicks();
}

void SignInGate::_syncPulseTicks() {
    _pulse.setTicking(isVisible() && _view.indicator != SignInIndicator::StaticIcon);
}

void SignInGate::_refresh() {
    if (!_session) return;
    _view = SignInCardView::of(_session->auth());
    _indicator->setKind(_view.indicator);
    _syncPulseTicks();
    _status->setText(_view.statusLabel);
    _explanation->setText(_view.explanation);
    _button->setLabel(_view.buttonLabel);
    const std::optional<QString>& error = _session->error();
    _error->setText(error.value_or(QString()));
    _error->setVisible(error.has_value());
}

void SignInGate::_signIn() {
    // presentSignIn turns every failure into the session's error text; it never throws.
    if (_session) _session->presentSignIn();
}

}  // namespace tamvo

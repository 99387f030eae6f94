#include "updater/updater_blocking_overlay.h"

#include "theme/canvas.h"
#include "updater/desk_save_coordinator.h"
#include "updater/update_card_widget.h"
#include "updater/updater_controller_holder.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tamvo {

namespace {

constexpr int kSoftInset = 24;
constexpr int kHardCardWidth = 480;

// The height a card takes at `width`: what its wrapped text needs there, else its own hint.
int cardHeightFor(const QWidget& card, int width) {
    const int wrapped = card.heightForWidth(width);
    return wrapped > 0 ? wrapped : card.sizeHint().height();
}

// The dimming layer: the ink colour at 45 % over the desk; it takes every pointer event.
class DimLayer : public QWidget {
public:
    explicit DimLayer(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("updaterHardSurface"));
        setAttribute(Qt::WA_NoMousePropagation);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor dim = QColor::fromRgba(Canvas::ink);
        dim.setAlphaF(0.45);
        painter.fillRect(rect(), dim);
    }
    void mousePressEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
    void wheelEvent(QWheelEvent*) override {}
};

}  // namespace

UpdaterBlockingOverlay::UpdaterBlockingOverlay(QWidget* child, bool signedIn, UpdaterControllerHolder* holder, QWidget* parent)
    : QWidget(parent), _content(child ? child : new QWidget()), _holder(holder), _signedIn(signedIn) {
    setObjectName(QStringLiteral("updaterBlockingOverlay"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_content);
    _runner = new UpdateActionRunner(QStringLiteral("overlayAction"), true, true, this);
    // The dimmed layer and the cards are made when an update first asks for them: most runs never
    // show either.
    connect(_runner, &UpdateActionRunner::changed, this, &UpdaterBlockingOverlay::_rebuild);
    if (_holder) connect(_holder, &UpdaterControllerHolder::changed, this, &UpdaterBlockingOverlay::_rebuild);
    _rebuild();
}

void UpdaterBlockingOverlay::setSignedIn(bool signedIn) {
    if (_signedIn == signedIn) return;
    _signedIn = signedIn;
    _rebuild();
}

void UpdaterBlockingOverlay::_rebuild() {
    const UpdateView view = _holder ? UpdateView::of(*_holder) : UpdateView();
    _kind = overlayKind(view, _holder != nullptr, _signedIn, _dismissedVersion);
    if (_kind == OverlayKind::hard) {
        _makeHardSurface();
        _hardCard->show(hardSurfaceModel(view, _runner->busy(), _runner->message()));
    }
    if (_kind == OverlayKind::soft) {
        _makeSoftCard();
        _softCard->show(softCardModel(view, _runner->busy(), _runner->message()));
    }
    if (_hardLayer) _hardLayer->setVisible(_kind == OverlayKind::hard);
    if (_softCard) _softCard->setVisible(_kind == OverlayKind::soft);
    _place();
}

void UpdaterBlockingOverlay::_makeHardSurface() {
    if (_hardLayer) return;
    _hardLayer = new DimLayer(this);
    _hardLayer->hide();
    // Placed by hand (see _place): a centred layout item would take its height for another width
    // than the card gets, and cut off the buttons under a message that wraps.
    _hardCard = new UpdateCardWidget(_hardLayer);
    connect(_hardCard, &UpdateCardWidget::actionRequested, this, &UpdaterBlockingOverlay::_act);
}

void UpdaterBlockingOverlay::_makeSoftCard() {
    if (_softCard) return;
    _softCard = new UpdateCardWidget(this);
    _softCard->setObjectName(QStringLiteral("updaterSoftCard"));
    _softCard->hide();
    connect(_softCard, &UpdateCardWidget::actionRequested, this, &UpdaterBlockingOverlay::_act);
}

void UpdaterBlockingOverlay::_place() {
    if (_hardLayer && _hardCard) {
        _hardLayer->setGeometry(rect());
        if (_hardLayer->isVisible()) _hardLayer->raise();
        const int hardWidth = std::max(0, std::min(kHardCardWidth, this->width() - 2 * kSoftInset));
        const int hardHeight = std::min(this->height(), cardHeightFor(*_hardCard, hardWidth));
        _hardCard->setGeometry((this->width() - hardWidth) / 2, (this->height() - hardHeight) / 2, hardWidth,
                               hardHeight);
    }
    if (_softCard) {
        const int width = std::max(0, this->width() - 2 * kSoftInset);
        const int height = cardHeightFor(*_softCard, width);
        _softCard->setGeometry(kSoftInset, this->height() - kSoftInset - height, width, height);
        if (_softCard->isVisible()) _softCard->raise();
    }
}

void UpdaterBlockingOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _place();
}

void UpdaterBlockingOverlay::_act(UpdateAction action) {
    QPointer<update::MirevoController> controller = _holder ? _holder->controller() : nullptr;
    if (action == UpdateAction::later) {
        // The skip is stored without waiting; its errors are the controller's own to ignore.
        if (controller && !std::holds_alternative<update::UpdateFreshInstallRequired>(controller->state()))
            _runner->runAction([controller]() -> QCoro::Task<void> {
                return updateactions::run(UpdateAction::later, controller, nullptr);
            });
        _dismissedVersion = _holder ? _holder->version() : std::nullopt;
        _rebuild();
        return;
    }
    QPointer<DeskSaveCoordinator> saves = DeskSaveCoordinator::maybeOf(this);
    _runner->runAction([action, controller, saves]() -> QCoro::Task<void> { return updateactions::run(action, controller, saves); });
}

}  // namespace tamvo

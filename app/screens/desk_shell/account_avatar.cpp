#include "screens/desk_shell/account_avatar.h"

#include "screens/desk_shell/shell_style.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <memory>

namespace tamvo {

AccountAvatar::AccountAvatar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("accountAvatar"));
    setFixedSize(kSide, kSide);
}

void AccountAvatar::setAccount(const QString& initial, const QString& imageUrl) {
    if (initial != _initial) {
        _initial = initial;
        update();
    }
    if (imageUrl == _imageUrl) return;
    _imageUrl = imageUrl;
    _image = QImage();
    const quint64 generation = ++_generation;
    update();
    if (!imageUrl.isEmpty() && _loader) _load(QUrl(imageUrl), generation);
}

QCoro::Task<void> AccountAvatar::_load(QUrl url, quint64 generation) {
    QPointer<AccountAvatar> self(this);
    QImage image;
    try {
        image = co_await _loader(url);
    } catch (...) {
        // A failed load leaves the initial in place.
        co_return;
    }
    if (!self || generation != self->_generation) co_return;
    self->_image = image;
    self->update();
}

QCoro::Task<QImage> AccountAvatar::fetchImage(QUrl url) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) co_return QImage();
    // An access manager of its own per picture, as the backend client has per call: it goes, with
    // its worker thread, once the picture is in.
    const auto network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    request.setTransferTimeout(15000);
    std::unique_ptr<QNetworkReply> reply(network->get(request));
    co_await reply.get();
    if (reply->error() != QNetworkReply::NoError) co_return QImage();
    co_return QImage::fromData(reply->readAll());
}

void AccountAvatar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (showsImage()) {
        QPainterPath clip;
        clip.addEllipse(circle);
        painter.setClipPath(clip);
        painter.drawImage(circle, _image);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(shellstyle::faded(shellstyle::accent(), 0.15));
    painter.drawEllipse(circle);
    painter.setPen(shellstyle::accent());
    painter.setFont(shellstyle::sans(14, QFont::DemiBold));
    painter.drawText(rect(), Qt::AlignCenter, _initial);
}

}  // namespace tamvo

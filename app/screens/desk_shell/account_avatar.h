#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace tamvo {

// The account's 32-point round avatar: the image at the account's image address once it has
// loaded, otherwise (no address, still loading, or a failed load) the initial on an accent tint.
class AccountAvatar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 32;
    // Fetches an image; an empty image or a failure means there is none.
    using Loader = std::function<QCoro::Task<QImage>(QUrl)>;

    explicit AccountAvatar(QWidget* parent = nullptr);

    // Starts loading when the address differs from the last one.
    void setAccount(const QString& initial, const QString& imageUrl);
    void setLoader(Loader loader) { _loader = std::move(loader); }

    const QString& initial() const { return _initial; }
    bool showsImage() const { return !_image.isNull(); }

    // The default loader: a GET of a web (http or https) address; other schemes load nothing.
    static QCoro::Task<QImage> fetchImage(QUrl url);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> _load(QUrl url, quint64 generation);

    QString _initial;
    QString _imageUrl;
    QImage _image;
    Loader _loader = &AccountAvatar::fetchImage;
    quint64 _generation = 0;
};

}  // namespace tamvo

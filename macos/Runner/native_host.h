#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace uiengine {
class Engine;
class MethodChannel;
}

namespace tamvo {

// The native side's start: the desk window with the engine's first view, the product channel's
// native end, and the UI module loaded into the engine.
class NativeHost : public QObject {
    Q_OBJECT
public:
    explicit NativeHost(uiengine::Engine& engine, QObject* parent = nullptr);
    ~NativeHost() override;

    // Creates the desk window and view, binds the native channels and runs the UI module.
    // Returns an empty string on success, otherwise why the UI layer could not start.
    QString start(const QString& modulePath);

    QWidget* deskWindow() const { return _deskWindow.data(); }
    qint64 deskViewId() const { return _deskViewId; }
    bool isProductReady() const { return _productReady; }
    uiengine::MethodChannel& productChannel() const { return *_product; }

signals:
    void productReady();

private:
    uiengine::Engine& _engine;
    std::unique_ptr<uiengine::MethodChannel> _product;
    QPointer<QWidget> _deskWindow;
    qint64 _deskViewId = 0;
    bool _productReady = false;
};

}  // namespace tamvo

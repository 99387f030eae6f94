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

namespace os {
class UserDefaults;
}

// The native side's start: the desk window with the engine's first view, the product channel handed
// to ProductBridge, the capture channel's readiness signal, and the UI module loaded into the
// engine.
class NativeHost : public QObject {
    Q_OBJECT
public:
    NativeHost(uiengine::Engine& engine, os::UserDefaults& defaults, QObject* parent = nullptr);
    ~NativeHost() override;

    // Creates the desk window and view, binds the native channels and runs the UI module.
    // Returns an empty string on success, otherwise why the UI layer could not start.
    QString start(const QString& modulePath);

    QWidget* deskWindow() const { return _deskWindow.data(); }
    qint64 deskViewId() const { return _deskViewId; }
    // The UI layer announced "productReady" to this host.
    bool isProductReady() const { return _productReady; }

signals:
    void productReady();

private:
    void handleProductReady();

    uiengine::Engine& _engine;
    os::UserDefaults& _defaults;
    std::unique_ptr<uiengine::MethodChannel> _product;
    std::unique_ptr<uiengine::MethodChannel> _capture;
    QPointer<QWidget> _deskWindow;
    qint64 _deskViewId = 0;
    bool _productReady = false;
};

}  // namespace tamvo

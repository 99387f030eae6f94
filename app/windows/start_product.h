#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>

namespace uiengine {
class Engine;
}

namespace tamvo {

class DeskSaveCoordinator;
class SessionController;
class TamvoApp;
class TamvoClient;
class UpdaterBootstrap;
class UpdaterControllerHolder;

// The long-lived objects start-up made. The UI layer keeps them until the process ends; tests
// let them go, the root application first.
struct StartedProduct {
    StartedProduct();
    ~StartedProduct();
    StartedProduct(const StartedProduct&) = delete;
    StartedProduct& operator=(const StartedProduct&) = delete;

    QString apiBase;
    std::shared_ptr<TamvoClient> client;
    std::unique_ptr<SessionController> session;
    std::unique_ptr<UpdaterControllerHolder> holder;
    std::unique_ptr<DeskSaveCoordinator> saves;
    std::unique_ptr<UpdaterBootstrap> bootstrap;
    QPointer<TamvoApp> app;
};

// Brings the UI layer up, each step after the one before: log, error hooks, sign-in state,
// backend client, product host, the "productReady" and "start" of the capture channel, hotkeys,
// session, update engine, and last the desk. The channel ends must already be bound. The native side holds product requests until
// "productReady", so the product host is bound before it. A failing step fails the whole task.
QCoro::Task<std::unique_ptr<StartedProduct>> startProduct(uiengine::Engine& engine);

// startProduct with its failure handed to UncaughtErrors (so it reaches the debug log) instead of
// the caller; then nothing is returned and no window has been launched.
QCoro::Task<std::unique_ptr<StartedProduct>> runProduct(uiengine::Engine& engine);

}  // namespace tamvo

#include "panels_fixture.h"

#include "capture_log.h"
#include "product_bridge.h"
#include "product_wire.h"

#include <QCoreApplication>
#include <QFile>
#include <QVBoxLayout>

namespace tamvo::test {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodCall;
using uiengine::MethodResponse;
using uiengine::MethodResult;

// ---- panels ----

uiengine::ViewId PanelsFixture::viewIdOf(const QString& kind) {
    if (kind == CapturePanelsHost::dictateKind) return 11;
    if (kind == CapturePanelsHost::refineKind) return 12;
    return 13;
}

PanelsFixture::PanelsFixture() : pair(uiengine::BinaryMessenger::createPair()) {
    screens.setScreens({os::Screen{QRectF(0, 0, 1440, 900), QRectF(0, 70, 1440, 805)}}, 0);
    ui = std::make_unique<FakeMethodEnd>(pair.second.get(), CapturePanelsHost::channelName);
    host.installOn(pair.first.get());

    for (const QString& kind : {CapturePanelsHost::dictateKind, CapturePanelsHost::refineKind, CapturePanelsHost::meetingKind}) {
        auto window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Tamvo ") + kind);
        auto* layout = new QVBoxLayout(window.get());
        auto* view = new QWidget(window.get());
        layout->addWidget(view);
        _views[viewIdOf(kind)] = view;
        _windows[kind] = std::move(window);
    }
    desk = std::make_unique<MainHostWindow>(defaults);
    auto* deskView = new QWidget();
    desk->attachContent(deskView);
    _views[deskViewId] = deskView;
    host.findView = [this](uiengine::ViewId id) -> QWidget* {
        const auto it = _views.find(id);
        return it == _views.end() ? nullptr : it->second;
    };
}

PanelsFixture::~PanelsFixture() {
    host.findView = nullptr;
    settle();
}

void PanelsFixture::advance(std::chrono::milliseconds by) {
    QCoreApplication::processEvents();
    clock.advance(by);
    settle();
}

bool PanelsFixture::advanceUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    for (std::chrono::milliseconds waited{0}; waited < limit && !done(); waited += std::chrono::milliseconds(1))
        advance(std::chrono::milliseconds(1));
    return done();
}

MethodResponse PanelsFixture::attach(const QString& kind) {
    return call(QStringLiteral("attach"), kind, EncodableMap{{QStringLiteral("viewId"), viewIdOf(kind)}});
}

MethodResponse PanelsFixture::call(const QString& method, const QString& kind, EncodableMap extra,
                                   std::optional<EncodableValue> revision) {
    EncodableMap arguments{{QStringLiteral("kind"), kind}};
    arguments.set(QStringLiteral("revision"), revision ? *revision : EncodableValue(host.revision(kind)));
    for (const auto& [key, value] : extra) arguments.set(key, value);
    return ui->call(method, arguments);
}

MethodResponse PanelsFixture::action(const QString& kind, const QString& name, EncodableMap extra,
                                     std::optional<EncodableValue> revision) {
    extra.set(QStringLiteral("action"), name);
    return call(QStringLiteral("action"), kind, std::move(extra), std::move(revision));
}

MethodResponse PanelsFixture::present(const QString& kind, EncodableValue width, EncodableValue height,
                                      std::optional<EncodableValue> revision) {
    return call(QStringLiteral("present"), kind,
                EncodableMap{{QStringLiteral("width"), std::move(width)}, {QStringLiteral("height"), std::move(height)}},
                std::move(revision));
}

std::vector<EncodableMap> PanelsFixture::states(const QString& kind) const {
    std::vector<EncodableMap> found;
    for (const EncodableValue& argument : ui->argumentsOf(QStringLiteral("state"))) {
        if (argument.toMap().getString(QStringLiteral("kind")) == kind) found.push_back(argument.toMap());
    }
    return found;
}

std::vector<EncodableList> PanelsFixture::bands() const {
    std::vector<EncodableList> found;
    for (const EncodableValue& argument : ui->argumentsOf(QStringLiteral("bands"))) found.push_back(argument.toList());
    return found;
}

QRectF PanelsFixture::frame(const QString& kind) const { return host.frameOf(*_windows.at(kind)); }

// ---- rewrite ----

RefineFixture::RefineFixture() : productPair(uiengine::BinaryMessenger::createPair()) {
    ProductBridge::resetForTesting();
    product = std::make_unique<FakeMethodEnd>(productPair.second.get(), productwire::channelName());
    // Rewrite requests wait for the test to answer them.
    product->answer([this](const MethodCall&, MethodResult result) { product->held().push_back(std::move(result)); });
    ProductBridge::setChannel(uiengine::MethodChannel(productPair.first.get(), productwire::channelName()));
    ProductBridge::markReady();

    workspace.addApplication(editor);
    const os::AxElement application = accessibility.addApplication(editor.pid, editor.localizedName);
    const os::AxElement window = accessibility.addElement(application, QStringLiteral("AXWindow"));
    field = accessibility.addTextField(window, QStringLiteral("Dear team, see you later."), os::AxRange{0, 9});
    // Accessibility frames are top-left: this one is (100, 660, 300, 40) in screen coordinates.
    accessibility.setFrame(field, QRectF(100, 200, 300, 40));
    accessibility.setFocused(field);
    workspace.bringToFront(editor.pid);

    engine = std::make_unique<RefineEngine>(selection, host);
    engine->hooks.note = [this](const QString& message) { notes << message; };
    engine->hooks.captureAllowed = [this] { return gateOpen; };
    engine->hooks.showDesk = [this] { ++deskRequests; };
}

RefineFixture::~RefineFixture() {
    // Late answers go to nobody.
    for (std::size_t i = _answered; i < product->held().size(); ++i) product->held()[i].success(EncodableMap{});
    settle();
    engine.reset();
    ProductBridge::resetForTesting();
}

void RefineFixture::select(const QString& value, os::AxRange selected) {
    accessibility.put(field, QStringLiteral("AXValue"), value);
    accessibility.put(field, QStringLiteral("AXSelectedTextRange"), selected);
}

void RefineFixture::start(const QString& action, std::optional<QString> instruction, bool reuseSource) {
    [](RefineEngine* target, QString a, std::optional<QString> i, bool r) -> QCoro::Task<void> {
        co_await target->run(std::move(a), std::move(i), r);
    }(engine.get(), action, std::move(instruction), reuseSource);
    settle();
}

void RefineFixture::answerNext(const EncodableValue& answer) {
    ASSERT_LT(_answered, product->held().size()) << "no rewrite request is waiting";
    product->held()[_answered++].success(answer);
    settle();
}

void RefineFixture::failNext(const QString& code, const QString& message) {
    ASSERT_LT(_answered, product->held().size()) << "no rewrite request is waiting";
    product->held()[_answered++].error(code, message);
    settle();
}

std::vector<EncodableMap> RefineFixture::rewriteRequests() const {
    std::vector<EncodableMap> found;
    for (const EncodableValue& argument : product->argumentsOf(QString(productwire::method::runRewrite))) found.push_back(argument.toMap());
    return found;
}

EncodableMap RefineFixture::lastRefine() const {
    const auto all = states(CapturePanelsHost::refineKind);
    return all.empty() ? EncodableMap{} : all.back();
}

QString RefineFixture::fieldValue() {
    return accessibility.attribute(field, QStringLiteral("AXValue")).as<QString>().value_or(QString());
}

}  // namespace tamvo::test

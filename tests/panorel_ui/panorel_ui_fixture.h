#pragma once

#include "panorel_multi_window.h"
#include "panorel_root.h"

#include "channels_product/channel_fakes.h"
#include "clock/virtual_clock.h"
#include "engine/engine.h"
#include "engine/method_channel.h"

#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <ostream>

#include "support/qt_printers.h"

namespace panorel_ui_fixture {

// Runs `task` without waiting; `done` and `error` tell how it ended.
struct Finished {
    bool done = false;
    QString error;
};
std::shared_ptr<Finished> startTask(QCoro::Task<void> task);

// What became of one addDialog.
struct Outcome {
    bool done = false;
    std::optional<uiengine::EncodableValue> value;
    QString error;
};

// A display map as the window host sends it.
uiengine::EncodableMap displayMap(QRectF visible, QSizeF size);
// A value in a short, stable text form ("{viewId=1, flag=true}").
QString describe(const uiengine::EncodableValue& value);

// The framework on an engine whose native end is scripted: the "panorel" host records every call
// and answers null (or as told), creation requests make an engine view and send "viewCreated"
// (or wait to be delivered), and the screen channel answers from `displays` and `cursor`. The
// clock is virtual; frames run only when a test runs them.
class Framework : public ::testing::Test {
protected:
    Framework();
    ~Framework() override;

    // Runs runMultiApp and waits until the main view's registration ended; then runs one frame.
    void start(panorel::MultiAppConfig config = panorel::MultiAppConfig(), bool firstFrame = true);
    // The content widget the builders made for a view.
    QWidget* contentOf(int64_t realId) const;
    std::shared_ptr<Outcome> openDialog(panorel::DialogOptions options = {}, QWidget* context = nullptr);
    // Makes the engine view for a held creation and sends its "viewCreated"; returns the view id.
    int64_t deliverCreated(int64_t token);
    void sendEvent(const uiengine::EncodableMap& arguments);
    void settle();

    panorel::PanorelRootState& root() { return panorel::globalRootState(); }
    panorel::ViewsManagerImpl& manager() { return root().viewsManager(); }
    // Host calls as "method {arguments}", in order.
    QStringList calls() const;
    QStringList methods() const { return host.methods(); }
    std::vector<uiengine::EncodableMap> argumentsOf(const QString& method) const;
    void clearCalls() { host.clear(); }

    // Runs first for every host call; returning true means it answered (or kept) the call.
    std::function<bool(const uiengine::MethodCall&, uiengine::MethodResult&)> intercept;
    enum class Creation { Answer, Hold };
    Creation creation = Creation::Answer;
    uiengine::EncodableValue existAnswer = true;
    QRectF parentBounds{100, 200, 960, 640};
    // Methods answered with an error of this code.
    std::map<QString, QString> failures;
    std::vector<int64_t> heldTokens;
    std::vector<uiengine::EncodableMap> displays;
    QPointF cursor{300, 300};
    // A running record that tests may add their own marks to; every host call goes in too.
    QStringList trace;
    QStringList reportedErrors;

    tamvo::VirtualClock clock;
    tamvo::ScopedClock scopedClock{clock};
    uiengine::Engine engine{QStringLiteral("tamvo.desk")};
    tamvo::test::FakeMethodEnd host{engine.nativeMessenger(), QStringLiteral("panorel")};
    tamvo::test::FakeMethodEnd screensEnd{engine.nativeMessenger(), QStringLiteral("panorel/screen_retriever")};
    uiengine::MethodChannel hostEvents{engine.nativeMessenger(), QStringLiteral("panorel")};
    uiengine::ViewId mainView = 0;
    QPointer<QWidget> desk;
    // The public ids the builders were called with, by real id.
    std::map<int64_t, int64_t> builtWith;
};

}  // namespace panorel_ui_fixture

#include "channels_product/channel_fakes.h"
#include "clock/virtual_clock.h"
#include "engine/engine.h"
#include "windows/assistant_panel_bubble.h"
#include "windows/capture_panel_window.h"
#include "windows/launch_capture_windows.h"
#include "windows/panel_windows.h"

#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <deque>

namespace tamvo {
namespace test_panel_startup {

using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodCall;
using uiengine::MethodResult;

// One dialog the start-up asked for, and what became of it.
struct DialogRequest {
    panorel::DialogOptions options;
    QPointer<QWidget> context;
    int64_t view = 0;  // 0 while or when no window was made
    QPointer<QWidget> content;
    // Fails the dialog's future later, as a dialog that goes wrong after its creation would.
    SleepCanceller end;
    std::exception_ptr laterFailure;
};

// Stands in for the multi-window framework: the root puts the main builder's content into the
// desk's view at once; each dialog gets a new engine view with its builder's content, unless the
// test makes its creation fail. A dialog's future completes only when the test ends it.
class FakeFramework {
public:
    FakeFramework(uiengine::Engine& engine, Clock& clock) : _engine(engine), _clock(clock) {
        setPanelWindowsFrameworkForTesting(
            {[this](uiengine::Engine& e, panorel::MultiAppConfig config, panorel::ViewBuilder builder) {
                 return runMultiApp(e, std::move(config), std::move(builder));
             },
             [this](panorel::ViewBuilder builder, panorel::DialogOptions options, QWidget* context) {
                 return addDialog(std::move(builder), std::move(options), context);
             }});
    }
    ~FakeFramework() { setPanelWindowsFrameworkForTesting({}); }

    QCoro::Task<void> runMultiApp(uiengine::Engine& engine, panorel::MultiAppConfig config, panorel::ViewBuilder builder) {
        configs.push_back(std::move(config));
        handlersAtRoot = engine.uiMessenger()->hasMessageHandler(kCapturePanelsChannel) &&
                         engine.uiMessenger()->hasMessageHandler(kAssistantPanelChannel);
        const uiengine::ViewId main = engine.mainView();
        engine.setViewContent(main, builder(engine.viewWidget(main), 1));
        co_return;
    }

    QCoro::Task<EncodableValue> addDialog(panorel::ViewBuilder builder, panorel::DialogOptions options, QWidget* context) {
        const size_t index = requests.size();
        requests.push_back(std::make_shared<DialogRequest>());
        const std::shared_ptr<DialogRequest> request = requests.back();
        request->options = std::move(options);
        request->context = context;
        if (failCreation && failCreation(index))
            throw std::runtime_error("Failed to create dialog window, tokenId: " + std::to_string(index));
        request->view = _engine.createView();
        request->content = builder(_engine.viewWidget(request->view), request->view);
        _engine.setViewContent(request->view, request->content);
        co_await _clock.sleepFor(std::chrono::hours(24), request->end);
        if (request->laterFailure) std::rethrow_exception(request->laterFailure);
        co_return EncodableValue();
    }

    QStringList titles() const {
        QStringList list;
        for (const auto& request : requests) list << request->options.title.value_or(QStringLiteral("?"));
        return list;
    }

    std::vector<panorel::MultiAppConfig> configs;
    bool handlersAtRoot = false;
    std::deque<std::shared_ptr<DialogRequest>> requests;
    std::function<bool(size_t index)> failCreation;

private:
    uiengine::Engine& _engine;
    Clock& _clock;
};

struct Report {
    QString context;
    QString text;
};

class PanelStartupTest : public ::testing::Test {
protected:
    PanelStartupTest() {
        resetCaptureWindowsForTesting();
        // Frames run only when a test runs them.
        engine.setFrameInterval(3600 * 1000);
        engine.setMainView(engine.createView());
        engine.addErrorHook([this](const QString& context, std::exception_ptr error) {
            QString text;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                text = QString::fromUtf8(e.what());
            } catch (...) {
            }
            reports.push_back({context, text});
        });
        assistantHost.answer(recorded(assistantAttach));
        captureHost.answer(recorded(captureAttach));
    }
    ~PanelStartupTest() override { resetCaptureWindowsForTesting(); }

    // Records calls and answers them as `answer` says (null when unset).
    test::FakeMethodEnd::Script recorded(std::function<void(const MethodCall&, MethodResult)>& answer) {
        return [&answer](const MethodCall& call, MethodResult result) {
            if (answer) answer(call, std::move(result));
            else result.success();
        };
    }

    // Starts the panels for a desk whose window is on screen (`deskShown`) or stays hidden.
    void launch(bool deskShown = true) {
        app = new QWidget;
        app->setObjectName(QStringLiteral("deskRoot"));
        launchAssistantPanel(engine, app, [this](int64_t view) { mounts.push_back(view); });
        if (!deskShown) return;
        QWidget* desk = engine.viewWidget(engine.mainView());
        desk->resize(960, 640);
        desk->show();
    }

    // One frame of every view, then whatever it started on the event loop.
    void frame() {
        engine.runFrame();
        test::settle();
    }

    // Frames until nothing changes any more; the chain needs one frame per window.
    void frames(int count = 8) {
        for (int i = 0; i < count; ++i) frame();
    }

    std::vector<EncodableMap> captureAttaches() const {
        std::vector<EncodableMap> list;
        for (const EncodableValue& arguments : captureHost.argumentsOf(QStringLiteral("attach"))) list.push_back(arguments.toMap());
        return list;
    }

    QStringList reportContexts() const {
        QStringList list;
        for (const Report& report : reports) list << report.context;
        return list;
    }

    VirtualClock clock;
    ScopedClock scoped{clock};
    uiengine::Engine engine{QStringLiteral("tamvo.desk")};
    FakeFramework framework{engine, clock};
    std::function<void(const MethodCall&, MethodResult)> assistantAttach;
    std::function<void(const MethodCall&, MethodResult)> captureAttach;
    test::FakeMethodEnd assistantHost{engine.nativeMessenger(), kAssistantPanelChannel};
    test::FakeMethodEnd captureHost{engine.nativeMessenger(), kCapturePanelsChannel};
    QPointer<QWidget> app;
    std::vector<int64_t> mounts;
    std::vector<Report> reports;
};

void expectPanelOptions(const panorel::DialogOptions& options, QSizeF size, const QString& title) {
    EXPECT_EQ(options.size, std::optional<QSizeF>(size)) << title.toStdString();
    EXPECT_EQ(options.title, std::optional<QString>(title));
    EXPECT_EQ(options.modal, std::optional<bool>(false)) << title.toStdString();
    EXPECT_EQ(options.titleBarStyle, std::optional<panorel::TitleBarStyle>(panorel::TitleBarStyle::hidden))
        << title.toStdString();
    EXPECT_EQ(options.windowButtonVisibility, std::optional<bool>(false)) << title.toStdString();
    ASSERT_TRUE(options.backgroundColor.has_value()) << title.toStdString();
    EXPECT_EQ(options.backgroundColor->rgba(), QColor(0, 0, 0, 0).rgba()) << title.toStdString();
    EXPECT_EQ(options.alwaysOnTop, std::optional<bool>(true)) << title.toStdString();
    EXPECT_EQ(options.show, std::optional<bool>(false)) << title.toStdString();
}

TEST_F(PanelStartupTest, TheDeskShowsTheAppUnchangedAndTheAssistantPanelOpensAfterItsFirstFrame) {
    launch();
    ASSERT_EQ(framework.configs.size(), 1u);
    EXPECT_TRUE(framework.handlersAtRoot) << "both handlers are in place before the root runs";
    const panorel::MultiAppConfig& config = framework.configs[0];
    EXPECT_EQ(config.closeMode, panorel::CloseMode::softCascade);
    EXPECT_EQ(config.defaultWindowOptions.title, std::optional<QString>(QStringLiteral("Tamvo Assistant")));
    EXPECT_EQ(config.defaultWindowOptions.minimumSize, std::optional<QSizeF>(QSizeF(960, 640)));
    EXPECT_EQ(engine.viewContent(engine.mainView()), app.data()) << "the app is the desk's content, unchanged";
    EXPECT_TRUE(mounts.empty()) << "mounted in the first frame, not before";
    EXPECT_TRUE(framework.requests.empty());

    frame();
    EXPECT_EQ(mounts, std::vector<int64_t>{engine.mainView()});
    ASSERT_EQ(framework.requests.size(), 1u);
    expectPanelOptions(assistantPanelOptions(), QSizeF(420, 560), QStringLiteral("Tamvo Assistant"));
    expectPanelOptions(framework.requests[0]->options, QSizeF(420, 560), QStringLiteral("Tamvo Assistant"));
    EXPECT_EQ(framework.requests[0]->context, app.data()) << "a dialog of the desk";

    frames();
    EXPECT_EQ(mounts.size(), 1u);
    EXPECT_TRUE(reports.empty()) << reportContexts().join(u',').toStdString();
}

TEST_F(PanelStartupTest, TheAssistantPanelAttachesWithItsViewIdThenTheCapturePanelsOpenOneAtATime) {
    // The host answers the panel's attach only when the test says so.
    std::vector<MethodResult> heldAssistant;
    assistantAttach = [&](const MethodCall&, MethodResult result) { heldAssistant.push_back(std::move(result)); };
    std::vector<MethodResult> heldCapture;
    captureAttach = [&](const MethodCall& call, MethodResult result) {
        if (call.method == QLatin1String("attach")) heldCapture.push_back(std::move(result));
        else result.success();
    };
    launch();
    frames();
    ASSERT_EQ(framework.requests.size(), 1u);
    const int64_t panelView = framework.requests[0]->view;
    ASSERT_NE(qobject_cast<AssistantPanelBubble*>(framework.requests[0]->content.data()), nullptr);
    ASSERT_EQ(assistantHost.argumentsOf(QStringLiteral("attach")).size(), 1u);
    EXPECT_EQ(assistantHost.argumentsOf(QStringLiteral("attach"))[0], EncodableValue(EncodableMap{{"viewId", panelView}}));
    EXPECT_NE(panelView, engine.mainView());
    frames();
    EXPECT_EQ(framework.requests.size(), 1u) << "no capture panel before the assistant's attach returned";

    // The assistant host of this build does not know "attach"; the chain goes on all the same.
    heldAssistant[0].notImplemented();
    frames();
    EXPECT_EQ(framework.titles(), (QStringList{"Tamvo Assistant", "Tamvo dictate"}));
    EXPECT_FALSE(qobject_cast<AssistantPanelBubble*>(framework.requests[0]->content.data())->error().isEmpty());

    const std::vector<std::pair<QString, QSizeF>> kinds{
        {"dictate", QSizeF(600, 360)}, {"refine", QSizeF(520, 360)}, {"meeting", QSizeF(600, 360)}};
    for (size_t i = 0; i < kinds.size(); ++i) {
        const auto& [kind, size] = kinds[i];
        SCOPED_TRACE(kind.toStdString());
        ASSERT_EQ(framework.requests.size(), i + 2);
        const DialogRequest& request = *framework.requests[i + 1];
        expectPanelOptions(request.options, size, QStringLiteral("Tamvo ") + kind);
        expectPanelOptions(capturePanelOptions(kind), size, QStringLiteral("Tamvo ") + kind);
        EXPECT_EQ(request.context, app.data()) << "a dialog of the desk, not of the assistant panel";
        auto* panel = qobject_cast<CapturePanelWindow*>(request.content.data());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->kind(), kind);
        EXPECT_TRUE(CaptureAttachments::contains(kind));
        ASSERT_EQ(captureAttaches().size(), i + 1);
        EXPECT_EQ(captureAttaches()[i], (EncodableMap{{"kind", kind}, {"revision", nullptr}, {"viewId", request.view}}));
        // Waiting for the attach: the next kind is not asked for, however many frames pass.
        clock.advance(Millis(14000));
        frames();
        EXPECT_EQ(framework.requests.size(), i + 2);
        heldCapture[i].success();
        frames();
        EXPECT_FALSE(CaptureAttachments::contains(kind));
    }
    EXPECT_EQ(framework.requests.size(), 4u);
    EXPECT_TRUE(reports.empty()) << reportContexts().join(u',').toStdString();
}

TEST_F(PanelStartupTest, AStatePushedBeforeAnyPanelExistsIsKeptAndItsRevisionGoesWithTheAttach) {
    launch();
    // Before the first frame: no panel view exists yet.
    const EncodableMap refine{{"kind", "refine"}, {"revision", 7}, {"visible", false}};
    captureHost.call(QStringLiteral("state"), refine);
    assistantHost.call(QStringLiteral("placement"), EncodableMap{{"panelAbove", true}});
    EXPECT_EQ(captureWindowStates().find(CaptureWindowKind::refine)->value(), refine);
    EXPECT_EQ(assistantPlacement().value(), (EncodableMap{{"panelAbove", true}}));

    frames(16);
    ASSERT_EQ(captureAttaches().size(), 3u);
    EXPECT_EQ(captureAttaches()[0].find(QStringLiteral("revision"))->isNull(), true);
    EXPECT_EQ(*captureAttaches()[1].find(QStringLiteral("revision")), EncodableValue(7));
    EXPECT_EQ(captureAttaches()[1].entries().front().first, EncodableValue("kind")) << "kind, revision, then viewId";
}

TEST_F(PanelStartupTest, AKindThatDoesNotAttachWithinFifteenSecondsStopsTheChain) {
    // The refine panel's attach is never answered in time; the others are answered at once.
    std::vector<MethodResult> kept;
    captureAttach = [&kept](const MethodCall& call, MethodResult result) {
        if (call.arguments.toMap().getString(QStringLiteral("kind")) == QLatin1String("refine")) kept.push_back(std::move(result));
        else result.success();
    };
    launch();
    frames(16);
    EXPECT_EQ(framework.titles(), (QStringList{"Tamvo Assistant", "Tamvo dictate", "Tamvo refine"}));

    clock.advance(Millis(14999));
    frames();
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(CaptureAttachments::contains(CaptureWindowKind::refine));

    clock.advance(Millis(1));
    frames();
    ASSERT_EQ(reports.size(), 1u) << reportContexts().join(u',').toStdString();
    EXPECT_EQ(reports[0].context, QStringLiteral("Capture attachment refine"));
    EXPECT_TRUE(reports[0].text.contains(QStringLiteral("refine"))) << reports[0].text.toStdString();
    EXPECT_FALSE(CaptureAttachments::contains(CaptureWindowKind::refine));

    // The meeting panel is never asked for, even when the refine panel attaches late.
    kept[0].success();
    clock.advance(Millis(60000));
    frames();
    EXPECT_EQ(framework.requests.size(), 3u);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(PanelStartupTest, AFailedCaptureAttachIsReportedAndTheChainGoesOn) {
    captureAttach = [](const MethodCall& call, MethodResult result) {
        if (call.arguments.toMap().getString(QStringLiteral("kind")) == QLatin1String("dictate"))
            result.error(QStringLiteral("missing-view"), QStringLiteral("Capture view missing"));
        else
            result.success();
    };
    launch();
    frames(16);
    EXPECT_EQ(framework.titles(), (QStringList{"Tamvo Assistant", "Tamvo dictate", "Tamvo refine", "Tamvo meeting"}));
    ASSERT_EQ(reports.size(), 1u) << reportContexts().join(u',').toStdString();
    EXPECT_EQ(reports[0].context, QStringLiteral("Capture panel dictate"));
    EXPECT_TRUE(reports[0].text.contains(QStringLiteral("Capture view missing"))) << reports[0].text.toStdString();
}

TEST_F(PanelStartupTest, FailedWindowCreationIsReportedWithItsLabel) {
    struct Case {
        const char* what;
        size_t failing;               // index of the request whose creation fails
        QStringList titles;           // every window asked for
        QStringList reported;         // report contexts, in order
    };
    const std::vector<Case> cases{
        {"the assistant panel", 0, {"Tamvo Assistant"}, {"Assistant window creation"}},
        {"the dictate panel", 1, {"Tamvo Assistant", "Tamvo dictate"}, {"Capture window dictate", "Capture attachment dictate"}},
        {"the meeting panel", 3, {"Tamvo Assistant", "Tamvo dictate", "Tamvo refine", "Tamvo meeting"},
         {"Capture window meeting", "Capture attachment meeting"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        framework.failCreation = [&c](size_t index) { return index == c.failing; };
        launch();
        frames(16);
        clock.advance(Millis(60000));
        frames();
        EXPECT_EQ(framework.titles(), c.titles);
        EXPECT_EQ(reportContexts(), c.reported);
        for (const Report& report : reports)
            EXPECT_TRUE(report.text.startsWith(QStringLiteral("Failed to create dialog window"))) << report.text.toStdString();
        // Only a panel whose window came up attached.
        EXPECT_EQ(captureAttaches().size(), c.failing == 0 ? 0u : c.failing - 1);

        reports.clear();
        captureHost.clear();
        assistantHost.clear();
        framework.requests.clear();
        framework.configs.clear();
        resetCaptureWindowsForTesting();
        engine.setMainView(engine.createView());
    }
}

TEST_F(PanelStartupTest, ADialogThatFailsAfterItsPanelAttachedIsReportedAloneAndTheChainGoesOn) {
    launch();
    frames(16);
    ASSERT_EQ(framework.requests.size(), 4u);
    DialogRequest& dictate = *framework.requests[1];
    dictate.laterFailure = std::make_exception_ptr(std::runtime_error("the dictate window went away"));
    dictate.end.cancel();
    frames();
    EXPECT_EQ(reportContexts(), QStringList{"Capture window dictate"});
    EXPECT_EQ(reports[0].text, QStringLiteral("the dictate window went away"));
}

TEST_F(PanelStartupTest, NothingOpensWhenTheDeskGoesBeforeItsFirstFrameEnds) {
    struct Case {
        const char* what;
        std::function<void(uiengine::Engine&)> unmount;
    };
    const std::vector<Case> cases{
        {"its content replaced", [](uiengine::Engine& e) { e.setViewContent(e.mainView(), new QWidget); }},
        {"its view removed", [](uiengine::Engine& e) { e.removeView(e.mainView()); }},
        // Mounted in the first frame's build, gone before that frame's end.
        {"removed during the build", [](uiengine::Engine& e) {
             const uiengine::ViewId main = e.mainView();
             e.requestBuild(main, [&e, main] { e.setViewContent(main, new QWidget); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        launch();
        c.unmount(engine);
        frames();
        EXPECT_TRUE(framework.requests.empty());
        EXPECT_TRUE(assistantHost.calls().empty());
        EXPECT_TRUE(reports.empty());
        resetCaptureWindowsForTesting();
        framework.configs.clear();
        mounts.clear();
        engine.setMainView(engine.createView());
    }
}

TEST_F(PanelStartupTest, TheChainStopsSilentlyWhenTheDeskGoesWhileItRuns) {
    std::vector<MethodResult> held;
    captureAttach = [&held](const MethodCall&, MethodResult result) { held.push_back(std::move(result)); };
    launch();
    frames(16);
    EXPECT_EQ(framework.titles(), (QStringList{"Tamvo Assistant", "Tamvo dictate"}));
    engine.setViewContent(engine.mainView(), new QWidget);
    frames();
    held[0].success();
    frames();
    clock.advance(Millis(60000));
    frames();
    EXPECT_EQ(framework.requests.size(), 2u);
    EXPECT_TRUE(reports.empty()) << reportContexts().join(u',').toStdString();
}

TEST_F(PanelStartupTest, TheAssistantPanelWaitsForTheDeskWindowOnScreenOrAMomentWhenItStaysHidden) {
    launch(false);
    frames();
    EXPECT_EQ(mounts, std::vector<int64_t>{engine.mainView()});
    EXPECT_TRUE(framework.requests.empty()) << "no panel while the desk is not on screen";
    clock.advance(std::chrono::milliseconds(999));
    test::settle();
    EXPECT_TRUE(framework.requests.empty());
    clock.advance(std::chrono::milliseconds(1));
    test::settle();
    ASSERT_EQ(framework.requests.size(), 1u);
    EXPECT_EQ(framework.requests[0]->options.title, std::optional<QString>(QStringLiteral("Tamvo Assistant")));

    // The desk showing later opens nothing twice.
    engine.viewWidget(engine.mainView())->show();
    frames();
    clock.advance(std::chrono::seconds(2));
    frames();
    EXPECT_EQ(framework.titles().count(QStringLiteral("Tamvo Assistant")), 1);
}

}  // namespace test_panel_startup
}  // namespace tamvo

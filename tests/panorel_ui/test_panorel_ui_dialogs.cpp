// Opening dialogs: the creation handshake, the request and its options, public ids, and the
// rules that keep one creation at a time.
#include "panorel_ui_fixture.h"

#include "panorel_errors.h"
#include "support/test_env.h"

#include <QLabel>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace test_panorel_ui_dialogs {

using panorel_ui_fixture::Framework;
using panorel_ui_fixture::describe;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

class Dialogs : public Framework {
protected:
    // The calls that set a dialog up, without the handshake's and the look's.
    QStringList optionCalls() const {
        QStringList found;
        for (const QString& call : calls()) {
            if (call.startsWith("preConfirmClose") || call.startsWith("setBrightness") || call.startsWith("getBounds") ||
                call.startsWith("createModalDialog"))
                continue;
            found << call;
        }
        return found;
    }
    void expectIdsAfterSkipping(int skipped);
};

const QString kCreateError =
    "Create error: \"Create dialog\" was called while another dialog is creating in the same window";

panorel::DialogOptions panelOptions() {
    panorel::DialogOptions options;
    options.size = QSizeF(420, 560);
    options.title = QStringLiteral("Tamvo Assistant");
    options.modal = false;
    options.titleBarStyle = panorel::TitleBarStyle::hidden;
    options.windowButtonVisibility = false;
    options.backgroundColor = QColor(0, 0, 0, 0);
    options.alwaysOnTop = true;
    options.show = false;
    return options;
}

TEST_F(Dialogs, TheRequestCarriesEveryOptionAndThePlacement) {
    start();
    clearCalls();
    const auto outcome = openDialog(panelOptions());
    settle();
    ASSERT_EQ(argumentsOf("createModalDialog").size(), 1u);
    EXPECT_EQ(describe(argumentsOf("createModalDialog").front()),
              "{token=0, width=420.0, height=560.0, title=Tamvo Assistant, position={x=370.0, y=240.0}, modal=false, "
              "titleBarStyle=hidden, windowButtonVisibility=false, parentId=1}");
    EXPECT_EQ(calls().first(), "getBounds {viewId=1}");
    EXPECT_EQ(optionCalls(), (QStringList{
                                 "setSize {viewId=2, width=420.0, height=560.0}",
                                 "setBackgroundColor {viewId=2, backgroundColorA=0, backgroundColorR=0, "
                                 "backgroundColorG=0, backgroundColorB=0}",
                                 "setTitle {viewId=2, title=Tamvo Assistant}",
                                 "setTitleBarStyle {viewId=2, titleBarStyle=hidden, closeVisibility=false, "
                                 "maximizeVisibility=false, minimizeVisibility=false}",
                                 "setAlwaysOnTop {viewId=2, isAlwaysOnTop=true}",
                             }));
    // The handshake clears the pre-confirmation of the new view and of its parent.
    EXPECT_TRUE(calls().contains("preConfirmClose {viewId=2, preConfirmClose=false}"));
    EXPECT_TRUE(calls().contains("preConfirmClose {viewId=1, preConfirmClose=false}"));
    // Every per-window call names its view first.
    for (const uiengine::MethodCall& call : host.calls()) {
        const EncodableMap& arguments = call.arguments.toMap();
        if (!arguments.contains(QStringLiteral("viewId"))) continue;
        EXPECT_EQ(arguments.entries().front().first, EncodableValue("viewId")) << call.method.toStdString();
    }
    ASSERT_TRUE(manager().isDialog(2));
    EXPECT_EQ(manager().dialogIds()->value(), std::vector<int64_t>{2});
    EXPECT_EQ(builtWith.at(2), 2);
    auto* content = qobject_cast<QLabel*>(contentOf(2));
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text(), "dialog 2");
    EXPECT_EQ(panorel::ParentWindowScope::of(content), desk.data());
    EXPECT_EQ(panorel::DialogScope::of(desk)->value(), (panorel::DialogModalEntries{{2, false}}));
    EXPECT_FALSE(outcome->done);
}

TEST_F(Dialogs, OptionsAreMergedWithTheDefaultsAndAppliedInOrder) {
    struct Case {
        const char* name;
        panorel::DialogOptions request;
        panorel::DialogOptions defaults;
        QString request_;  // the createModalDialog map without token and parent
        QStringList applied;
    };
    panorel::DialogOptions sized;
    sized.size = QSizeF(420, 560);
    panorel::DialogOptions hidden;
    hidden.show = false;
    panorel::DialogOptions full;
    full.show = true;
    full.title = QStringLiteral("T");
    full.titleBarStyle = panorel::TitleBarStyle::normal;
    full.windowButtonVisibility = true;
    full.alwaysOnTop = false;
    panorel::DialogOptions configDefaults;
    configDefaults.title = QStringLiteral("Config");
    configDefaults.alwaysOnTop = true;
    configDefaults.show = false;
    panorel::DialogOptions titled;
    titled.title = QStringLiteral("Request");
    const std::vector<Case> cases{
        {"nothing set", {}, {}, "width=400.0, height=300.0, title=, position={x=380.0, y=370.0}, modal=false, titleBarStyle=normal, windowButtonVisibility=true",
         {"show {viewId=V}"}},
        {"size", sized, {}, "width=420.0, height=560.0, title=, position={x=370.0, y=240.0}, modal=false, titleBarStyle=normal, windowButtonVisibility=true",
         {"setSize {viewId=V, width=420.0, height=560.0}", "show {viewId=V}"}},
        {"not shown", hidden, {}, "width=400.0, height=300.0, title=, position={x=380.0, y=370.0}, modal=false, titleBarStyle=normal, windowButtonVisibility=true",
         {}},
        {"all but size", full, {}, "width=400.0, height=300.0, title=T, position={x=380.0, y=370.0}, modal=false, titleBarStyle=normal, windowButtonVisibility=true",
         {"show {viewId=V}", "setTitle {viewId=V, title=T}",
          "setTitleBarStyle {viewId=V, titleBarStyle=normal, closeVisibility=true, maximizeVisibility=false, minimizeVisibility=false}",
          "setAlwaysOnTop {viewId=V, isAlwaysOnTop=false}"}},
        {"request over defaults", titled, configDefaults, "width=400.0, height=300.0, title=Request, position={x=380.0, y=370.0}, modal=false, titleBarStyle=normal, windowButtonVisibility=true",
         {"setTitle {viewId=V, title=Request}", "setAlwaysOnTop {viewId=V, isAlwaysOnTop=true}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panorel::disposeMultiApp(engine);
        panorel::MultiAppConfig config;
        config.defaultDialogOptions = c.defaults;
        start(config);
        clearCalls();
        const auto outcome = openDialog(c.request);
        settle();
        ASSERT_TRUE(outcome->error.isEmpty()) << outcome->error.toStdString();
        ASSERT_EQ(argumentsOf("createModalDialog").size(), 1u);
        EncodableMap request = argumentsOf("createModalDialog").front();
        request.remove("token");
        request.remove("parentId");
        EXPECT_EQ(describe(request), "{" + c.request_ + "}");
        const int64_t id = manager().dialogEntries().rbegin()->first;
        QStringList applied = c.applied;
        applied.replaceInStrings("viewId=V", "viewId=" + QString::number(id));
        EXPECT_EQ(optionCalls(), applied);
    }
}

TEST_F(Dialogs, AModalDialogHasNoPositionAndSettlesAfterItsPause) {
    start();
    clearCalls();
    panorel::DialogOptions modal;
    modal.modal = true;
    const auto first = openDialog(modal);
    settle();
    ASSERT_EQ(argumentsOf("createModalDialog").size(), 1u);
    const EncodableMap request = argumentsOf("createModalDialog").front();
    ASSERT_TRUE(request.contains(QStringLiteral("position")));
    EXPECT_TRUE(request.find(QStringLiteral("position"))->isNull());
    EXPECT_EQ(request.getBool("modal"), true);
    EXPECT_FALSE(methods().contains("getBounds"));
    // Registered as not modal all the same.
    ASSERT_TRUE(manager().isDialog(2));
    EXPECT_FALSE(manager().dialogEntries().at(2)->isModal);

    // Until the 35 ms have passed the parent still counts as creating.
    const auto early = openDialog();
    settle();
    EXPECT_EQ(early->error, kCreateError);
    clock.advance(std::chrono::milliseconds(35));
    settle();
    const auto later = openDialog();
    settle();
    EXPECT_TRUE(later->error.isEmpty()) << later->error.toStdString();
    EXPECT_TRUE(manager().isDialog(3));
}

// Opens two dialogs after `skipped` engine views came and went (a restart of the UI layer leaves
// the engine counting on) and checks their real and public ids.
void Dialogs::expectIdsAfterSkipping(int skipped) {
    for (int i = 0; i < skipped; ++i) engine.removeView(engine.createView());
    start();
    const int64_t first = mainView + 1 + skipped;
    for (const int64_t expected : {first, first + 1}) {
        const auto outcome = openDialog();
        settle();
        ASSERT_TRUE(outcome->error.isEmpty()) << outcome->error.toStdString();
        EXPECT_TRUE(manager().isDialog(expected));
    }
    EXPECT_EQ(builtWith.at(first), 2);
    EXPECT_EQ(builtWith.at(first + 1), 3);
    EXPECT_EQ(manager()._realToShifted(mainView), 1);
    EXPECT_EQ(manager().dialogIds()->value(), (std::vector<int64_t>{2, 3}));
    EXPECT_EQ(manager().windowIds()->value(), std::vector<int64_t>{1});
    EXPECT_EQ(panorel::DialogScope::of(desk)->value(), (panorel::DialogModalEntries{{2, false}, {3, false}}));
}

TEST_F(Dialogs, PublicIdsEqualRealIdsWhenTheEngineStartedAfresh) { expectIdsAfterSkipping(0); }

TEST_F(Dialogs, PublicIdsFollowOnAfterTheEnginesIdsMovedOn) { expectIdsAfterSkipping(5); }

TEST_F(Dialogs, ASecondDialogOfTheSameParentIsRefusedWhileTheFirstIsCreated) {
    start();
    const auto first = openDialog();
    const auto second = openDialog();
    settle();
    EXPECT_EQ(second->error, kCreateError);
    EXPECT_TRUE(first->error.isEmpty());
    EXPECT_EQ(manager().dialogEntries().size(), 1u);
    EXPECT_EQ(argumentsOf("createModalDialog").size(), 1u);
}

TEST_F(Dialogs, ADialogOfAnotherParentWaitsUntilTheFirstIsSettled) {
    start();
    const int64_t window = engine.createView();
    QPointer<QLabel> other;
    root().addWindowView(window, [&other](QWidget*, int64_t) { return other = new QLabel(); });
    ASSERT_TRUE(other);
    settle();
    creation = Creation::Hold;
    clearCalls();
    const auto first = openDialog();
    const auto second = openDialog({}, other);
    settle();
    EXPECT_EQ(argumentsOf("createModalDialog").size(), 1u);
    EXPECT_EQ(methods().count("getBounds"), 1);
    ASSERT_EQ(heldTokens, std::vector<int64_t>{0});
    const int64_t firstId = deliverCreated(0);
    settle();
    ASSERT_TRUE(manager().isDialog(firstId));
    ASSERT_EQ(argumentsOf("createModalDialog").size(), 2u);
    EXPECT_EQ(argumentsOf("createModalDialog").back().getInt("parentId"), window);
    EXPECT_EQ(argumentsOf("createModalDialog").back().getInt("token"), 2);
    // The second request went out only after the first dialog was fully set up.
    EXPECT_GT(calls().indexOf(QRegularExpression("createModalDialog \\{token=2, .*")),
              calls().indexOf("show {viewId=" + QString::number(firstId) + "}"));
    const int64_t secondId = deliverCreated(2);
    settle();
    EXPECT_TRUE(manager().isDialog(secondId));
    EXPECT_EQ(manager().dialogEntries().at(secondId)->parentId, window);
    EXPECT_TRUE(first->error.isEmpty());
    EXPECT_TRUE(second->error.isEmpty());
}

TEST_F(Dialogs, AnUnansweredCreationTimesOutAfterTenSecondsAndALaterOneProceeds) {
    start();
    creation = Creation::Hold;
    const auto lost = openDialog();
    settle();
    clock.advance(std::chrono::milliseconds(9999));
    settle();
    EXPECT_FALSE(lost->done);
    clock.advance(std::chrono::milliseconds(1));
    settle();
    ASSERT_TRUE(lost->done);
    EXPECT_EQ(lost->error, "Failed to create dialog window, tokenId: 0. Error: timeout");
    EXPECT_TRUE(manager().createCompleters().empty());

    creation = Creation::Answer;
    clearCalls();
    const auto next = openDialog();
    settle();
    EXPECT_TRUE(next->error.isEmpty()) << next->error.toStdString();
    EXPECT_EQ(argumentsOf("createModalDialog").front().getInt("token"), 2);
    ASSERT_EQ(manager().dialogEntries().size(), 1u);
    const int64_t created = manager().dialogEntries().begin()->first;

    // The late answer finds no creation: its view is only cleared for closing, never registered.
    clearCalls();
    const int64_t late = deliverCreated(0);
    settle();
    EXPECT_EQ(calls(), QStringList{"preConfirmClose {viewId=" + QString::number(late) + ", preConfirmClose=false}"});
    EXPECT_FALSE(manager().isDialog(late));
    EXPECT_TRUE(manager().isDialog(created));
}

TEST_F(Dialogs, AFailedRequestFailsTheDialogAndReleasesItsTokens) {
    start();
    struct Case {
        const char* failing;
        const char* code;
    };
    for (const Case& c : {Case{"getBounds", "NO_WINDOW"}, Case{"createModalDialog", "NO_PARENT"}, Case{"show", "NO_WINDOW"}}) {
        SCOPED_TRACE(c.failing);
        failures = {{c.failing, c.code}};
        const auto failed = openDialog();
        settle();
        ASSERT_TRUE(failed->done);
        EXPECT_TRUE(failed->error.contains(c.code)) << failed->error.toStdString();
        if (QString(c.failing) != "show") {
            EXPECT_TRUE(failed->error.startsWith("Failed to create dialog window, tokenId: ")) << failed->error.toStdString();
        }
        EXPECT_TRUE(manager().createCompleters().empty());
        failures.clear();
        const auto next = openDialog();
        settle();
        EXPECT_TRUE(next->error.isEmpty()) << next->error.toStdString();
    }
}

TEST_F(Dialogs, ADialogCannotBeTheParentOfAnother) {
    start();
    openDialog();
    settle();
    ASSERT_TRUE(manager().isDialog(2));
    const auto nested = openDialog({}, contentOf(2));
    settle();
    EXPECT_EQ(nested->error, "Invalid argument (Parent error): Parent window is not registered: 2");
    EXPECT_EQ(argumentsOf("createModalDialog").size(), 1u);
    EXPECT_THROW(manager().registerDialog(9, {}, panorel::Completer(), nullptr, 2), panorel::ArgumentError);
}

TEST_F(Dialogs, WaitsForDialogsEndWhenTheRootGoes) {
    start();
    const auto open = openDialog();
    settle();
    ASSERT_TRUE(manager().isDialog(2));
    creation = Creation::Hold;
    const auto held = openDialog();
    settle();
    ASSERT_EQ(heldTokens.size(), 1u);
    ASSERT_FALSE(open->done);
    ASSERT_FALSE(held->done);

    panorel::disposeMultiApp(engine);
    settle();
    for (const auto& outcome : {open, held}) {
        EXPECT_TRUE(outcome->done);
        EXPECT_FALSE(outcome->value.has_value());
        EXPECT_FALSE(outcome->error.isEmpty());
    }
}

}  // namespace test_panorel_ui_dialogs

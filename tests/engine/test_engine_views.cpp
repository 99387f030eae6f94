#include "engine/engine.h"
#include "support/test_env.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using uiengine::Engine;
using uiengine::KeyEventInfo;
using uiengine::ViewId;

TEST(EngineViews, IdsCountFromOneAndAreNeverReused) {
    Engine engine(QStringLiteral("tamvo.desk"));
    EXPECT_EQ(engine.name(), QStringLiteral("tamvo.desk"));
    const ViewId a = engine.createView();
    const ViewId b = engine.createView();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    engine.removeView(b);
    EXPECT_FALSE(engine.hasView(b));
    EXPECT_EQ(engine.createView(), 3);
    EXPECT_EQ(engine.viewIds(), (std::vector<ViewId>{1, 3}));
}

TEST(EngineViews, AddingAndRemovingViewsNotifies) {
    Engine engine(QStringLiteral("tamvo.desk"));
    QSignalSpy added(&engine, &Engine::viewAdded);
    QSignalSpy removed(&engine, &Engine::viewRemoved);
    QSignalSpy metrics(&engine, &Engine::metricsChanged);
    const ViewId id = engine.createView();
    engine.removeView(id);
    engine.removeView(id);  // a second removal is a no-op
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.at(0).at(0).value<ViewId>(), id);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_GE(metrics.count(), 2);
}

TEST(EngineViews, ANativeWindowDeletingTheRootEndsTheView) {
    Engine engine(QStringLiteral("tamvo.desk"));
    const ViewId id = engine.createView();
    auto* window = new QWidget();
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(engine.viewWidget(id));
    delete window;
    EXPECT_FALSE(engine.hasView(id));
}

TEST(EngineViews, ContentIsReplacedAndLookupFindsTheView) {
    Engine engine(QStringLiteral("tamvo.desk"));
    const ViewId id = engine.createView();
    auto* first = new QLineEdit();
    ASSERT_TRUE(engine.setViewContent(id, first));
    EXPECT_EQ(engine.viewContent(id), first);
    EXPECT_EQ(engine.viewForWidget(first), id);
    auto* second = new QWidget();
    ASSERT_TRUE(engine.setViewContent(id, second));
    EXPECT_EQ(engine.viewContent(id), second);
    EXPECT_FALSE(engine.setViewContent(99, new QWidget()));
}

TEST(EngineFrames, BuildsAndPostFrameCallbacksRunForHiddenViews) {
    Engine engine(QStringLiteral("tamvo.desk"));
    const ViewId id = engine.createView();
    ASSERT_FALSE(engine.viewWidget(id)->isVisible());
    std::vector<QString> order;
    engine.requestBuild(id, [&] { order.push_back(QStringLiteral("build")); });
    engine.addPostFrameCallback(id, [&](ViewId v) {
        EXPECT_EQ(v, id);
        order.push_back(QStringLiteral("post"));
    });
    // The engine's own tick runs the frame without anyone showing the window.
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return order.size() == 2; }, 100000));
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("build"), QStringLiteral("post")}));
    // One-shot: a later frame does not run the callback again.
    engine.runFrame();
    EXPECT_EQ(order.size(), 2u);
}

TEST(EngineFrames, HiddenViewIsLaidOutBeforeItsPostFrameCallback) {
    Engine engine(QStringLiteral("tamvo.desk"));
    const ViewId id = engine.createView();
    engine.viewWidget(id)->resize(300, 200);
    auto* content = new QLineEdit();
    engine.setViewContent(id, content);
    QSize seen;
    engine.addPostFrameCallback(id, [&](ViewId) { seen = content->size(); });
    engine.runFrame();
    EXPECT_EQ(seen.width(), 300);
}

TEST(EngineFrames, CallbacksOfARemovedViewDoNotRun) {
    Engine engine(QStringLiteral("tamvo.desk"));
    const ViewId a = engine.createView();
    const ViewId b = engine.createView();
    bool ranB = false;
    engine.addPostFrameCallback(a, [&](ViewId) { engine.removeView(b); });
    engine.addPostFrameCallback(b, [&](ViewId) { ranB = true; });
    engine.runFrame();
    EXPECT_FALSE(ranB);
}

TEST(EngineFrames, ACallbackMayRegisterTheNextFramesCallback) {
    Engine engine(QStringLiteral("tamvo.desk"));
    const ViewId id = engine.createView();
    int runs = 0;
    std::function<void(ViewId)> again = [&](ViewId v) {
        if (++runs < 3) engine.addPostFrameCallback(v, again);
    };
    engine.addPostFrameCallback(id, again);
    engine.runFrame();
    EXPECT_EQ(runs, 1);
    engine.runFrame();
    engine.runFrame();
    EXPECT_EQ(runs, 3);
}

TEST(EngineKeys, HookSeesDownAndRepeatApartAndRunsBeforeTheFocusWidget) {
    Engine engine(QStringLiteral("tamvo.desk"));
    const ViewId id = engine.createView();
    auto* field = new QLineEdit();
    engine.setViewContent(id, field);
    QWidget* root = engine.viewWidget(id);
    root->show();
    QApplication::setActiveWindow(root);
    field->setFocus();
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return QApplication::focusWidget() == field; }));

    std::vector<KeyEventInfo> seen;
    const int handle = engine.addKeyHandler([&](const KeyEventInfo& e) {
        seen.push_back(e);
        return e.key == Qt::Key_Escape;  // consume Esc only
    });

    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(field, &esc);
    QKeyEvent repeatA(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), true);
    QApplication::sendEvent(field, &repeatA);

    ASSERT_EQ(seen.size(), 2u);  // one delivery per key press, not one per propagation step
    EXPECT_EQ(seen[0].type, KeyEventInfo::Type::Down);
    EXPECT_EQ(seen[0].view, id);
    EXPECT_EQ(seen[1].type, KeyEventInfo::Type::Repeat);
    EXPECT_TRUE(esc.isAccepted());
    EXPECT_EQ(field->text(), QStringLiteral("a"));  // not consumed, so the field got it

    engine.removeKeyHandler(handle);
    QKeyEvent b(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    QApplication::sendEvent(field, &b);
    EXPECT_EQ(seen.size(), 2u);
    root->hide();
}

TEST(EngineKeys, KeysOfWidgetsOutsideTheEngineAreNotHooked) {
    Engine engine(QStringLiteral("tamvo.desk"));
    engine.createView();
    int calls = 0;
    engine.addKeyHandler([&](const KeyEventInfo&) {
        ++calls;
        return true;
    });
    QLineEdit outside;
    outside.show();
    QApplication::setActiveWindow(&outside);
    outside.setFocus();
    tamvo::test::processEventsUntil([&] { return QApplication::focusWidget() == &outside; });
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(&outside, &key);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(outside.text(), QStringLiteral("x"));
}

TEST(EngineServices, StateChangesNotifyOnlyOnChange) {
    Engine engine(QStringLiteral("tamvo.desk"));
    QSignalSpy motion(&engine, &Engine::animationsDisabledChanged);
    QSignalSpy brightness(&engine, &Engine::platformBrightnessChanged);
    QSignalSpy lifecycle(&engine, &Engine::lifecycleStateChanged);
    engine.setAnimationsDisabled(true);
    engine.setAnimationsDisabled(true);
    engine.setPlatformBrightness(uiengine::Brightness::Dark);
    engine.setLifecycleState(uiengine::AppLifecycleState::Hidden);
    engine.setLifecycleState(uiengine::AppLifecycleState::Hidden);
    EXPECT_EQ(motion.count(), 1);
    EXPECT_TRUE(engine.animationsDisabled());
    EXPECT_EQ(brightness.count(), 1);
    EXPECT_EQ(engine.platformBrightness(), uiengine::Brightness::Dark);
    EXPECT_EQ(lifecycle.count(), 1);
}

TEST(EngineServices, CompositionRangeFollowsPreedit) {
    Engine engine(QStringLiteral("tamvo.desk"));
    const ViewId id = engine.createView();
    auto* field = new QLineEdit(QStringLiteral("ab"));
    engine.setViewContent(id, field);
    field->setCursorPosition(2);
    EXPECT_FALSE(engine.compositionRange(field).has_value());
    QInputMethodEvent composing(QStringLiteral("ka"), {});
    QApplication::sendEvent(field, &composing);
    ASSERT_TRUE(engine.compositionRange(field).has_value());
    EXPECT_EQ(*engine.compositionRange(field), std::make_pair(2, 4));
    QInputMethodEvent commit(QString(), {});
    commit.setCommitString(QStringLiteral("か"));
    QApplication::sendEvent(field, &commit);
    EXPECT_FALSE(engine.compositionRange(field).has_value());
}

TEST(EngineServices, ClipboardRoundTrips) {
    Engine engine(QStringLiteral("tamvo.desk"));
    engine.setClipboardText(QStringLiteral("héllo"));
    EXPECT_EQ(engine.clipboardText(), QStringLiteral("héllo"));
}

TEST(EngineErrors, HooksAreChainedAndThrowingCallbacksAreReported) {
    Engine engine(QStringLiteral("tamvo.desk"));
    const ViewId id = engine.createView();
    QStringList first, second;
    engine.addErrorHook([&](const QString& context, std::exception_ptr) { first << context; });
    engine.addErrorHook([&](const QString&, std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::runtime_error& err) {
            second << QString::fromUtf8(err.what());
        }
    });
    bool laterRan = false;
    engine.addPostFrameCallback(id, [](ViewId) { throw std::runtime_error("boom"); });
    engine.addPostFrameCallback(id, [&](ViewId) { laterRan = true; });
    engine.runFrame();
    EXPECT_EQ(first.size(), 1);
    EXPECT_EQ(second, QStringList{QStringLiteral("boom")});
    EXPECT_TRUE(laterRan);
}

TEST(EnginePlugins, OneRegistrarPerKey) {
    Engine engine(QStringLiteral("tamvo.desk"));
    auto* a = engine.registrarForPlugin(QStringLiteral("keltrig"));
    auto* b = engine.registrarForPlugin(QStringLiteral("keltrig"));
    auto* c = engine.registrarForPlugin(QStringLiteral("panorel"));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a->messenger(), engine.nativeMessenger());
    EXPECT_EQ(engine.pluginKeys(), (QStringList{QStringLiteral("keltrig"), QStringLiteral("panorel")}));
}

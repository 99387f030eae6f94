#include "clock/virtual_clock.h"
#include "engine/engine.h"
#include "engine/method_channel.h"
#include "panels/assistant_chrome.h"
#include "panels/assistant_markdown_view.h"
#include "panels/assistant_reply.h"
#include "panels/assistant_widgets.h"
#include "panels/panel_kit.h"
#include "windows/assistant_panel_bubble.h"
#include "windows/panel_windows.h"

#include <QAccessible>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_assistant_panel_channel {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodCall;
using uiengine::MethodResult;

// Lets queued deliveries and answers run.
void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

// The native host's end of the panel channel: records the panel's calls and answers them as told
// (null by default); pushes states and placements and waits for their answers.
class HostEnd {
public:
    using Script = std::function<void(const MethodCall& call, MethodResult result)>;

    HostEnd(uiengine::BinaryMessenger* messenger, const QString& channel) : _channel(messenger, channel) {
        _channel.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
            _calls.push_back(call);
            if (_script) _script(call, std::move(result));
            else result.success();
        });
    }
    ~HostEnd() { _channel.clearMethodCallHandler(); }

    void answer(Script script) { _script = std::move(script); }
    void call(const QString& method, const EncodableValue& arguments) {
        auto answered = std::make_shared<bool>(false);
        _channel.invokeMethod(method, arguments, [answered](const uiengine::MethodResponse&, bool) { *answered = true; });
        for (int round = 0; round < 200 && !*answered; ++round) QCoreApplication::processEvents();
        if (!*answered) ADD_FAILURE() << "no answer to " << method.toStdString();
        settle();
    }
    std::vector<EncodableValue> argumentsOf(const QString& method) const {
        std::vector<EncodableValue> found;
        for (const MethodCall& call : _calls)
            if (call.method == method) found.push_back(call.arguments);
        return found;
    }
    void clear() { _calls.clear(); }

private:
    uiengine::MethodChannel _channel;
    Script _script;
    std::vector<MethodCall> _calls;
};

// The assistant panel's window content with the native host's end of its channel: states and
// placements go in as the host pushes them; "attach", "present" and "action" calls are recorded.
class AssistantPanelChannelTest : public ::testing::Test {
protected:
    AssistantPanelChannelTest() {
        resetPanelWindowsForTesting();
        bindAssistantPanel(engine.uiMessenger());
        desk = engine.createView();
        engine.setMainView(desk);
        engine.setViewContent(desk, new QWidget);
        view = engine.createView();
        bubble = new AssistantPanelBubble(engine, view, [this] { ++attached; });
        engine.setViewContent(view, bubble);
        host.answer([this](const MethodCall& call, MethodResult result) {
            if (refuse.contains(call.method)) result.error(QStringLiteral("refused"), QStringLiteral("Host refused ") + call.method);
            else result.success();
        });
        frames();
    }
    ~AssistantPanelChannelTest() override {
        bindPanelEngine(nullptr);
        resetPanelWindowsForTesting();
    }

    void frames(int count = 4) {
        for (int i = 0; i < count; ++i) {
            engine.runFrame();
            settle();
        }
    }
    void push(const EncodableMap& state) {
        host.call(QStringLiteral("state"), state);
        frames();
    }
    void place(const EncodableMap& placement) {
        host.call(QStringLiteral("placement"), placement);
        frames();
    }
    std::vector<EncodableMap> callsOf(const QString& method) const {
        std::vector<EncodableMap> list;
        for (const EncodableValue& arguments : host.argumentsOf(method)) list.push_back(arguments.toMap());
        return list;
    }
    std::vector<EncodableMap> presents() const { return callsOf(QStringLiteral("present")); }
    std::vector<EncodableMap> actions() const { return callsOf(QStringLiteral("action")); }
    QStringList actionNames() const {
        QStringList names;
        for (const EncodableMap& action : actions()) names << action.getString(QStringLiteral("action"));
        return names;
    }
    QSizeF lastPresent() const {
        const auto list = presents();
        if (list.empty()) return {};
        return {list.back().getNumber(QStringLiteral("width")), list.back().getNumber(QStringLiteral("height"))};
    }
    AssistantChrome* chrome() const { return bubble->chrome(); }
    // The shown button labelled `label` inside the chrome.
    SmallButton* button(const QString& label) const {
        if (!chrome()) return nullptr;
        for (SmallButton* b : chrome()->findChildren<SmallButton*>())
            if (b->label() == label && b->isVisibleTo(chrome())) return b;
        return nullptr;
    }
    void clickButton(const QString& label) {
        SmallButton* b = button(label);
        ASSERT_NE(b, nullptr) << label.toStdString();
        ASSERT_TRUE(b->isEnabled()) << label.toStdString();
        b->click();
        frames();
    }

    VirtualClock clock;
    ScopedClock scoped{clock};
    uiengine::Engine engine{QStringLiteral("tamvo.desk")};
    HostEnd host{engine.nativeMessenger(), kAssistantPanelChannel};
    QStringList refuse;
    uiengine::ViewId desk = 0;
    uiengine::ViewId view = 0;
    QPointer<AssistantPanelBubble> bubble;
    int attached = 0;
};

EncodableMap replyState(int64_t revision, EncodableMap extra = {}) {
    EncodableMap state{{"visible", true}, {"revision", revision}, {"phase", "reply"}, {"cardWidth", 336}, {"maxHeight", 780},
                       {"reply", "Added the task."}, {"replyCount", 1}, {"replyIndex", 0}};
    for (const auto& [key, value] : extra) state.set(key, value);
    return state;
}

EncodableMap task(const QString& id, EncodableMap extra = {}) {
    EncodableMap item{{"kind", "task"}, {"id", id}, {"title", "Call the bank"}};
    for (const auto& [key, value] : extra) item.set(key, value);
    return item;
}

TEST_F(AssistantPanelChannelTest, AttachesAfterTheFirstFrameAndDrawsNothingUntilVisible) {
    const auto attaches = callsOf(QStringLiteral("attach"));
    ASSERT_EQ(attaches.size(), 1u);
    EXPECT_EQ(attaches[0].getInt(QStringLiteral("viewId")), view);
    EXPECT_EQ(attached, 1);
    EXPECT_EQ(chrome(), nullptr);
    push({{"revision", 1}, {"phase", "loading"}});
    EXPECT_EQ(chrome(), nullptr) << "not exactly visible";
    EXPECT_TRUE(presents().empty());
}

TEST_F(AssistantPanelChannelTest, TheDockAloneIs172WideAndTheHeightFollowsTheContent) {
    push({{"visible", true}});
    ASSERT_NE(chrome(), nullptr);
    EXPECT_EQ(chrome()->panelKind(), AssistantPanelKind::none);
    ASSERT_EQ(presents().size(), 1u);
    EXPECT_TRUE(presents()[0].find(QStringLiteral("revision"))->isNull());
    const int dockHeight = chrome()->dock()->height();
    EXPECT_GT(dockHeight, 20);
    EXPECT_EQ(lastPresent(), QSizeF(172, dockHeight + 12));

    push({{"visible", true}, {"revision", 2}, {"phase", "loading"}, {"cardWidth", 336}});
    EXPECT_EQ(chrome()->panelKind(), AssistantPanelKind::activity);
    EXPECT_EQ(lastPresent().width(), 348);
    EXPECT_EQ(presents().back().getInt(QStringLiteral("revision")), 2);
    EXPECT_EQ(lastPresent().height(), chrome()->measured()->height() + 12);
    EXPECT_GT(lastPresent().height(), dockHeight + 12 + 10) << "dock, gap and card";
}

TEST_F(AssistantPanelChannelTest, FallbackSizesWhenTheHostLeavesThemOut) {
    push({{"visible", true}, {"revision", 1}, {"phase", "error"}});
    EXPECT_EQ(lastPresent().width(), 684);
    // A long reply against a small height limit: the report stops at the limit, the content scrolls.
    QString text;
    for (int i = 0; i < 40; ++i) text += QStringLiteral("Paragraph %1 of a long reply.\n\n").arg(i);
    push(replyState(2, {{"reply", text}, {"maxHeight", 300}}));
    EXPECT_EQ(lastPresent(), QSizeF(348, 300));
    EXPECT_EQ(chrome()->scrollArea()->height(), 288);
    EXPECT_GT(chrome()->measured()->height(), 288);
}

TEST_F(AssistantPanelChannelTest, AStateThatCannotBeDrawnShowsItsFailure) {
    push({{"visible", true}, {"revision", 4}, {"phase", "reply"}, {"cardWidth", "wide"}});
    ASSERT_NE(chrome(), nullptr);
    ASSERT_TRUE(chrome()->buildFailure().has_value());
    ASSERT_NE(chrome()->activity(), nullptr);
    EXPECT_TRUE(chrome()->activity()->text()->text().contains("cardWidth"));
    EXPECT_EQ(lastPresent().width(), 684);
    push({{"visible", true}, {"revision", 5}, {"phase", "loading"}, {"cardWidth", 336}});
    EXPECT_FALSE(chrome()->buildFailure().has_value());
    EXPECT_EQ(lastPresent().width(), 348);
}

TEST_F(AssistantPanelChannelTest, ReportsOnlyWhenSizeOrRevisionChangedAndAgainAfterReappearing) {
    const EncodableMap state{{"visible", true}, {"revision", 7}, {"phase", "idle"}, {"cardWidth", 336}};
    push(state);
    push(state);
    EXPECT_EQ(presents().size(), 1u) << "same revision, same size";
    EncodableMap next = state;
    next.set(QStringLiteral("revision"), 8);
    push(next);
    ASSERT_EQ(presents().size(), 2u) << "a new revision is reported even at the same size";
    EXPECT_EQ(presents()[1].getInt(QStringLiteral("revision")), 8);
    EXPECT_EQ(lastPresent(), QSizeF(presents()[0].getNumber("width"), presents()[0].getNumber("height")));

    EncodableMap hidden = next;
    hidden.set(QStringLiteral("visible"), false);
    push(hidden);
    EXPECT_EQ(chrome(), nullptr);
    push(next);
    EXPECT_EQ(presents().size(), 3u) << "visible again: the first layout reports even an equal size";
}

TEST_F(AssistantPanelChannelTest, APlacementThatOnlyMovesTheDockKeepsTheSize) {
    push({{"visible", true}, {"revision", 1}, {"phase", "loading"}, {"cardWidth", 336}});
    place({{"panelAbove", false}, {"dockOnLeft", false}, {"maxHeight", 780}});
    const size_t reports = presents().size();
    const int rightX = chrome()->dock()->x();
    place({{"panelAbove", false}, {"dockOnLeft", true}, {"maxHeight", 780}});
    EXPECT_LT(chrome()->dock()->x(), rightX);
    EXPECT_EQ(chrome()->dock()->x(), 0);
    EXPECT_EQ(chrome()->activity()->x(), 0);
    EXPECT_EQ(presents().size(), reports);

    place({{"panelAbove", true}, {"dockOnLeft", true}, {"maxHeight", 780}});
    EXPECT_LT(chrome()->activity()->y(), chrome()->dock()->y()) << "panel above the dock";
}

TEST_F(AssistantPanelChannelTest, DockControlsSendTheirActionsWithTheLatestRevision) {
    push({{"visible", true}, {"revision", 3}, {"phase", "idle"}});
    clickButton("Type to Tamvo");
    clickButton("Start voice take");
    clickButton("Start voice take with Tamvo orb");
    clickButton("Dock options");
    push({{"visible", true}, {"revision", 4}, {"phase", "recording"}, {"cardWidth", 336}});
    clickButton("Start voice take");
    clickButton("Start voice take with Tamvo orb");
    EXPECT_EQ(actionNames(), (QStringList{"typing", "voice", "voice", "contextMenu", "send", "send"}));
    const auto sent = actions();
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].getInt(QStringLiteral("revision")), i < 4 ? 3 : 4) << i;
        EXPECT_EQ(sent[i].entries().front().first, EncodableValue("revision")) << "revision, then action";
    }
}

TEST_F(AssistantPanelChannelTest, DockOptionsAsksForItsMenuAtItsButton) {
    push({{"visible", true}, {"revision", 1}, {"phase", "idle"}});
    SmallButton* options = button("Dock options");
    ASSERT_NE(options, nullptr);
    // Pressed by a screen reader, as by the keyboard: the pointer is anywhere.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(options);
    ASSERT_TRUE(face && face->actionInterface());
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The toolkit's press shows the button down for a moment, then clicks.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        frames();
        return !actionNames().isEmpty();
    }, 5000));
    ASSERT_EQ(actionNames(), QStringList{"contextMenu"});
    const QPoint at = options->mapTo(options->window(), QPoint(0, options->height()));
    EXPECT_EQ(actions().back().getDouble(QStringLiteral("anchorX"), -1), at.x()) << "below the button's left edge";
    EXPECT_EQ(actions().back().getDouble(QStringLiteral("anchorY"), -1), at.y());
}

TEST_F(AssistantPanelChannelTest, SecondaryClickAndDragOnTheDock) {
    push({{"visible", true}, {"revision", 1}, {"phase", "idle"}});
    QWidget* mic = button("Start voice take");
    ASSERT_NE(mic, nullptr);
    QTest::mouseClick(mic, Qt::RightButton);
    frames();
    EXPECT_EQ(actionNames(), QStringList{"contextMenu"});
    host.clear();
    QTest::mousePress(mic, Qt::LeftButton, {}, QPoint(5, 5));
    QMouseEvent move1(QEvent::MouseMove, QPointF(25, 6), mic->mapToGlobal(QPointF(25, 6)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(mic, &move1);
    QMouseEvent move2(QEvent::MouseMove, QPointF(45, 8), mic->mapToGlobal(QPointF(45, 8)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(mic, &move2);
    QTest::mouseRelease(mic, Qt::LeftButton, {}, QPoint(45, 8));
    frames();
    EXPECT_EQ(actionNames(), (QStringList{"dragStart", "dragUpdate", "dragUpdate", "dragEnd"})) << "no click after a drag";
}

TEST_F(AssistantPanelChannelTest, ComposerSendsDraftsAndSubmitsTheUntrimmedText) {
    push({{"visible", true}, {"revision", 2}, {"phase", "armed"}, {"inputMode", "typing"}, {"cardWidth", 336}, {"draft", "Hi"}});
    ASSERT_NE(chrome()->composer(), nullptr);
    QLineEdit* field = chrome()->composer()->field();
    EXPECT_EQ(field->text(), "Hi");
    EXPECT_EQ(field->placeholderText(), "Ask Tamvo anything…");
    EXPECT_EQ(lastPresent().width(), 348);

    field->clear();
    frames();
    host.clear();
    QTest::keyClicks(field, "  ");
    frames();
    EXPECT_EQ(actionNames(), (QStringList{"draft", "draft"}));
    EXPECT_EQ(actions()[1].getString("text"), "  ");
    EXPECT_EQ(button("Send message"), nullptr) << "blank text: no send button";
    QTest::keyClick(field, Qt::Key_Return);
    frames();
    EXPECT_EQ(actions().size(), 2u) << "Enter on blank text sends nothing";

    QTest::keyClicks(field, "book a room ");
    frames();
    EXPECT_NE(button("Send message"), nullptr);
    host.clear();
    QTest::keyClick(field, Qt::Key_Return);
    frames();
    ASSERT_EQ(actionNames(), QStringList{"submitText"});
    EXPECT_EQ(actions()[0].getString("text"), "  book a room ");
    EXPECT_EQ(actions()[0].getInt("revision"), 2);
    EXPECT_EQ(field->text(), "  book a room ") << "the view never clears the field";

    host.clear();
    clickButton("Send message");
    clickButton("Switch to voice");
    clickButton("Close typing input");
    EXPECT_EQ(actionNames(), (QStringList{"submitText", "voice", "dismiss"}));

    // A new draft from the host does not overwrite what is typed.
    push({{"visible", true}, {"revision", 3}, {"phase", "armed"}, {"inputMode", "typing"}, {"cardWidth", 336}, {"draft", "other"}});
    EXPECT_EQ(chrome()->composer()->field(), field);
    EXPECT_EQ(field->text(), "  book a room ");
}

// Each draft names the host's draft it was typed over. A draft the host puts there anew (a request
// that could not go, back in the composer) comes in a composer of its own, so that typing from
// before it can no longer be taken for typing over it.
TEST_F(AssistantPanelChannelTest, ANewDraftOfTheHostComesInANewComposer) {
    push({{"visible", true}, {"revision", 2}, {"phase", "armed"}, {"inputMode", "typing"}, {"draft", ""}, {"draftRevision", 4}});
    QLineEdit* field = chrome()->composer()->field();
    host.clear();
    QTest::keyClicks(field, "ab");
    frames();
    ASSERT_EQ(actionNames(), (QStringList{"draft", "draft"}));
    EXPECT_EQ(actions()[1].getString("text"), "ab");
    EXPECT_EQ(actions()[1].getInt("draftRevision"), 4);

    push({{"visible", true}, {"revision", 3}, {"phase", "armed"}, {"inputMode", "typing"}, {"draft", "ab"}, {"draftRevision", 4}});
    EXPECT_EQ(chrome()->composer()->field(), field) << "the host's echo rebuilt the composer";

    push({{"visible", true}, {"revision", 4}, {"phase", "armed"}, {"inputMode", "typing"},
          {"draft", "remind me to call Sam"}, {"draftRevision", 6}});
    frames();
    ASSERT_NE(chrome()->composer(), nullptr);
    EXPECT_EQ(chrome()->composer()->field()->text(), "remind me to call Sam");
    host.clear();
    QTest::keyClick(chrome()->composer()->field(), Qt::Key_Exclam);
    frames();
    ASSERT_EQ(actionNames(), QStringList{"draft"});
    EXPECT_EQ(actions()[0].getInt("draftRevision"), 6);
}

TEST_F(AssistantPanelChannelTest, EnterDuringAnInputMethodCompositionDoesNotSend) {
    push({{"visible", true}, {"revision", 2}, {"phase", "armed"}, {"inputMode", "typing"}, {"draft", "ni"}});
    QLineEdit* field = chrome()->composer()->field();
    QInputMethodEvent preedit(QStringLiteral("hao"), {});
    QApplication::sendEvent(field, &preedit);
    host.clear();
    QTest::keyClick(field, Qt::Key_Return);
    frames();
    EXPECT_FALSE(actionNames().contains("submitText"));
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("hao"));
    QApplication::sendEvent(field, &commit);
    QTest::keyClick(field, Qt::Key_Return);
    frames();
    EXPECT_TRUE(actionNames().contains("submitText"));
}

TEST_F(AssistantPanelChannelTest, EscapeInThePanelsOwnWindowDismissesWhileVisible) {
    uiengine::KeyEventInfo escape;
    escape.key = Qt::Key_Escape;
    escape.view = view;
    EXPECT_FALSE(engine.dispatchKeyEvent(escape)) << "not visible: not handled";
    EXPECT_TRUE(actions().empty());

    push({{"visible", true}, {"revision", 9}, {"phase", "typing"}});
    escape.type = uiengine::KeyEventInfo::Type::Repeat;
    EXPECT_FALSE(engine.dispatchKeyEvent(escape)) << "only key-down counts";
    escape.type = uiengine::KeyEventInfo::Type::Down;
    uiengine::KeyEventInfo other = escape;
    other.key = Qt::Key_A;
    EXPECT_FALSE(engine.dispatchKeyEvent(other));
    EXPECT_TRUE(engine.dispatchKeyEvent(escape));
    frames();
    ASSERT_EQ(actionNames(), QStringList{"dismiss"});
    EXPECT_EQ(actions()[0].getInt("revision"), 9);
}

// The dock shows over every window; the keys of those windows stay theirs.
TEST_F(AssistantPanelChannelTest, EscapeInAnotherWindowIsLeftToThatWindow) {
    struct Case {
        const char* name;
        EncodableMap state;
    };
    const std::vector<Case> cases{
        {"idle dock", {{"visible", true}, {"revision", 3}, {"phase", "idle"}}},
        {"reply on screen", {{"visible", true}, {"revision", 4}, {"phase", "reply"}}},
        {"recording", {{"visible", true}, {"revision", 5}, {"phase", "recording"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        push(c.state);
        host.clear();
        uiengine::KeyEventInfo escape;
        escape.key = Qt::Key_Escape;
        escape.view = desk;
        EXPECT_FALSE(engine.dispatchKeyEvent(escape));
        escape.view = 0;
        EXPECT_FALSE(engine.dispatchKeyEvent(escape)) << "a window the engine does not know";

        // A real key press in the desk's window reaches the desk's own handling.
        QWidget* deskRoot = engine.viewWidget(desk);
        int deskSaw = 0;
        struct Counter : QObject {
            int* count;
            explicit Counter(int* c) : count(c) {}
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) ++*count;
                return false;
            }
        } counter(&deskSaw);
        deskRoot->installEventFilter(&counter);
        QTest::keyClick(deskRoot, Qt::Key_Escape);
        deskRoot->removeEventFilter(&counter);
        frames();
        EXPECT_EQ(deskSaw, 1) << "the desk receives its Esc";
        EXPECT_TRUE(actions().empty());
    }
}

TEST_F(AssistantPanelChannelTest, AFailedCallShowsItsTextUntilTheNextPush) {
    push({{"visible", true}, {"revision", 1}, {"phase", "idle"}, {"cardWidth", 336}});
    refuse << "action";
    clickButton("Type to Tamvo");
    frames();
    ASSERT_EQ(chrome()->panelKind(), AssistantPanelKind::activity);
    EXPECT_EQ(chrome()->state().getString("phase"), "error");
    EXPECT_TRUE(chrome()->activity()->text()->text().contains("Host refused action")) << bubble->error().toStdString();
    refuse.clear();
    push({{"visible", true}, {"revision", 2}, {"phase", "idle"}, {"cardWidth", 336}});
    EXPECT_EQ(chrome()->panelKind(), AssistantPanelKind::none);
    EXPECT_TRUE(bubble->error().isEmpty());
}

TEST_F(AssistantPanelChannelTest, ReplyOpensCollapsesAndReopensWhenPaged) {
    push(replyState(1, {{"replyCount", 2}, {"replyIndex", 1}}));
    ASSERT_EQ(chrome()->panelKind(), AssistantPanelKind::reply);
    clickButton("Collapse latest reply");
    EXPECT_EQ(chrome()->panelKind(), AssistantPanelKind::none);
    EXPECT_TRUE(actions().empty()) << "toggling is local";
    push(replyState(2, {{"replyCount", 2}, {"replyIndex", 1}}));
    EXPECT_EQ(chrome()->panelKind(), AssistantPanelKind::none) << "the same reply republished stays collapsed";
    clickButton("Open latest reply");
    EXPECT_EQ(chrome()->panelKind(), AssistantPanelKind::reply);
    clickButton("Collapse latest reply");
    push(replyState(3, {{"replyCount", 2}, {"replyIndex", 0}}));
    EXPECT_EQ(chrome()->panelKind(), AssistantPanelKind::reply) << "paged: opens";
}

TEST_F(AssistantPanelChannelTest, ReplyHeaderPagerUndoCopyAndEnd) {
    push(replyState(5, {{"replyCount", 3}, {"replyIndex", 2}, {"canUndo", true}, {"actionsEnabled", false},
                        {"reply", "{\"reply\": \"Shown text\"}"}}));
    AssistantReplyStack* reply = chrome()->reply();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->pager()->text(), "3/3");
    EXPECT_TRUE(reply->previousButton()->isEnabled());
    EXPECT_FALSE(reply->nextButton()->isEnabled());
    EXPECT_EQ(reply->body()->shownText(), "Shown text");
    EXPECT_EQ(reply->copyButton()->text(), "{\"reply\": \"Shown text\"}") << "the copy button copies the raw reply";
    ASSERT_NE(button("Undo changes"), nullptr);
    EXPECT_FALSE(button("Undo changes")->isEnabled()) << "shown but dimmed without actions";
    EXPECT_DOUBLE_EQ(button("Undo changes")->childOpacity(), SmallButton::kDisabledOpacity);

    push(replyState(6, {{"replyCount", 3}, {"replyIndex", 1}, {"canUndo", true}, {"actionsEnabled", true}}));
    clickButton("Undo changes");
    clickButton("Previous reply");
    clickButton("Next reply");
    clickButton("End Tamvo session");
    EXPECT_EQ(actionNames(), (QStringList{"undo", "previous", "next", "endSession"}));
    for (const EncodableMap& action : actions()) EXPECT_EQ(action.getInt("revision"), 6);

    push(replyState(7, {{"canUndo", false}}));
    EXPECT_EQ(button("Undo changes"), nullptr);
    EXPECT_EQ(button("Previous reply"), nullptr) << "one reply: no chevrons";
    EXPECT_TRUE(chrome()->reply()->pager()->text().isEmpty());
}

TEST_F(AssistantPanelChannelTest, DeleteTakesTwoPressesWithinThreeSeconds) {
    const EncodableList items{task("t1", {{"done", true}})};
    push(replyState(1, {{"actionsEnabled", true}, {"items", items}}));
    clickButton("Delete");
    EXPECT_TRUE(actions().empty());
    ASSERT_NE(button("Confirm delete"), nullptr);
    clock.advance(std::chrono::milliseconds(3001));
    frames();
    EXPECT_EQ(button("Confirm delete"), nullptr) << "the confirmation lapsed";
    clickButton("Delete");
    clock.advance(std::chrono::milliseconds(2000));
    // The host republishes the same item meanwhile: the card keeps its confirmation.
    push(replyState(2, {{"actionsEnabled", true}, {"items", items}}));
    clickButton("Confirm delete");
    ASSERT_EQ(actionNames(), QStringList{"workspace"});
    EXPECT_EQ(actions()[0], (EncodableMap{{"revision", 2}, {"action", "workspace"}, {"kind", "task"}, {"id", "t1"}, {"op", "delete"}}));
    EXPECT_NE(button("Delete"), nullptr);
}

TEST_F(AssistantPanelChannelTest, DisablingActionsEndsAPendingDelete) {
    const EncodableList items{task("t1", {{"status", "doing"}})};
    push(replyState(1, {{"actionsEnabled", true}, {"items", items}}));
    clickButton("Delete");
    ASSERT_TRUE(chrome()->reply()->cards().at(0)->confirmingDelete());
    push(replyState(2, {{"actionsEnabled", false}, {"items", items}}));
    EXPECT_FALSE(chrome()->reply()->cards().at(0)->confirmingDelete());
    ASSERT_NE(button("Delete"), nullptr);
    EXPECT_FALSE(button("Delete")->isEnabled());
    EXPECT_FALSE(button("Mark done")->isEnabled());
}

TEST_F(AssistantPanelChannelTest, EntityCardsSendWorkspaceActions) {
    const EncodableList items{
        task("t1"),
        EncodableMap{{"kind", "reminder"}, {"id", "r1"}, {"title", "Pay rent"},
                     {"verbs", EncodableList{EncodableMap{{"label", "Snooze"}, {"op", "snooze"}, {"body", EncodableMap{{"minutes", 10}}}}}}},
        EncodableMap{{"kind", "event"}, {"id", "e1"}, {"title", "Standup"}, {"detail", "9:30"}},
    };
    push(replyState(4, {{"actionsEnabled", true}, {"items", items}}));
    ASSERT_EQ(chrome()->reply()->cards().size(), 3u);
    clickButton("Doing");
    clickButton("Mark done");  // the first one is the task's
    clickButton("Snooze");
    clickButton("Open in Desk");
    const auto sent = actions();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], (EncodableMap{{"revision", 4}, {"action", "workspace"}, {"kind", "task"}, {"id", "t1"}, {"op", "doing"}}));
    EXPECT_EQ(sent[1].getString("op"), "complete");
    EXPECT_EQ(sent[2], (EncodableMap{{"revision", 4}, {"action", "workspace"}, {"kind", "reminder"}, {"id", "r1"}, {"op", "snooze"},
                                     {"body", EncodableMap{{"minutes", 10}}}}));
    EXPECT_EQ(sent[3].getString("kind"), "event");
    EXPECT_EQ(sent[3].getString("op"), "open");
}

TEST_F(AssistantPanelChannelTest, ArabicRepliesLayTheCardsOutRightToLeftButNotTheHeader) {
    const EncodableList items{task("t1")};
    push(replyState(1, {{"reply", QString::fromUtf8("تمت إضافة المهمة")}, {"items", items}}));
    AssistantReplyStack* reply = chrome()->reply();
    EXPECT_EQ(reply->itemsBox()->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(reply->header()->layoutDirection(), Qt::LeftToRight);
    AssistantEntityCard* card = reply->cards().at(0);
    EXPECT_GT(card->leadingButton()->x(), card->width() / 2) << "leading button on the right";
    push(replyState(2, {{"reply", "Added the task."}, {"items", items}}));
    EXPECT_EQ(chrome()->reply()->itemsBox()->layoutDirection(), Qt::LeftToRight);
    EXPECT_LT(chrome()->reply()->cards().at(0)->leadingButton()->x(), card->width() / 2);
}

TEST_F(AssistantPanelChannelTest, AMalformedItemDrawsANoticeInsteadOfFailingThePanel) {
    const EncodableList items{EncodableMap{{"kind", "task"}, {"id", "t1"}, {"verbs", EncodableList{EncodableValue(3)}}}, task("t2")};
    push(replyState(1, {{"actionsEnabled", true}, {"items", items}}));
    ASSERT_EQ(chrome()->reply()->cards().size(), 2u);
    EXPECT_FALSE(chrome()->reply()->cards()[0]->buildFailure().isEmpty());
    EXPECT_TRUE(chrome()->reply()->cards()[1]->buildFailure().isEmpty());
    EXPECT_FALSE(presents().empty());
}

TEST_F(AssistantPanelChannelTest, ActivityCardShowsThinkingListeningAndError) {
    push({{"visible", true}, {"revision", 1}, {"phase", "loading"}, {"cardWidth", 336}, {"headline", "**Checking** calendar\nsecond"}});
    ASSERT_NE(chrome()->activity()->thinking(), nullptr);
    EXPECT_EQ(thinkingLabel(chrome()->activity()->thinking()->headline()), "Checking calendar");
    const int width = chrome()->activity()->width() - 2 * kFrostedMargin;
    EXPECT_GE(width, AssistantActivityCard::kMinWidth);
    EXPECT_LE(width, AssistantActivityCard::kMaxWidth);

    host.call(QStringLiteral("bands"), EncodableList{0.0, 0.0, 1.0, 0.0, 0.0});
    push({{"visible", true}, {"revision", 2}, {"phase", "recording"}, {"cardWidth", 336}});
    ASSERT_NE(chrome()->activity()->waveform(), nullptr);
    EXPECT_EQ(chrome()->activity()->text()->text(), "Listening · tap mic to send");
    EXPECT_DOUBLE_EQ(chrome()->activity()->waveform()->bars()[2], 1.0);
    host.call(QStringLiteral("bands"), EncodableList{0.5, 0.5, 0.5, 0.5, 0.5});
    frames();
    EXPECT_DOUBLE_EQ(chrome()->activity()->waveform()->bars()[2], 0.5);

    push({{"visible", true}, {"revision", 3}, {"phase", "error"}, {"cardWidth", 336}});
    EXPECT_EQ(chrome()->activity()->text()->text(), "Please try again");
}

// A request that could not go: the composer keeps its text and says why, whole, with Retry; the
// take's failure offers Retry; a session that could not open says so while it listens.
TEST_F(AssistantPanelChannelTest, ARequestThatCouldNotGoSaysWhyAndOffersRetry) {
    const QString why = QStringLiteral("Cannot reach the server. Your request is kept and sent again once the server answers.");
    push({{"visible", true}, {"revision", 2}, {"phase", "armed"}, {"inputMode", "typing"}, {"cardWidth", 336},
          {"draft", "remind me to call Sam"}, {"notice", why}, {"canRetry", true}});
    AssistantComposer* composer = chrome()->composer();
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(composer->field()->text(), "remind me to call Sam");
    EXPECT_TRUE(composer->noticeText()->isVisibleTo(composer));
    const QStringList lines = composer->noticeText()->linesAt(composer->noticeText()->width());
    EXPECT_EQ(lines.join(u' '), why) << "wrapped, never cut";
    EXPECT_EQ(composer->noticeText()->accessibleName(), why);
    host.clear();
    clickButton("Retry");
    EXPECT_EQ(actionNames(), QStringList{"retry"});
    // Without a notice, the composer is its one line.
    push({{"visible", true}, {"revision", 3}, {"phase", "armed"}, {"inputMode", "typing"}, {"cardWidth", 336}});
    EXPECT_FALSE(chrome()->composer()->noticeText()->isVisibleTo(chrome()->composer()));
    EXPECT_EQ(button("Retry"), nullptr);

    push({{"visible", true}, {"revision", 4}, {"phase", "error"}, {"cardWidth", 336}, {"error", why}, {"canRetry", true}});
    EXPECT_EQ(chrome()->activity()->text()->text(), why);
    host.clear();
    clickButton("Retry");
    EXPECT_EQ(actionNames(), QStringList{"retry"});
    push({{"visible", true}, {"revision", 5}, {"phase", "error"}, {"cardWidth", 336}, {"error", "Too short"}});
    EXPECT_EQ(button("Retry"), nullptr);

    push({{"visible", true}, {"revision", 6}, {"phase", "recording"}, {"cardWidth", 336}, {"notice", why}});
    EXPECT_EQ(chrome()->activity()->text()->text(), why);
}

// An undone reply keeps its text and says that it was undone.
TEST_F(AssistantPanelChannelTest, AnUndoneReplyIsMarked) {
    push(replyState(1, {{"canUndo", true}, {"actionsEnabled", true}}));
    EXPECT_FALSE(chrome()->reply()->undoneMark()->isVisibleTo(chrome()->reply()));
    push(replyState(2, {{"canUndo", false}, {"undone", true}, {"actionsEnabled", true}}));
    EXPECT_TRUE(chrome()->reply()->undoneMark()->isVisibleTo(chrome()->reply()));
    EXPECT_EQ(chrome()->reply()->undoneMark()->text(), "Undone");
    EXPECT_EQ(button("Undo changes"), nullptr);
}

}  // namespace test_assistant_panel_channel
}  // namespace tamvo

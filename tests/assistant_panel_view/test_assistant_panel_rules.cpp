#include "panels/assistant_markdown_view.h"
#include "panels/panel_kit.h"
#include "widgets/note_editor/block_styles.h"
#include "widgets/note_editor/note_markdown_view.h"
#include "panels/assistant_panel_state.h"

#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_assistant_panel_rules {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

TEST(AssistantPanelRules, VisibleOnlyWhenExactlyTrue) {
    EXPECT_TRUE(assistantStateVisible({{"visible", true}}));
    EXPECT_FALSE(assistantStateVisible({}));
    EXPECT_FALSE(assistantStateVisible({{"visible", 1}}));
    EXPECT_FALSE(assistantStateVisible({{"visible", "true"}}));
    EXPECT_FALSE(assistantStateVisible({{"visible", false}}));
}

TEST(AssistantPanelRules, PanelChoiceFirstMatchWins) {
    using K = AssistantPanelKind;
    struct Case {
        EncodableMap state;
        bool expanded;
        K expected;
    };
    const std::vector<Case> cases{
        {{}, false, K::none},  // phase defaults to armed, voice input
        {{{"inputMode", "typing"}}, false, K::composer},
        {{{"phase", "armed"}, {"inputMode", "typing"}}, true, K::composer},
        {{{"phase", "idle"}, {"inputMode", "typing"}}, false, K::none},
        {{{"phase", "armed"}, {"inputMode", "voice"}}, false, K::none},
        {{{"phase", "reply"}}, true, K::reply},
        {{{"phase", "reply"}}, false, K::none},
        {{{"phase", "reply"}, {"inputMode", "typing"}}, true, K::reply},
        {{{"phase", "loading"}}, true, K::activity},
        {{{"phase", "recording"}}, false, K::activity},
        {{{"phase", "error"}}, false, K::activity},
        {{{"phase", 3}}, false, K::none},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(assistantPanelKind(cases[i].state, cases[i].expanded), cases[i].expected) << "case " << i;
}

TEST(AssistantPanelRules, ExpandedOpensNewOrPagedRepliesAndKeepsARepublishedOne) {
    const EncodableMap reply{{"phase", "reply"}, {"replyCount", 2}, {"replyIndex", 1}};
    EXPECT_TRUE(assistantInitialExpanded(reply));
    EXPECT_FALSE(assistantInitialExpanded({{"phase", "loading"}}));

    EncodableMap paged = reply;
    paged.set(QStringLiteral("replyIndex"), 0);
    EncodableMap more = reply;
    more.set(QStringLiteral("replyCount"), 3);
    struct Case {
        EncodableMap previous, next;
        bool expanded, expected;
    };
    const std::vector<Case> cases{
        {reply, reply, false, false},  // the user collapsed it: stays collapsed
        {reply, reply, true, true},
        {reply, paged, false, true},   // paged: opens
        {reply, more, false, true},    // a new reply: opens
        {{{"phase", "loading"}}, reply, false, true},
        {reply, {{"phase", "loading"}}, true, false},
        {reply, {{"phase", "idle"}}, true, false},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(assistantNextExpanded(cases[i].previous, cases[i].next, cases[i].expanded), cases[i].expected) << "case " << i;
}

TEST(AssistantPanelRules, LayoutWidthsHeightsAndDefaults) {
    struct Case {
        EncodableMap state;
        AssistantPanelKind panel;
        double columnHeight;
        QSizeF expected;
    };
    const std::vector<Case> cases{
        {{{"visible", true}}, AssistantPanelKind::none, 48, {172, 60}},
        {{{"cardWidth", 336}}, AssistantPanelKind::none, 48, {172, 60}},  // the dock alone ignores the card width
        {{{"cardWidth", 336}}, AssistantPanelKind::activity, 100, {348, 112}},
        {{{"cardWidth", 320.5}, {"maxHeight", 780}}, AssistantPanelKind::reply, 900, {332.5, 780}},
        {{}, AssistantPanelKind::reply, 100, {684, 112}},  // absent: 672
        {{}, AssistantPanelKind::reply, 2000, {684, 1560}},  // absent: 1560
        {{{"maxHeight", 300}}, AssistantPanelKind::reply, 400, {684, 300}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const AssistantLayout layout = assistantLayout(cases[i].state, cases[i].panel);
        EXPECT_EQ(layout.reportedSize(cases[i].columnHeight), cases[i].expected) << "case " << i;
    }
    EXPECT_DOUBLE_EQ(assistantLayout({{"maxHeight", 300}}, AssistantPanelKind::reply).viewportHeight(400), 288);
    const AssistantLayout placed = assistantLayout({{"panelAbove", true}, {"dockOnLeft", true}}, AssistantPanelKind::none);
    EXPECT_TRUE(placed.panelAbove);
    EXPECT_TRUE(placed.dockOnLeft);
    EXPECT_FALSE(assistantLayout({{"panelAbove", "yes"}}, AssistantPanelKind::none).panelAbove);
}

TEST(AssistantPanelRules, NumberKeysHoldingSomethingElseCannotBeDrawn) {
    EXPECT_THROW(assistantLayout({{"cardWidth", "wide"}}, AssistantPanelKind::reply), AssistantBuildError);
    EXPECT_THROW(assistantLayout({{"maxHeight", true}}, AssistantPanelKind::none), AssistantBuildError);
    EXPECT_NO_THROW(assistantLayout({{"cardWidth", nullptr}}, AssistantPanelKind::reply));
}

TEST(AssistantPanelRules, MergeLaysPlacementOverStateAndForcesTheFailure) {
    const EncodableMap state{{"visible", true}, {"phase", "reply"}, {"panelAbove", false}, {"error", "x"}};
    const EncodableMap placement{{"panelAbove", true}, {"dockOnLeft", true}, {"maxHeight", 500}};
    const EncodableMap merged = mergeAssistantState(state, placement, std::nullopt);
    EXPECT_TRUE(merged.getBool("panelAbove"));
    EXPECT_TRUE(merged.getBool("dockOnLeft"));
    EXPECT_EQ(merged.getInt("maxHeight"), 500);
    EXPECT_EQ(merged.getString("phase"), "reply");
    const EncodableMap failed = mergeAssistantState(state, placement, QStringLiteral("channel down"));
    EXPECT_EQ(failed.getString("phase"), "error");
    EXPECT_EQ(failed.getString("error"), "channel down");
}

TEST(AssistantPanelRules, DockControls) {
    EXPECT_EQ(assistantVoiceAction("recording"), "send");
    for (const char* phase : {"armed", "idle", "reply", "loading", "error"}) EXPECT_EQ(assistantVoiceAction(phase), "voice") << phase;

    struct Case {
        EncodableMap state;
        bool expanded;
        QString label;
        bool toggles;
    };
    const std::vector<Case> cases{
        {{{"phase", "reply"}, {"replyCount", 2}}, true, "Collapse latest reply", true},
        {{{"phase", "reply"}, {"replyCount", 1}}, false, "Open latest reply", true},
        {{{"phase", "reply"}}, true, "Dock options", false},  // replyCount absent reads 0 for the dock
        {{{"phase", "reply"}, {"replyCount", 0}}, true, "Dock options", false},
        {{{"phase", "idle"}, {"replyCount", 3}}, false, "Dock options", false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const AssistantDockOptions options = assistantDockOptions(cases[i].state, cases[i].expanded);
        EXPECT_EQ(options.label, cases[i].label) << "case " << i;
        EXPECT_EQ(options.togglesExpanded, cases[i].toggles) << "case " << i;
    }
}

TEST(AssistantPanelRules, ActivityContent) {
    using Kind = AssistantActivity::Kind;
    EXPECT_EQ(assistantActivity({{"phase", "loading"}}).kind, Kind::thinking);
    EXPECT_EQ(assistantActivity({{"phase", "loading"}}).text, "");
    EXPECT_EQ(assistantActivity({{"phase", "loading"}, {"headline", "Looking"}}).text, "Looking");
    EXPECT_EQ(assistantActivity({{"phase", "recording"}}).text, "Listening · tap mic to send");
    EXPECT_EQ(assistantActivity({{"phase", "error"}}).text, "Please try again");
    EXPECT_EQ(assistantActivity({{"phase", "error"}, {"error", "No network"}}).text, "No network");
}

TEST(AssistantPanelRules, ReplyPager) {
    struct Case {
        EncodableMap state;
        QString pager;
        bool previous, next;
    };
    const std::vector<Case> cases{
        {{}, "", false, false},
        {{{"replyCount", 1}}, "", false, false},
        {{{"replyCount", 3}, {"replyIndex", 2}}, "3/3", true, false},
        {{{"replyCount", 3}, {"replyIndex", 0}}, "1/3", false, true},
        {{{"replyCount", 2}, {"replyIndex", 1}}, "2/2", true, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const AssistantReplyModel model = assistantReplyModel(cases[i].state);
        EXPECT_EQ(model.pagerText(), cases[i].pager) << "case " << i;
        EXPECT_EQ(model.previousEnabled(), cases[i].previous) << "case " << i;
        EXPECT_EQ(model.nextEnabled(), cases[i].next) << "case " << i;
    }
    EXPECT_EQ(assistantReplyModel({{"reply", "raw"}}).shown, "raw");
    EXPECT_EQ(assistantReplyModel({{"reply", "raw"}, {"displayReply", "shown"}}).shown, "shown");
}

TEST(AssistantPanelRules, EntityVerbDefaultsAndLeadingButton) {
    using Look = EntityLeading::Look;
    struct Case {
        EncodableMap item;
        bool actionsEnabled;
        QStringList verbs;
        Look look;
        QString label, op;
        bool enabled;
    };
    const std::vector<Case> cases{
        {{{"kind", "task"}, {"id", "1"}}, true, {"Doing"}, Look::taskOpen, "Mark done", "complete", true},
        {{{"kind", "task"}, {"done", true}}, true, {"Delete"}, Look::taskDone, "Reopen task", "reopen", true},
        {{{"kind", "task"}, {"done", 1}}, true, {"Doing"}, Look::taskOpen, "Mark done", "complete", true},
        {{{"kind", "task"}, {"status", "doing"}}, true, {"Delete"}, Look::taskDoing, "Mark done", "complete", true},
        {{{"kind", "task"}, {"op", "toggle"}}, false, {"Doing"}, Look::taskOpen, "Mark done", "toggle", false},
        {{{"kind", "reminder"}}, true, {}, Look::reminder, "Mark done", "done", true},
        {{{"kind", "reminder"}, {"done", true}}, true, {}, Look::reminderDone, "Mark done", "done", false},
        {{{"kind", "event"}}, true, {}, Look::event, "Open in Desk", "open", true},
        {{{"kind", "page"}}, false, {}, Look::document, "Open in Desk", "open", false},
        {{{"kind", "task"}, {"verbs", EncodableList{EncodableMap{{"label", "Snooze"}, {"op", "snooze"}}}}},
         true, {"Snooze"}, Look::taskOpen, "Mark done", "complete", true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const EntityItem item = readEntityItem(cases[i].item);
        QStringList verbs;
        for (const EntityVerb& verb : item.verbs) verbs << verb.label;
        EXPECT_EQ(verbs, cases[i].verbs) << "case " << i;
        const EntityLeading leading = entityLeading(item, cases[i].actionsEnabled);
        EXPECT_EQ(leading.look, cases[i].look) << "case " << i;
        EXPECT_EQ(leading.label, cases[i].label) << "case " << i;
        EXPECT_EQ(leading.op, cases[i].op) << "case " << i;
        EXPECT_EQ(leading.enabled, cases[i].enabled) << "case " << i;
    }
}

TEST(AssistantPanelRules, MalformedVerbsAreABuildFailure) {
    const std::vector<EncodableValue> bad{
        EncodableMap{{"kind", "task"}, {"verbs", EncodableList{EncodableValue("Doing")}}},
        EncodableMap{{"kind", "event"}, {"verbs", EncodableList{EncodableMap{{"op", "open"}}}}},
        EncodableMap{{"kind", "event"}, {"verbs", EncodableList{EncodableMap{{"label", 4}, {"op", "open"}}}}},
        EncodableValue("not an item"),
    };
    for (size_t i = 0; i < bad.size(); ++i) EXPECT_THROW(readEntityItem(bad[i]), AssistantBuildError) << "case " << i;
}

TEST(AssistantPanelRules, WorkspaceFieldsCarryTheBodyOnlyWhenThereIsOne) {
    const EntityItem item = readEntityItem(EncodableMap{{"kind", "task"}, {"id", "t7"}});
    EXPECT_EQ(item.key(), "task:t7");
    EXPECT_EQ(workspaceActionFields(item, "doing", std::nullopt),
              (EncodableMap{{"kind", "task"}, {"id", "t7"}, {"op", "doing"}}));
    EXPECT_EQ(workspaceActionFields(item, "snooze", EncodableMap{{"minutes", 10}}),
              (EncodableMap{{"kind", "task"}, {"id", "t7"}, {"op", "snooze"}, {"body", EncodableMap{{"minutes", 10}}}}));
}

TEST(AssistantReplyText, SanitizeReply) {
    struct Case {
        QString input, expected;
    };
    const std::vector<Case> cases{
        {"  plain reply  ", "plain reply"},
        {"{\"reply\": \"  Done.  \"}", "Done."},
        {"{\"confirmation\": \"Added it\"}", "Added it"},
        {"{\"reply\": null, \"confirmation\": \"Fallback\"}", "Fallback"},
        {"{\"other\": 1}", "{\"other\": 1}"},
        {"{\"reply\": \"\"}", "{\"reply\": \"\"}"},
        {"{\"reply\": 5}", "{\"reply\": 5}"},  // not text: searched by hand, nothing found
        {"{\"reply\": 5, \"confirmation\": \"ok\"}", "ok"},
        {"{\"reply\": \"Line one\\nLine two\", }", "Line one\nLine two"},  // broken JSON
        {"{\"reply\": \"She said \\\"hi\\\" twice\" oops}", "She said \"hi\" twice"},  // escaped quotes kept
        {"{\"reply\" :  \"back\\\\slash\" ,}", "back\\slash"},
        {"{\"reply\": \"multi\nline\" broken}", "multi\nline"},
        {"{ broken without keys", "{ broken without keys"},
        {"{not json}", "{not json}"},
        {"[1, 2]", "[1, 2]"},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(sanitizeReply(cases[i].input), cases[i].expected) << "case " << i << ": " << cases[i].input.toStdString();
}

TEST(AssistantReplyText, IsArabicText) {
    struct Case {
        QString text;
        bool expected;
    };
    const std::vector<Case> cases{
        {"", false},
        {"Plain English reply", false},
        {QString::fromUtf8("مرحبا"), true},
        {QString::fromUtf8("Meeting with أحمد at noon"), true},
        {QString(QChar(0x0600)), true},
        {QString(QChar(0x06FF)), true},
        {QString(QChar(0x0700)), false},  // Syriac
        {QString(QChar(0x0750)), true},
        {QString(QChar(0x08A0)), true},
        {QString(QChar(0xFB50)), true},
        {QString(QChar(0xFDFF)), true},
        {QString(QChar(0xFE70)), true},
        {QString(QChar(0xFEFF)), true},
        {QString(QChar(0x05D0)), false},  // Hebrew is not in the test
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(AssistantMarkdownView::isArabicText(cases[i].text), cases[i].expected) << "case " << i;
}

TEST(AssistantReplyText, MarkdownViewShowsTheSanitisedReply) {
    AssistantMarkdownView view(QStringLiteral("{\"reply\": \"**Done** — added it\"}"));
    EXPECT_EQ(view.shownText(), "**Done** — added it");
    EXPECT_EQ(view.plainText(), "Done — added it");
    EXPECT_GT(view.sizeHint().height(), 0);
    AssistantMarkdownView empty(QStringLiteral("   "));
    EXPECT_EQ(empty.noteView(), nullptr);
    EXPECT_EQ(empty.sizeHint().height(), 0);
}

// The reply is drawn by the note editor's read-only view: each block a selectable text at the
// panel's size (smaller than a note's), in ink, with the panel's selection colour.
TEST(AssistantReplyText, TheReadOnlyNoteViewDrawsTheReplyAtThePanelsSize) {
    AssistantMarkdownView view(QStringLiteral("Two things:\n\n- **Buy** milk\n- Call Sam"));
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_NE(view.noteView(), nullptr);
    const QList<QTextBrowser*> blocks = view.findChildren<QTextBrowser*>();
    ASSERT_EQ(blocks.size(), 3);
    const qreal noteSize = note_editor::textStyleForBlock(editor::BlockType::paragraph, false).font().pointSizeF();
    for (const QTextBrowser* block : blocks) {
        EXPECT_NEAR(block->font().pointSizeF() / noteSize, 0.9, 0.001);
        EXPECT_TRUE(block->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_EQ(block->palette().color(QPalette::Highlight), withOpacity(panelpalette::bronze, 0.28));
    }
    EXPECT_EQ(blocks[1]->toPlainText(), QStringLiteral("Buy milk"));
    // Text on screen: dark pixels on the view.
    const QImage shot = view.grab().toImage();
    int ink = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) ink += shot.pixelColor(x, y).lightness() < 90;
    EXPECT_GT(ink, 50);
}

}  // namespace test_assistant_panel_rules
}  // namespace tamvo

#include "native/session_controller.h"
#include "screens/rewrite/widgets/macro_editor_state.h"
#include "screens/rewrite/widgets/macro_list.h"
#include "screens/settings/rewrite_state.h"
#include "startup_fixture.h"
#include "support/test_env.h"
#include "widgets/hotkeys/hotkey_bindings_model.h"
#include "widgets/hotkeys/shortcut_recorder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <stdexcept>

namespace test_rewrite_settings {

using tamvo::MacroEditorAction;
using tamvo::MacroEditorActions;
using tamvo::MacroEditorResult;
using tamvo::MacroEditorState;
using tamvo::RewriteMacro;
using tamvo::RewriteState;
using tamvo::SessionController;
using tamvo::test::RecordedRequest;
using tamvo::test::ScriptedResponse;
using tamvo::test::run;
using uiengine::EncodableMap;
using uiengine::MethodCall;
using uiengine::MethodResult;

EncodableMap ctrlShiftK() {
    return EncodableMap{{QStringLiteral("keyCode"), 40}, {QStringLiteral("carbonModifiers"), 4608},
                        {QStringLiteral("tapCount"), 1}, {QStringLiteral("display"), QStringLiteral("Ctrl+Shift+K")}};
}

TEST(MacroRows, DetailJoinsWhatIsThere) {
    struct Case {
        QString instruction;
        QString label;
        QString detail;
    };
    for (const Case& c : {Case{"Make it short", "Ctrl+1", "Make it short · Ctrl+1"}, Case{"", "Ctrl+1", "Ctrl+1"},
                          Case{"Make it short", "None", "Make it short"}, Case{"", "None", ""}}) {
        RewriteMacro macro{QStringLiteral("m1"), QString(), c.instruction};
        EXPECT_EQ(tamvo::MacroList::rowDetail(macro, c.label), c.detail);
    }
}

TEST(MacroEditor, SavingNeedsBothTextsTrimmed) {
    std::vector<RewriteMacro> saved;
    MacroEditorActions actions;
    actions.save = [&saved](RewriteMacro m) -> QCoro::Task<RewriteMacro> {
        saved.push_back(m);
        m.id = QStringLiteral("m-new");
        co_return m;
    };
    MacroEditorState fresh(RewriteMacro{}, actions);
    EXPECT_EQ(fresh.title(), QStringLiteral("New macro"));
    EXPECT_EQ(fresh.shortcutLabel(), QStringLiteral("Save first"));
    EXPECT_FALSE(fresh.canDelete());
    fresh.name = QStringLiteral("  Post ");
    fresh.instruction = QStringLiteral("   ");
    run(fresh.save());
    EXPECT_EQ(fresh.error(), QStringLiteral("Name and instruction are required"));
    EXPECT_TRUE(saved.empty());

    std::optional<std::optional<MacroEditorResult>> closed;
    QObject::connect(&fresh, &MacroEditorState::finished, [&closed](std::optional<MacroEditorResult> r) { closed = r; });
    fresh.instruction = QStringLiteral(" Write a post \n");
    run(fresh.save());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, QStringLiteral("Post"));
    EXPECT_EQ(saved[0].instruction, QStringLiteral("Write a post"));
    ASSERT_TRUE(closed && *closed);
    EXPECT_EQ((*closed)->action, MacroEditorAction::saved);
    EXPECT_EQ((*closed)->macro->id, QStringLiteral("m-new"));
}

TEST(MacroEditor, FailuresShowTheBareMessage) {
    MacroEditorActions actions;
    actions.save = [](RewriteMacro) -> QCoro::Task<RewriteMacro> {
        throw std::runtime_error("Exception: Macro limit reached");
        co_return RewriteMacro{};
    };
    actions.remove = [](RewriteMacro) -> QCoro::Task<bool> { co_return false; };
    MacroEditorState state(RewriteMacro{QStringLiteral("m1"), QStringLiteral("Post"), QStringLiteral("Write")}, actions);
    EXPECT_EQ(state.title(), QStringLiteral("Edit macro"));
    run(state.save());
    EXPECT_EQ(state.error(), QStringLiteral("Macro limit reached"));
    EXPECT_FALSE(state.saving());
    run(state.remove());
    EXPECT_FALSE(state.saving()) << "a declined delete keeps the dialog open";
}

class RewriteTest : public tamvo::test::StartupTest {
protected:
    RewriteTest() {
        authState = authMap(true);
        server.clearRoutes();
        server.route("GET", api("/me/capture-config"), [this](const RecordedRequest&) {
            return ScriptedResponse::json(R"({"revision":"r)" + QByteArray::number(++revision) +
                                          R"(","me":{"id":"u1"},"presets":[],"macros":[{"id":"m1","name":"Post","instruction":"Write"}]})");
        });
        server.route("DELETE", api("/rewrite/macros/*"), [](const RecordedRequest&) { return ScriptedResponse::empty(); });
        server.route("PATCH", api("/rewrite/macros/*"),
                     [](const RecordedRequest&) { return ScriptedResponse::json(R"({"id":"m1","name":"Post 2","instruction":"W"})"); });
        capture.answer([this](const MethodCall& call, MethodResult result) {
            journal.append(QStringLiteral("capture:") + call.method);
            if (call.method == QLatin1String("hotkeysSnapshot")) return result.success(document);
            if (call.method == QLatin1String("applyHotkeys")) document = call.arguments.toMap();
            if (call.method == QLatin1String("macrosSnapshot"))
                return result.success(EncodableMap{{"macros", uiengine::EncodableList{}}});
            result.success();
        });
        keltrig.answer([this](const MethodCall& call, MethodResult result) {
            if (call.method == QLatin1String("captureHotkey")) return result.success(pressed);
            result.success();
        });
    }
    ~RewriteTest() override { session->dispose(); }

    std::unique_ptr<RewriteState> loaded() {
        run(session->start());
        auto state = std::make_unique<RewriteState>(
            session.get(), [this](QString text) { statuses.append(text); },
            [this](RewriteMacro macro, MacroEditorActions actions) -> QCoro::Task<std::optional<MacroEditorResult>> {
                return editor(std::move(macro), std::move(actions));
            },
            [](QString) -> QCoro::Task<bool> { co_return true; });
        run(state->load());
        return state;
    }
    QCoro::Task<std::optional<MacroEditorResult>> editor(RewriteMacro macro, MacroEditorActions actions) {
        QCoro::Task<bool> removing = actions.remove(macro);
        const bool removed = co_await std::move(removing);
        if (!removed) co_return std::nullopt;
        co_return MacroEditorResult{MacroEditorAction::deleted, std::nullopt};
    }

    int revision = 0;
    EncodableMap document{{QStringLiteral("rewrite"), tamvo::defaultRewriteChord()}};
    EncodableMap pressed = ctrlShiftK();
    std::unique_ptr<SessionController> session = std::make_unique<SessionController>(client, &engine);
    QStringList statuses;
};

TEST_F(RewriteTest, ImproveChordRecordAndReset) {
    auto state = loaded();
    EXPECT_FALSE(state->busy());
    EXPECT_EQ(state->improveLabel(), QStringLiteral("Shift+Super+I"));
    run(state->recordImprove());
    EXPECT_EQ(state->improveLabel(), QStringLiteral("Ctrl+Shift+K"));
    EXPECT_EQ(statuses.last(), QStringLiteral("Saved Ctrl+Shift+K"));

    // Improve holds it now: a macro is refused it, and nothing moves.
    run(state->recordMacroShortcut(QStringLiteral("m1")));
    EXPECT_EQ(state->macroShortcutLabel(QStringLiteral("m1")), QStringLiteral("None"));
    EXPECT_EQ(state->improveLabel(), QStringLiteral("Ctrl+Shift+K"));
    EXPECT_EQ(statuses.last(), QStringLiteral("Ctrl+Shift+K is already the shortcut of Improve selected text. Reset it "
                                              "there first, or press another shortcut."));

    run(state->resetImprove());
    EXPECT_EQ(statuses.last(), QStringLiteral("Reset to Shift+Super+I"));
    EXPECT_EQ(*state->snapshot().find(QStringLiteral("rewrite")), uiengine::EncodableValue(tamvo::defaultRewriteChord()));

    run(state->setRewriteEnabled(false));
    EXPECT_EQ(statuses.last(), QStringLiteral("Rewrite off"));
    EXPECT_EQ(state->startDescription(),
              QStringLiteral("Rewrite is off. The Improve shortcut, macro shortcuts, and tray Improve are paused."));
}

TEST_F(RewriteTest, DeletingAMacroDropsItsChordBeforeTheReload) {
    auto state = loaded();
    run(state->recordMacroShortcut(QStringLiteral("m1")));
    journal.clear();
    run(state->openEditor(session->macros()[0]));
    ASSERT_EQ(server.requestsTo("DELETE", api("/rewrite/macros/m1")).size(), 1);
    EXPECT_FALSE(state->macroChords().contains(QStringLiteral("m1")));
    const int push = journalIndex(QStringLiteral("capture:applyHotkeys"));
    const int reload = journalIndex(QStringLiteral("capture:applyMacros"));
    EXPECT_GE(push, 0) << journal.join(' ').toStdString();
    EXPECT_LT(push, reload) << journal.join(' ').toStdString();
    EXPECT_EQ(statuses.last(), QStringLiteral("Macro deleted"));
}

}  // namespace test_rewrite_settings

#include "widgets/desk/line_clamp_label.h"

namespace test_rewrite_settings {

TEST(MacroListRows, ALongInstructionIsCutAfterTwoLinesWithAnEllipsis) {
    tamvo::RewriteMacro macro;
    macro.id = QStringLiteral("m1");
    macro.name = QStringLiteral("LinkedIn post");
    macro.instruction = QString(QStringLiteral("Rewrite the text as a friendly post with a hook and three short points. ")).repeated(8);
    tamvo::MacroList::Inputs inputs;
    inputs.macros = {macro};
    tamvo::MacroList list(inputs);
    list.resize(420, 400);
    list.show();
    QCoreApplication::processEvents();
    auto* detail = list.findChild<tamvo::LineClampLabel*>(QStringLiteral("macroDetail"));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->text(), macro.instruction) << "the whole text is kept";
    const QStringList lines = detail->visibleLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
    EXPECT_EQ(detail->heightForWidth(detail->width()), 2 * detail->fontMetrics().lineSpacing());
}

}  // namespace test_rewrite_settings

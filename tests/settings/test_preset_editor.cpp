#include "screens/dictate/widgets/preset_editor_dialog.h"
#include "screens/dictate/widgets/preset_editor_state.h"
#include "support/test_env.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace test_preset_editor {

using tamvo::PresetEditorAction;
using tamvo::PresetEditorActions;
using tamvo::PresetEditorResult;
using tamvo::PresetEditorState;
using tamvo::VoicePreset;
using tamvo::test::run;

VoicePreset preset(const char* id, const char* name, std::optional<int64_t> slot = std::nullopt) {
    VoicePreset p;
    p.id = QString::fromUtf8(id);
    p.name = QString::fromUtf8(name);
    p.slot = slot;
    return p;
}

QStringList names(const std::vector<VoicePreset>& presets) {
    QStringList out;
    for (const VoicePreset& p : presets) out.append(p.name);
    return out;
}

TEST(PresetOrder, SlotsFirstThenLowerCasedNames) {
    const auto sorted = tamvo::sortedPresets(
        {preset("a", "beta"), preset("b", "Two", 2), preset("c", "Alpha"), preset("d", "One", 1), preset("e", "alpha")});
    EXPECT_EQ(names(sorted), (QStringList{"One", "Two", "Alpha", "alpha", "beta"}));
}

TEST(PresetOrder, ADropMovesTheRow) {
    struct Case {
        int from;
        int to;
        QStringList order;
    };
    const std::vector<VoicePreset> rows{preset("a", "A"), preset("b", "B"), preset("c", "C"), preset("d", "D")};
    for (const Case& c : {Case{0, 2, {"B", "A", "C", "D"}}, Case{0, 4, {"B", "C", "D", "A"}},
                          Case{3, 0, {"D", "A", "B", "C"}}, Case{1, 1, {"A", "B", "C", "D"}}, Case{2, 1, {"A", "C", "B", "D"}}})
        EXPECT_EQ(names(tamvo::movedPresets(rows, c.from, c.to)), c.order) << c.from << "->" << c.to;
}

class Editor : public ::testing::Test {
protected:
    PresetEditorActions actions() {
        PresetEditorActions a;
        a.save = [this](VoicePreset p) -> QCoro::Task<VoicePreset> {
            saved.push_back(p);
            if (failSave) throw std::runtime_error("Exception: Name taken");
            p.id = p.id.isEmpty() ? QStringLiteral("new-id") : p.id;
            co_return p;
        };
        a.remove = [this](VoicePreset) -> QCoro::Task<bool> { co_return confirmDelete; };
        a.shortcutLabel = [this](QString) { return label; };
        a.recordShortcut = [this](QString) -> QCoro::Task<void> {
            label = QStringLiteral("Ctrl+1");
            co_return;
        };
        a.clearShortcut = [](QString) -> QCoro::Task<void> { co_return; };
        return a;
    }
    std::optional<std::optional<PresetEditorResult>> finish(PresetEditorState& state, const std::function<void()>& act) {
        std::optional<std::optional<PresetEditorResult>> result;
        const QMetaObject::Connection seen =
            QObject::connect(&state, &PresetEditorState::finished, [&result](std::optional<PresetEditorResult> r) { result = r; });
        act();
        QObject::disconnect(seen);
        return result;
    }

    std::vector<VoicePreset> saved;
    bool failSave = false;
    bool confirmDelete = true;
    QString label = QStringLiteral("None");
};

TEST_F(Editor, SaveTrimsTheNameAndDerivesTheShortLabel) {
    struct Case {
        const char* name;
        const char* shortLabel;
        const char* stored;
    };
    for (const Case& c : {Case{"  Meeting notes  ", "", "MEETIN"}, Case{"Mail", "", "MAIL"}, Case{"Mail", " quick ", "quick"}}) {
        saved.clear();
        PresetEditorState state(preset("p1", "Old"), actions());
        state.name = QString::fromUtf8(c.name);
        state.shortLabel = QString::fromUtf8(c.shortLabel);
        state.style = QStringLiteral("  keep spaces  ");
        state.language = QStringLiteral(" French ");
        const auto result = finish(state, [&] { run(state.save()); });
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].name, QString::fromUtf8(c.name).trimmed());
        EXPECT_EQ(saved[0].shortLabel, QString::fromUtf8(c.stored));
        EXPECT_EQ(saved[0].styleInstruction, QStringLiteral("  keep spaces  "));
        EXPECT_EQ(saved[0].outputLanguage, QStringLiteral("French"));
        EXPECT_EQ(saved[0].customOutputLanguage, QStringLiteral("French"));
        ASSERT_TRUE(result && *result);
        EXPECT_EQ((*result)->action, PresetEditorAction::saved);
        EXPECT_EQ(state.title(), QStringLiteral("Old")) << "the title keeps the name it opened with";
    }
}

TEST_F(Editor, SaveProblemsKeepTheDialogOpen) {
    PresetEditorState state(preset("p1", "Old"), actions());
    state.name = QStringLiteral("   ");
    EXPECT_FALSE(finish(state, [&] { run(state.save()); }));
    EXPECT_EQ(state.error(), QStringLiteral("Give this preset a name"));
    EXPECT_TRUE(saved.empty());

    failSave = true;
    state.name = QStringLiteral("New name");
    EXPECT_FALSE(finish(state, [&] { run(state.save()); }));
    EXPECT_EQ(state.error(), QStringLiteral("Name taken"));
    EXPECT_FALSE(state.saving());
}

TEST_F(Editor, DeleteAndShortcutFollowThePreset) {
    VoicePreset builtIn = preset("p1", "Built in");
    builtIn.isBuiltIn = true;
    EXPECT_FALSE(PresetEditorState(builtIn, actions()).canDelete());
    PresetEditorState fresh(tamvo::VoicePreset{}, actions());
    EXPECT_FALSE(fresh.canDelete());
    EXPECT_EQ(fresh.title(), QStringLiteral("New preset"));
    EXPECT_EQ(fresh.shortcutLabel(), QStringLiteral("Save first"));

    PresetEditorState state(preset("p1", "Mine"), actions());
    confirmDelete = false;
    EXPECT_FALSE(finish(state, [&] { run(state.remove()); }));
    EXPECT_FALSE(state.saving());
    run(state.recordShortcut());
    EXPECT_EQ(state.shortcutLabel(), QStringLiteral("Ctrl+1"));
    run(state.clearShortcut());
    EXPECT_EQ(state.shortcutLabel(), QStringLiteral("None"));
    confirmDelete = true;
    const auto result = finish(state, [&] { run(state.remove()); });
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->action, PresetEditorAction::deleted);
    EXPECT_FALSE((*result)->preset);
}

// The dialog's button with `text`, or null.
QAbstractButton* buttonOf(const QWidget& dialog, const QString& text) {
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

bool hasLabel(const QWidget& dialog, const QString& text) {
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    return std::any_of(labels.begin(), labels.end(), [&text](const QLabel* l) { return l->text() == text; });
}

TEST_F(Editor, TheDialogsRowsRunTheEditor) {
    {
        tamvo::PresetEditorDialog fresh(tamvo::VoicePreset{}, actions());
        EXPECT_TRUE(hasLabel(fresh, QStringLiteral("New preset")));
        EXPECT_NE(buttonOf(fresh, QStringLiteral("Save preset")), nullptr);
        EXPECT_EQ(buttonOf(fresh, QStringLiteral("Delete")), nullptr) << "nothing stored to delete";
    }
    tamvo::PresetEditorDialog dialog(preset("p1", "Mine"), actions());
    EXPECT_TRUE(hasLabel(dialog, QStringLiteral("Mine"))) << "an edited preset is titled by its name";
    confirmDelete = false;
    QAbstractButton* remove = buttonOf(dialog, QStringLiteral("Delete"));
    ASSERT_NE(remove, nullptr);
    remove->click();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(dialog.result()) << "a declined delete keeps the dialog open";
    QAbstractButton* save = buttonOf(dialog, QStringLiteral("Save preset"));
    ASSERT_NE(save, nullptr);
    save->click();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    ASSERT_TRUE(dialog.result());
    EXPECT_EQ(dialog.result()->action, PresetEditorAction::saved);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].id, QStringLiteral("p1"));
}

TEST_F(Editor, ChoicesChangeTheWorkingCopy) {
    PresetEditorState state(preset("p1", "Mine"), actions());
    state.setIntent(QStringLiteral("compose"));
    state.setCleanupLevel(QStringLiteral("light"));
    state.setTranslate(true);
    EXPECT_EQ(state.working().intent, QStringLiteral("compose"));
    EXPECT_EQ(state.working().outputMode, QStringLiteral("translate"));
    EXPECT_EQ(state.cleanupDescription(), QStringLiteral("Light tidy - punctuation and obvious slips."));
    state.setCleanupLevel(QStringLiteral("extreme"));
    EXPECT_EQ(state.cleanupDescription(), QStringLiteral("Clean for everyday writing."));
}

}  // namespace test_preset_editor

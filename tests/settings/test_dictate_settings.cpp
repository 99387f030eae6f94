#include "native/session_controller.h"
#include "screens/settings/dictate_settings_state.h"
#include "startup_fixture.h"
#include "support/test_env.h"
#include "widgets/hotkeys/hotkey_bindings_model.h"
#include "widgets/hotkeys/shortcut_recorder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace test_dictate_settings {

using tamvo::DictateSettingsState;
using tamvo::PresetEditorAction;
using tamvo::PresetEditorActions;
using tamvo::PresetEditorResult;
using tamvo::SessionController;
using tamvo::VoicePreset;
using tamvo::test::RecordedRequest;
using tamvo::test::ScriptedResponse;
using tamvo::test::run;
using uiengine::EncodableMap;
using uiengine::MethodCall;
using uiengine::MethodResult;

class DictateTest : public tamvo::test::StartupTest {
protected:
    DictateTest() {
        authState = authMap(true);
        server.clearRoutes();
        server.route("GET", api("/me/capture-config"), [this](const RecordedRequest&) {
            return ScriptedResponse::json(R"({"revision":"r)" + QByteArray::number(++revision) +
                                          R"(","me":{"id":"u1","email":"ann@example.com","activeVoicePresetId":"p1"},)" +
                                          R"("presets":[{"id":"p1","name":"Plain","slot":1},{"id":"p2","name":"Mail","slot":2}],"macros":[]})");
        });
        server.route("PATCH", api("/me"), [](const RecordedRequest&) { return ScriptedResponse::json(R"({"id":"u1"})"); });
        server.route("PATCH", api("/presets/reorder"), [](const RecordedRequest&) { return ScriptedResponse::json("[]"); });
        server.route("PATCH", api("/presets/*"),
                     [](const RecordedRequest&) { return ScriptedResponse::json(R"({"id":"p2","name":"Mail 2"})"); });
        server.route("DELETE", api("/presets/*"), [](const RecordedRequest&) { return ScriptedResponse::empty(); });
        keltrig.answer([this](const MethodCall& call, MethodResult result) {
            if (call.method == QLatin1String("captureHotkey")) return result.success(pressed);
            result.success();
        });
    }
    ~DictateTest() override { session->dispose(); }

    std::unique_ptr<DictateSettingsState> loaded() {
        run(session->start());
        auto state = std::make_unique<DictateSettingsState>(
            session.get(), [this](QString text) { statuses.append(text); },
            [this](VoicePreset preset, PresetEditorActions actions) { return editor(std::move(preset), std::move(actions)); },
            [this](QString name) -> QCoro::Task<bool> {
                asked.append(name);
                co_return true;
            });
        run(state->load());
        return state;
    }
    // The editor as the user works it: saves with a new name, or deletes.
    QCoro::Task<std::optional<PresetEditorResult>> editor(VoicePreset preset, PresetEditorActions actions) {
        if (deleteInEditor) {
            QCoro::Task<bool> removing = actions.remove(preset);
            const bool removed = co_await std::move(removing);
            if (!removed) co_return std::nullopt;
            co_return PresetEditorResult{PresetEditorAction::deleted, std::nullopt};
        }
        preset.name = QStringLiteral("Mail 2");
        QCoro::Task<VoicePreset> saving = actions.save(preset);
        VoicePreset stored = co_await std::move(saving);
        co_return PresetEditorResult{PresetEditorAction::saved, stored};
    }
    QList<RecordedRequest> requests(const QByteArray& method) const {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server.requests)
            if (r.method == method) out.append(r);
        return out;
    }
    static QJsonObject body(const RecordedRequest& r) { return QJsonDocument::fromJson(r.body).object(); }

    int revision = 0;
    EncodableMap pressed = tamvo::emptyHotkeyChord();
    bool deleteInEditor = false;
    std::unique_ptr<SessionController> session = std::make_unique<SessionController>(client, &engine);
    QStringList statuses;
    QStringList asked;
};

TEST_F(DictateTest, BusyUntilTheUserRecordAndTheHotkeysAreRead) {
    DictateSettingsState early(session.get(), {}, {}, {});
    EXPECT_TRUE(early.busy());
    EXPECT_TRUE(early.hotkeysLoading());
    auto state = loaded();
    EXPECT_FALSE(state->busy());
    EXPECT_EQ(state->startDescription(),
              QStringLiteral("Default is double-tap Alt ×2. Hold the second tap to send on release. Esc cancels. Record replaces "
                             "this default."));
}

TEST_F(DictateTest, UserRecordSavesSendOneKey) {
    auto state = loaded();
    run(state->saveMe({{"stripSilence", false}}));
    run(state->saveMe({{"activeVoicePresetId", "p2"}}));
    const auto patches = requests("PATCH");
    ASSERT_EQ(patches.size(), 2);
    EXPECT_EQ(body(patches[0]), (QJsonObject{{"stripSilence", false}}));
    EXPECT_EQ(body(patches[1]), (QJsonObject{{"activeVoicePresetId", "p2"}}));
    EXPECT_EQ(statuses, (QStringList{"Saved", "Saved"}));
    EXPECT_FALSE(state->saving());
}

TEST_F(DictateTest, ReorderSendsEveryIdOrNothing) {
    auto state = loaded();
    VoicePreset unsaved;
    unsaved.name = QStringLiteral("draft");
    run(state->reorderPresets({session->presets()[1], unsaved}));
    EXPECT_TRUE(requests("PATCH").isEmpty()) << "an empty id leaves the count short";
    run(state->reorderPresets({session->presets()[1], session->presets()[0]}));
    ASSERT_EQ(requests("PATCH").size(), 1);
    EXPECT_EQ(requests("PATCH")[0].path(), api("/presets/reorder"));
    EXPECT_EQ(body(requests("PATCH")[0]), (QJsonObject{{"ids", QJsonArray{"p2", "p1"}}}));
    EXPECT_EQ(statuses.last(), QStringLiteral("Preset order saved"));
}

TEST_F(DictateTest, RecordingAndResettingTheStart) {
    auto state = loaded();
    pressed = EncodableMap{{QStringLiteral("keyCode"), 40}, {QStringLiteral("carbonModifiers"), 4608},
                           {QStringLiteral("tapCount"), 1}, {QStringLiteral("display"), QStringLiteral("Ctrl+Shift+K")}};
    run(state->recordSlot(tamvo::kVoiceStartSlot));
    EXPECT_EQ(statuses.last(), QStringLiteral("Saved Ctrl+Shift+K. Default double-tap is off."));
    EXPECT_EQ(state->startDescription(), QStringLiteral("Custom start shortcut is active. Reset restores Alt ×2."));
    run(state->resetSlot(tamvo::kVoiceStartSlot));
    EXPECT_EQ(statuses.last(), QStringLiteral("Reset to Alt ×2"));
    EXPECT_EQ(count("applyGestures"), 1);

    run(state->recordSlot(QStringLiteral("presets"), QStringLiteral("p2")));
    EXPECT_EQ(state->presetShortcutLabel(QStringLiteral("p2")), QStringLiteral("Ctrl+Shift+K"));
    EXPECT_EQ(statuses.last(), QStringLiteral("Saved Ctrl+Shift+K"));

    pressed = tamvo::emptyHotkeyChord();
    run(state->recordSlot(tamvo::kVoiceStartSlot));
    EXPECT_EQ(statuses.last(), QStringLiteral("No shortcut captured. Try a key, a modifier chord, or a double-tap."));
}

TEST_F(DictateTest, TheEditorSavesAndDeletesThroughThePane) {
    auto state = loaded();
    run(state->openEditor(session->presets()[1]));
    ASSERT_EQ(requests("PATCH").size(), 1);
    EXPECT_EQ(requests("PATCH")[0].path(), api("/presets/p2"));
    EXPECT_EQ(body(requests("PATCH")[0]).value("name").toString(), QStringLiteral("Mail 2"));
    EXPECT_EQ(statuses.last(), QStringLiteral("Saved"));

    deleteInEditor = true;
    run(state->openEditor(session->presets()[1]));
    EXPECT_EQ(asked, QStringList{"Mail"});
    ASSERT_EQ(requests("DELETE").size(), 1);
    EXPECT_EQ(requests("DELETE")[0].path(), api("/presets/p2"));
    EXPECT_EQ(statuses.last(), QStringLiteral("Preset deleted"));
}

}  // namespace test_dictate_settings

#include "backend_fixture.h"

#include <iterator>
#include <set>

namespace tamvo::backend::test {
namespace test_account {

class AccountTest : public BackendFixture {
protected:
    void SetUp() override {
        BackendFixture::SetUp();
        signIn();
    }
    std::string revision() {
        const HttpResult r = get(QStringLiteral("/me/capture-config"), _token);
        EXPECT_EQ(r.status, 200);
        return r.json()["revision"].get<std::string>();
    }
};

TEST_F(AccountTest, ANewAccountStartsWithTheVoicePresetsItCanDictateWith) {
    const nlohmann::json config = get(QStringLiteral("/me/capture-config"), _token).json();
    struct Expected {
        const char* name;
        const char* shortLabel;
        const char* intent;
        const char* outputMode;
    };
    const Expected expected[] = {{"Raw", "RAW", "paste", "transcribe"},
                                 {"Clean paste", "CLEAN", "paste", "transcribe"},
                                 {"To English", "\u2192EN", "paste", "translate"},
                                 {"Compose", "WRITE", "compose", "transcribe"},
                                 {"Terminal", "TERM", "paste", "transcribe"}};
    ASSERT_EQ(config["presets"].size(), std::size(expected));
    std::set<std::string> ids;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const nlohmann::json& preset = config["presets"][i];
        EXPECT_EQ(preset["name"], expected[i].name) << i;
        EXPECT_EQ(preset["shortLabel"], expected[i].shortLabel) << i;
        EXPECT_EQ(preset["intent"], expected[i].intent) << i;
        EXPECT_EQ(preset["outputMode"], expected[i].outputMode) << i;
        EXPECT_EQ(preset["slot"], static_cast<int>(i) + 1) << i;
        EXPECT_EQ(preset["isBuiltIn"], true) << i;
        // Synced presets, never the app's local stand-ins.
        const std::string id = preset["id"];
        EXPECT_NE(id.rfind("local-", 0), 0u) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), std::size(expected));

    // A dictation with one of them is answered with its label.
    const std::string clean = config["presets"][1]["id"];
    const HttpResult dictated = sendForm(QStringLiteral("/dictate/sessions"),
                                         {{"presetId", QByteArray::fromStdString(clean), {}}, {"text", "hello there", {}}},
                                         _token);
    ASSERT_EQ(dictated.status, 201) << dictated.body.constData();
    EXPECT_EQ(dictated.json()["presetLabel"], "Clean paste");

    // Signing in again is the same account: nothing is added twice.
    signIn();
    EXPECT_EQ(get(QStringLiteral("/me/capture-config"), _token).json()["presets"].size(), std::size(expected));
}

TEST_F(AccountTest, ConfigRevisionMovesWithPresetsMacrosAndTerms) {
    removeStartingPresets();
    const std::string start = revision();
    EXPECT_EQ(revision(), start) << "reading does not move the revision";

    HttpResult r = sendJson("POST", QStringLiteral("/presets"), {{"name", "Email"}, {"shortLabel", "EM"}, {"cleanupLevel", "high"}},
                            _token);
    ASSERT_EQ(r.status / 100, 2) << r.body.constData();
    const std::string presetId = r.json()["id"];
    const std::string afterPreset = revision();
    EXPECT_NE(afterPreset, start);

    r = sendJson("POST", QStringLiteral("/rewrite/macros"), {{"name", "Polite"}, {"instruction", "make it formal"}}, _token);
    ASSERT_EQ(r.status / 100, 2);
    const std::string macroId = r.json()["id"];
    const std::string afterMacro = revision();
    EXPECT_NE(afterMacro, afterPreset);

    r = sendJson("PATCH", QStringLiteral("/rewrite/macros/") + QString::fromStdString(macroId),
                 {{"name", "Polite"}, {"instruction", "more formal"}}, _token);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json()["instruction"], "more formal");
    const std::string afterEdit = revision();
    EXPECT_NE(afterEdit, afterMacro);

    ASSERT_EQ(send("DELETE", QStringLiteral("/presets/") + QString::fromStdString(presetId), {}, {}, _token).status / 100, 2);
    EXPECT_NE(revision(), afterEdit);

    const nlohmann::json config = get(QStringLiteral("/me/capture-config"), _token).json();
    EXPECT_TRUE(config["presets"].empty());
    ASSERT_EQ(config["macros"].size(), 1u);
    EXPECT_EQ(config["macros"][0]["name"], "Polite");
    EXPECT_TRUE(config["me"].is_object());
}

TEST_F(AccountTest, PresetsReorderOnlyAsAWholePermutation) {
    removeStartingPresets();
    std::vector<std::string> ids;
    for (const char* name : {"A", "B", "C"}) {
        const HttpResult r = sendJson("POST", QStringLiteral("/presets"), {{"name", name}}, _token);
        ASSERT_EQ(r.status / 100, 2);
        ids.push_back(r.json()["id"]);
    }
    HttpResult r = sendJson("PATCH", QStringLiteral("/presets/reorder"), {{"ids", {ids[2], ids[0], ids[1]}}}, _token);
    ASSERT_EQ(r.status, 200) << r.body.constData();
    const nlohmann::json list = r.json();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["name"], "C");
    EXPECT_EQ(list[1]["name"], "A");
    EXPECT_EQ(list[0]["slot"], 1);

    EXPECT_EQ(sendJson("PATCH", QStringLiteral("/presets/reorder"), {{"ids", {ids[0], ids[1]}}}, _token).status, 400);
    EXPECT_EQ(sendJson("PATCH", QStringLiteral("/presets/reorder"), {{"ids", {ids[0], ids[0], ids[1]}}}, _token).status, 400);
    const nlohmann::json config = get(QStringLiteral("/me/capture-config"), _token).json();
    EXPECT_EQ(config["presets"][0]["name"], "C") << "a refused reorder changes nothing";
}

TEST_F(AccountTest, MeChangesAreCheckedByType) {
    struct Case {
        nlohmann::json change;
        int status;
    };
    const Case cases[] = {
        {{{"timezone", "America/New_York"}}, 200},
        {{{"timezone", "Mars/Olympus"}}, 400},
        {{{"stripSilence", false}}, 200},
        {{{"stripSilence", "no"}}, 400},
        {{{"activeVoicePresetId", "missing"}}, 404},
        {{{"emailReminderEnabled", 0}}, 400},
    };
    for (const Case& c : cases) EXPECT_EQ(sendJson("PATCH", QStringLiteral("/me"), c.change, _token).status, c.status) << c.change.dump();
    const nlohmann::json me = get(QStringLiteral("/me"), _token).json();
    EXPECT_EQ(me["timezone"], "America/New_York");
    EXPECT_EQ(me["stripSilence"], false);
    EXPECT_EQ(me["emailReminderEnabled"], true);
    EXPECT_EQ(me["activeVoicePresetId"], nullptr);
}

TEST_F(AccountTest, MemoryProfileAndOnboardingRoundTrip) {
    HttpResult r = sendJson("PUT", QStringLiteral("/me/memory/profile"),
                            {{"content", {{"sketch", "Writes code"}, {"conditions", {"likes brevity", " "}}}}}, _token);
    ASSERT_EQ(r.status, 200) << r.body.constData();
    EXPECT_EQ(r.json()["content"]["conditions"].size(), 1u);
    nlohmann::json summary = get(QStringLiteral("/me/memory"), _token).json();
    EXPECT_EQ(summary["profile"]["content"]["sketch"], "Writes code");
    EXPECT_EQ(summary["atomCount"], 0);
    ASSERT_EQ(send("DELETE", QStringLiteral("/me/memory"), {}, {}, _token).status / 100, 2);
    EXPECT_EQ(get(QStringLiteral("/me/memory"), _token).json()["profile"], nullptr);
    EXPECT_EQ(get(QStringLiteral("/me/memory/atoms?status=unknown"), _token).status, 400);

    nlohmann::json record = get(QStringLiteral("/me/onboarding"), _token).json();
    EXPECT_EQ(record["status"], "pending");
    for (int step = 0; step < 4; ++step) {
        r = sendJson("POST", QStringLiteral("/me/onboarding/reply"),
                     {{"version", record["version"]}, {"step", record["step"]}, {"text", "answer " + std::to_string(step)}}, _token);
        ASSERT_EQ(r.status, 200) << r.body.constData();
        record = r.json();
    }
    EXPECT_EQ(record["status"], "completed");
    EXPECT_EQ(record["isComplete"], true);
    EXPECT_EQ(record["answers"].size(), 4u);
    EXPECT_EQ(sendJson("POST", QStringLiteral("/me/onboarding/reply"), {{"version", 1}, {"step", 0}, {"text", "late"}}, _token).status,
              409);
}

}  // namespace
}  // namespace tamvo::backend::test

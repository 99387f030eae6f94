#include "api/tamvo_client.h"
#include "fake_http_server.h"
#include "os/url_opener.h"
#include "screens/settings/memory_export_io.h"
#include "screens/settings/memory_state.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace test_memory_state {

using tamvo::MemoryAtom;
using tamvo::MemoryState;
using tamvo::test::FakeHttpServer;
using tamvo::test::RecordedRequest;
using tamvo::test::ScriptedResponse;
using tamvo::test::run;

QCoro::Task<std::optional<QString>> token() { co_return QStringLiteral("tok-memory"); }

const QByteArray kBase = "/api/v1";

class RecordingOpener : public tamvo::os::UrlOpener {
public:
    bool openUrl(const QUrl& url) override {
        opened.append(url);
        return accept;
    }
    QList<QUrl> opened;
    bool accept = true;
};

TEST(MemoryRules, SpellingFromAFact) {
    struct Case {
        const char* text;
        const char* spelling;
    };
    const std::vector<Case> cases{
        {"Kubernetes — the container tool", "Kubernetes"},
        {"Anna Smith (my manager)", "Anna Smith"},
        {"Nadia SPELLED with one d", "Nadia"},
        {"Prefers tea", "Prefers tea"},
        {"one two three four five six seven", ""},
        {"Acme | partner", "Acme"},
        {"Tamvo: the app", "Tamvo"},
        {"Jean-Luc - colleague", "Jean-Luc"},
        {"  ", ""},
        {"Misspelled words stay", "Misspelled words stay"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MemoryState::spellingFromMemory(QString::fromUtf8(c.text)), QString::fromUtf8(c.spelling)) << c.text;
}

TEST(MemoryRules, TopicOfAFact) {
    struct Case {
        const char* key;
        const char* origin;
        const char* kind;
        const char* topic;
    };
    const std::vector<Case> cases{
        {"onboarding.role", "user", "fact", "Work"},
        {"onboarding.location", "user", "", "Location"},
        {"onboarding.rhythm", "user", "", "Daily schedule"},
        {"onboarding.habits", "user", "", "Routines"},
        {"onboarding.priorities", "user", "", "Priorities"},
        {"onboarding.communication", "user", "", "Preferences"},
        {"onboarding.hobby", "research", "", "About you"},
        {"pref.tone", "research", "preference", "Background"},
        {"pref.tone", "user", "preference", "preference"},
    };
    for (const Case& c : cases) {
        MemoryAtom atom;
        atom.key = QString::fromUtf8(c.key);
        atom.origin = QString::fromUtf8(c.origin);
        atom.kind = QString::fromUtf8(c.kind);
        EXPECT_EQ(MemoryState::memoryTopic(atom), QString::fromUtf8(c.topic)) << c.key << " " << c.origin;
    }
    EXPECT_EQ(MemoryState::originLabel(QStringLiteral("user")), QStringLiteral("Shared by you"));
    EXPECT_EQ(MemoryState::originLabel(QStringLiteral("research")), QStringLiteral("Public web research"));
    EXPECT_EQ(MemoryState::originLabel(QStringLiteral("model")), QStringLiteral("Inferred by Tamvo"));
}

class MemoryTest : public ::testing::Test {
protected:
    MemoryTest() {
        server.route("GET", kBase + "/me/memory", [this](const RecordedRequest&) { return ScriptedResponse::json(summary); });
        server.route("GET", kBase + "/me/memory/atoms", [](const RecordedRequest&) {
            return ScriptedResponse::json(R"([{"id":"a1","kind":"fact","key":"k","valueText":"Prefers tea","origin":"user"},
                                             {"id":"a2","kind":"fact","key":"k2","valueText":"Kubernetes — tool","origin":"user"}])");
        });
        server.route("GET", kBase + "/me/memory/scenarios",
                     [](const RecordedRequest&) { return ScriptedResponse::json(R"([{"id":"s1","title":"Launch","body":"b"}])"); });
        server.route("PUT", kBase + "/me/memory/profile", [](const RecordedRequest&) { return ScriptedResponse::json("{}"); });
        server.route("DELETE", kBase + "/me/memory/atoms/*", [](const RecordedRequest&) { return ScriptedResponse::empty(); });
        server.route("DELETE", kBase + "/me/memory", [this](const RecordedRequest&) { return wipeAnswer; });
        server.route("POST", kBase + "/me/memory/export", [this](const RecordedRequest&) { return exportAnswer; });
        server.route("POST", kBase + "/dictionary",
                     [](const RecordedRequest&) { return ScriptedResponse::json(R"({"id":"d1","term":"x"})"); });
    }

    std::unique_ptr<MemoryState> loaded() {
        auto state = std::make_unique<MemoryState>(
            client, [this](QString text) { statuses.append(text); },
            [this](const nlohmann::ordered_json& data) { tamvo::exportMemoryJson(data, documents.path(), &opener); });
        run(state->load());
        return state;
    }
    QList<RecordedRequest> sent(const QByteArray& method) const {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server.requests)
            if (r.method == method) out.append(r);
        return out;
    }

    FakeHttpServer server;
    std::shared_ptr<const tamvo::TamvoClient> client =
        std::make_shared<const tamvo::TamvoClient>(server.origin() + QString::fromLatin1(kBase), [] { return token(); });
    QByteArray summary =
        R"({"profile":{"content":{"sketch":"Builds things","conditions":["Mornings", "  ", 7]}},"atomCount":9,"scenarioCount":4})";
    ScriptedResponse wipeAnswer = ScriptedResponse::empty();
    ScriptedResponse exportAnswer = ScriptedResponse::json(R"({"atoms":[{"id":"a1"}],"profile":null})");
    QTemporaryDir documents;
    RecordingOpener opener;
    QStringList statuses;
};

TEST_F(MemoryTest, LoadFillsTheProfileAndCounts) {
    auto state = loaded();
    EXPECT_EQ(state->profileText(), QStringLiteral("Builds things"));
    EXPECT_EQ(state->conditionsText(), QStringLiteral("Mornings\n7"));
    EXPECT_EQ(state->facts().size(), 2u);
    EXPECT_EQ(state->countsText(), QStringLiteral("9 facts · 4 scenarios"));
    EXPECT_FALSE(state->busy());
}

TEST_F(MemoryTest, SavingTheProfileSendsTrimmedConditionsAndReloads) {
    auto state = loaded();
    state->setProfileText(QStringLiteral("  Writes code  "));
    state->setConditionsText(QStringLiteral("a\n\n  b  "));
    run(state->saveProfile());
    ASSERT_EQ(sent("PUT").size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(sent("PUT")[0].body).object();
    EXPECT_EQ(body, (QJsonObject{{"content", QJsonObject{{"sketch", "Writes code"}, {"conditions", QJsonArray{"a", "b"}}}}}));
    EXPECT_EQ(server.requestsTo("GET", kBase + "/me/memory").size(), 2);
    EXPECT_EQ(statuses, QStringList{"Saved"});
}

TEST_F(MemoryTest, ForgettingAFactDropsItsRowAndKeepsTheCounts) {
    auto state = loaded();
    run(state->forgetAtom(QStringLiteral("a1")));
    EXPECT_EQ(sent("DELETE").at(0).path(), kBase + "/me/memory/atoms/a1");
    ASSERT_EQ(state->facts().size(), 1u);
    EXPECT_EQ(state->facts()[0].id, QStringLiteral("a2"));
    EXPECT_EQ(state->countsText(), QStringLiteral("9 facts · 4 scenarios"));
    EXPECT_EQ(statuses, QStringList{"Saved"});
}

TEST_F(MemoryTest, KeepingASpellingAddsADictionaryTerm) {
    auto state = loaded();
    run(state->keepSpelling(state->facts()[1]));
    ASSERT_EQ(sent("POST").size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(sent("POST")[0].body).object(),
              (QJsonObject{{"term", "Kubernetes"}, {"hint", "Kubernetes — tool"}}));
    EXPECT_EQ(statuses, QStringList{"Dictionary now has Kubernetes. Dictate will use that spelling."});

    MemoryAtom wordy;
    wordy.valueText = QStringLiteral("one two three four five six seven");
    run(state->keepSpelling(wordy));
    EXPECT_EQ(sent("POST").size(), 1);
    EXPECT_EQ(statuses.last(), QStringLiteral("Could not save. Try again."));
}

TEST_F(MemoryTest, ClearingTakesTwoPressesAndStaysArmedAfterAFailure) {
    auto state = loaded();
    run(state->wipe());
    EXPECT_TRUE(state->wipeArmed());
    EXPECT_TRUE(sent("DELETE").isEmpty());

    wipeAnswer = ScriptedResponse::json(R"({"message":"Try later"})", 503, "Unavailable");
    run(state->wipe());
    EXPECT_TRUE(state->wipeArmed());
    EXPECT_EQ(statuses.last(), QStringLiteral("Try later"));

    wipeAnswer = ScriptedResponse::empty();
    run(state->wipe());
    EXPECT_FALSE(state->wipeArmed());
    EXPECT_EQ(statuses.last(), QStringLiteral("Memory cleared. Conversation history is still there."));
    EXPECT_EQ(sent("DELETE").size(), 2);
}

TEST_F(MemoryTest, ExportWritesTheFileIntoTheDocumentsFolder) {
    struct Case {
        const char* name;
        ScriptedResponse answer;
        bool opens;
        bool written;
        QString status;
    };
    const std::vector<Case> cases{
        {"an object", ScriptedResponse::json(R"({"atoms":[{"id":"a1"}]})"), true, true, "Download started"},
        {"an empty body is an empty object", ScriptedResponse::empty(200, "OK"), true, true, "Download started"},
        {"a list", ScriptedResponse::json("[1,2]"), true, false, "Could not save. Try again."},
        {"the folder cannot be shown", ScriptedResponse::json("{}"), false, true, "Could not save. Try again."},
        {"a backend error", ScriptedResponse::json(R"({"message":"No export"})", 500, "Failed"), true, false, "No export"},
    };
    const QString path = QDir(documents.path()).filePath(QStringLiteral("tamvo-memory.json"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        statuses.clear();
        opener.opened.clear();
        opener.accept = c.opens;
        exportAnswer = c.answer;
        auto state = loaded();
        run(state->exportMemory());
        EXPECT_EQ(statuses, QStringList{c.status});
        EXPECT_EQ(QFile::exists(path), c.written);
        if (c.written) {
            EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(documents.path())});
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray text = file.readAll();
            EXPECT_TRUE(QJsonDocument::fromJson(text).isObject());
            if (text.size() > 2) {
                EXPECT_TRUE(text.contains("\n  \"")) << "two-space indent";
            }
        }
    }
}

}  // namespace test_memory_state

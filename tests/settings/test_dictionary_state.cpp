#include "api/tamvo_client.h"
#include "fake_http_server.h"
#include "screens/settings/dictionary_state.h"
#include "support/test_env.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace test_dictionary_state {

using tamvo::DictionaryState;
using tamvo::DictionaryTerm;
using tamvo::test::FakeHttpServer;
using tamvo::test::RecordedRequest;
using tamvo::test::ScriptedResponse;
using tamvo::test::run;

QCoro::Task<std::optional<QString>> token() { co_return QStringLiteral("tok-dictionary"); }

const QByteArray kBase = "/api/v1";

class DictionaryTest : public ::testing::Test {
protected:
    DictionaryTest() {
        server.route("GET", kBase + "/dictionary", [this](const RecordedRequest&) { return ScriptedResponse::json(list); });
        server.route("POST", kBase + "/dictionary", [this](const RecordedRequest&) { return write; });
        server.route("PATCH", kBase + "/dictionary/*", [this](const RecordedRequest&) { return write; });
        server.route("DELETE", kBase + "/dictionary/*", [](const RecordedRequest&) { return ScriptedResponse::empty(); });
    }

    std::unique_ptr<DictionaryState> loaded() {
        auto state = std::make_unique<DictionaryState>(
            client, [this](QString text) { statuses.append(text); },
            [this](QString name) -> QCoro::Task<bool> {
                asked.append(name);
                co_return confirm;
            });
        run(state->load());
        return state;
    }
    QList<RecordedRequest> writes() const {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server.requests)
            if (r.method != "GET") out.append(r);
        return out;
    }
    static QJsonObject body(const RecordedRequest& r) { return QJsonDocument::fromJson(r.body).object(); }

    FakeHttpServer server;
    std::shared_ptr<const tamvo::TamvoClient> client =
        std::make_shared<const tamvo::TamvoClient>(server.origin() + QString::fromLatin1(kBase), [] { return token(); });
    QByteArray list = R"([{"id":"d1","term":"Kubernetes","hint":"k8s"},{"id":"d2","term":"Tamvo","hint":""}])";
    ScriptedResponse write = ScriptedResponse::json(R"({"id":"d9","term":"x","hint":""})");
    QStringList statuses;
    QStringList asked;
    bool confirm = true;
};

TEST_F(DictionaryTest, HeadingCountsTheTerms) {
    struct Case {
        QByteArray json;
        QString heading;
    };
    for (const Case& c : {Case{"[]", "No terms yet"}, Case{R"([{"id":"a","term":"A"}])", "1 term"},
                          Case{R"([{"id":"a","term":"A"},{"id":"b","term":"B"}])", "2 terms"}}) {
        list = c.json;
        EXPECT_EQ(loaded()->listHeading(), c.heading);
    }
}

TEST_F(DictionaryTest, SavingCreatesOrUpdatesWithTrimmedTexts) {
    struct Case {
        const char* name;
        std::optional<int> editRow;
        QString term;
        QString hint;
        QByteArray method;
        QByteArray path;
        QJsonObject sent;
    };
    const std::vector<Case> cases{
        {"a new term with a blank hint", std::nullopt, "  Qt  ", "   ", "POST", kBase + "/dictionary",
         QJsonObject{{"term", "Qt"}, {"hint", ""}}},
        {"an edited term", 1, "Tamvo", " app ", "PATCH", kBase + "/dictionary/d2", QJsonObject{{"term", "Tamvo"}, {"hint", "app"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.requests.clear();
        statuses.clear();
        auto state = loaded();
        if (c.editRow) state->edit(state->terms().at(*c.editRow));
        state->setTermText(c.term);
        state->setHintText(c.hint);
        run(state->save());
        ASSERT_EQ(writes().size(), 1);
        EXPECT_EQ(writes()[0].method, c.method);
        EXPECT_EQ(writes()[0].path(), c.path);
        EXPECT_EQ(body(writes()[0]), c.sent);
        EXPECT_EQ(statuses, QStringList{"Saved"});
        EXPECT_FALSE(state->editing());
        EXPECT_EQ(state->termText(), QString());
        EXPECT_EQ(server.requestsTo("GET", kBase + "/dictionary").size(), 2) << "the list is read again";
        EXPECT_FALSE(state->busy());
    }
}

TEST_F(DictionaryTest, ABlankTermSendsNothing) {
    auto state = loaded();
    state->setTermText(QStringLiteral("   "));
    run(state->save());
    EXPECT_TRUE(writes().isEmpty());
    EXPECT_EQ(statuses, QStringList{"Enter a term"});
    EXPECT_FALSE(state->busy());
}

TEST_F(DictionaryTest, AFailedUpdateKeepsTheEdit) {
    write = ScriptedResponse::json(R"({"message":"Term already exists"})", 409, "Conflict");
    auto state = loaded();
    state->edit(state->terms().at(0));
    state->setTermText(QStringLiteral("Tamvo"));
    run(state->save());
    EXPECT_EQ(statuses, QStringList{"Term already exists"});
    EXPECT_EQ(state->editedId(), QStringLiteral("d1"));
    EXPECT_EQ(state->termText(), QStringLiteral("Tamvo"));
    EXPECT_EQ(state->hintText(), QStringLiteral("k8s"));
    EXPECT_FALSE(state->busy());
}

TEST_F(DictionaryTest, Deleting) {
    struct Case {
        const char* name;
        bool confirm;
        int row;
        bool sent;
        bool stillEditing;
    };
    const std::vector<Case> cases{
        {"cancelled", false, 0, false, true},
        {"the edited term leaves the edit", true, 0, true, false},
        {"another term keeps the edit and its text", true, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.requests.clear();
        statuses.clear();
        asked.clear();
        confirm = c.confirm;
        auto state = loaded();
        state->edit(state->terms().at(0));
        state->setTermText(QStringLiteral("typed"));
        const DictionaryTerm target = state->terms().at(c.row);
        run(state->remove(target));
        EXPECT_EQ(asked, QStringList{target.term});
        EXPECT_EQ(writes().size(), c.sent ? 1 : 0);
        if (c.sent) {
            EXPECT_EQ(writes()[0].path(), kBase + "/dictionary/" + target.id.toUtf8());
            EXPECT_EQ(statuses, QStringList{"Term removed"});
        }
        EXPECT_EQ(state->editing(), c.stillEditing);
        EXPECT_EQ(state->termText(), c.stillEditing ? QStringLiteral("typed") : QString());
    }
}

}  // namespace test_dictionary_state

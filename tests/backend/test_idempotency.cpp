#include "backend_fixture.h"
#include "live_client.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

namespace tamvo::backend::test {
namespace test_idempotency {

// A recognizer that notes each run in a file and, while the gate file exists, waits for it to go:
// a transcription the test holds open.
class IdempotencyTest : public BackendFixture {
protected:
    void configure(BackendConfig& config) override {
        config.recognizerPath = writeScript(QStringLiteral("recognizer"), QStringLiteral("#!/bin/sh\n"
                                                                                         "echo run >> '%1'\n"
                                                                                         "while [ -e '%2' ]; do sleep 0.02; done\n"
                                                                                         "echo \"we agreed on the plan\"\n")
                                                                              .arg(runsFile(), gateFile())
                                                                              .toUtf8());
    }
    void SetUp() override {
        BackendFixture::SetUp();
        signIn();
    }
    QString runsFile() const { return _dir->filePath(QStringLiteral("recognizer-runs")); }
    QString gateFile() const { return _dir->filePath(QStringLiteral("gate")); }
    int recognizerRuns() const {
        QFile file(runsFile());
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }
    void keyed(const QByteArray& key) { _headers = {{"Idempotency-Key", key}}; }
    static QByteArray wavOf(double seconds) {
        const auto bytes = static_cast<qsizetype>(seconds * 32000);
        QByteArray wav = "RIFF" + QByteArray(4, '\0') + "WAVEfmt " + QByteArray::fromHex("1000000001000100803e0000007d00000200100064617461");
        const quint32 size = quint32(bytes);
        wav += QByteArray(reinterpret_cast<const char*>(&size), 4);
        return wav + QByteArray(bytes, '\0');
    }
    static QString idOf(const HttpResult& result) { return QString::fromStdString(result.json().value("id", std::string())); }
};

// One create of each kind: sent twice with one key it is made once, and the repeat gets the first
// answer; another key makes another.
struct CreateCase {
    const char* name;
    const char* path;
    const char* list;
    nlohmann::json body;
};

void PrintTo(const CreateCase& c, std::ostream* out) { *out << c.name; }

class IdempotentCreateTest : public IdempotencyTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(IdempotentCreateTest, ARepeatGetsTheFirstAnswerAndMakesNothing) {
    const CreateCase& c = GetParam();
    const QString path = QString::fromLatin1(c.path);
    keyed("3f2a9c1e-0d4b-4e8f-9a61-5b7c2d8e0f13");
    const HttpResult first = sendJson("POST", path, c.body, _token);
    ASSERT_GE(first.status, 200) << first.body.constData();
    ASSERT_LT(first.status, 300) << first.body.constData();
    const HttpResult repeat = sendJson("POST", path, c.body, _token);
    EXPECT_EQ(repeat.status, first.status);
    EXPECT_EQ(repeat.body, first.body);
    _headers.clear();
    EXPECT_EQ(get(QString::fromLatin1(c.list), _token).json().size(), 1u);

    keyed("3f2a9c1e-0d4b-4e8f-9a61-5b7c2d8e0f14");
    const HttpResult other = sendJson("POST", path, c.body, _token);
    EXPECT_NE(idOf(other), idOf(first));
    _headers.clear();
    EXPECT_EQ(get(QString::fromLatin1(c.list), _token).json().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Creates, IdempotentCreateTest,
    ::testing::Values(CreateCase{"task", "/workspace/tasks", "/workspace/tasks", {{"title", "Renew the library card"}}},
                      CreateCase{"reminder", "/workspace/reminders", "/workspace/reminders",
                                 {{"message", "Call the dentist"}, {"remindAt", "2031-05-01T09:00:00Z"}}},
                      CreateCase{"note", "/workspace/notes", "/workspace/notes", {{"title", "Groceries"}, {"source", "manual"}}}),
    [](const ::testing::TestParamInfo<CreateCase>& info) { return std::string(info.param.name); });

TEST_F(IdempotencyTest, OneKeyServesOneRequest) {
    keyed("k-shared-0001");
    const HttpResult mine = sendJson("POST", QStringLiteral("/workspace/tasks"), {{"title", "Mine"}}, _token);
    ASSERT_EQ(mine.status, 201) << mine.body.constData();
    // The key of a task is no note's.
    const HttpResult elsewhere = sendJson("POST", QStringLiteral("/workspace/notes"), {{"title", "Mine"}}, _token);
    EXPECT_EQ(elsewhere.status, 422) << elsewhere.body.constData();
    // A key no client could mean.
    keyed(QByteArray(300, 'k'));
    EXPECT_EQ(sendJson("POST", QStringLiteral("/workspace/tasks"), {{"title", "Long"}}, _token).status, 400);
    // A refused first frees its key: the corrected request is made.
    keyed("k-refused-0001");
    EXPECT_EQ(sendJson("POST", QStringLiteral("/workspace/tasks"), nlohmann::json::object(), _token).status, 400);
    EXPECT_EQ(sendJson("POST", QStringLiteral("/workspace/tasks"), {{"title", "Now with a title"}}, _token).status, 201);
}

TEST_F(IdempotencyTest, ARepeatWhileTheFirstIsStillBeingMadeIsToldSo) {
    QFile(gateFile()).open(QIODevice::WriteOnly);
    keyed("k-dictation-0001");
    // The first dictation, held in its transcription.
    QNetworkAccessManager manager;
    const QByteArray boundary = "tamvo-idempotency-boundary";
    const QByteArray form = "--" + boundary +
                            "\r\nContent-Disposition: form-data; name=\"speech\"; filename=\"speech.wav\"\r\n"
                            "Content-Type: application/octet-stream\r\n\r\n" +
                            wavOf(0.5) + "\r\n--" + boundary + "--\r\n";
    QNetworkRequest request(QUrl(base() + QStringLiteral("/dictate/sessions")));
    request.setRawHeader("Authorization", "Bearer " + _token.toUtf8());
    request.setRawHeader("Idempotency-Key", "k-dictation-0001");
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    QNetworkReply* first = manager.post(request, form);
    ASSERT_TRUE(QTest::qWaitFor([this] { return recognizerRuns() == 1; }, 20000)) << "the first dictation was not transcribed";

    const HttpResult meanwhile = send("POST", QStringLiteral("/dictate/sessions"), form, "multipart/form-data; boundary=" + boundary, _token);
    EXPECT_EQ(meanwhile.status, 409) << meanwhile.body.constData();

    QFile::remove(gateFile());
    ASSERT_TRUE(QTest::qWaitFor([first] { return first->isFinished(); }, 20000));
    const QByteArray firstBody = first->readAll();
    EXPECT_EQ(first->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201) << firstBody.constData();
    const HttpResult repeat = send("POST", QStringLiteral("/dictate/sessions"), form, "multipart/form-data; boundary=" + boundary, _token);
    EXPECT_EQ(repeat.status, 201);
    EXPECT_EQ(repeat.body, firstBody);
    EXPECT_EQ(recognizerRuns(), 1) << "a repeat never starts a second transcription";
    first->deleteLater();
}

TEST_F(IdempotencyTest, AMeetingUploadedAgainIsOneMeetingTranscribedOnce) {
    QFile(gateFile()).open(QIODevice::WriteOnly);
    keyed("k-meeting-0001");
    const QList<FormPart> parts{{"audio", wavOf(1.0), "meeting_mic.wav"}, {"durationSeconds", "1", {}}};
    const HttpResult first = sendForm(QStringLiteral("/meeting/sessions"), parts, _token);
    ASSERT_EQ(first.status, 201) << first.body.constData();
    // Answered once stored: the summary is still being made.
    EXPECT_EQ(first.json()["status"], "processing");
    ASSERT_TRUE(QTest::qWaitFor([this] { return recognizerRuns() == 1; }, 20000));
    // The app gave up waiting for the answer and sends the meeting again, twice.
    for (int i = 0; i < 2; ++i) {
        const HttpResult again = sendForm(QStringLiteral("/meeting/sessions"), parts, _token);
        EXPECT_EQ(again.status, 201);
        EXPECT_EQ(idOf(again), idOf(first));
    }
    QFile::remove(gateFile());
    _headers.clear();
    nlohmann::json meeting;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        meeting = get(QStringLiteral("/meeting/sessions/") + idOf(first), _token).json();
        return meeting["status"] == "ready";
    }, 20000));
    EXPECT_EQ(meeting["transcript"], "we agreed on the plan");
    EXPECT_EQ(get(QStringLiteral("/meeting/sessions"), _token).json().size(), 1u);
    EXPECT_EQ(recognizerRuns(), 1);
    EXPECT_EQ(QDir(_dir->filePath(QStringLiteral("data/meetings"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

TEST_F(IdempotencyTest, ACommitSentAgainActsOnceAndAnswersAsTheFirst) {
    nlohmann::json firstDone;
    for (int session = 0; session < 2; ++session) {
        // A new socket for the repeat, as after a lost connection.
        LiveClient client(_port, _token);
        client.waitFor("ready");
        client.sendJson({{"type", "utterance"}, {"speechBytes", 0}, {"text", "add a task to renew the library card"}});
        client.waitFor("transcript");
        client.sendJson({{"type", "commit"}, {"speechEnabled", false}, {"idempotencyKey", "k-commit-0001"}});
        const nlohmann::json done = client.waitFor("done");
        if (session == 0) firstDone = done;
        else EXPECT_EQ(done, firstDone);
    }
    ASSERT_EQ(firstDone["ui"]["items"].size(), 1u);
    _headers.clear();
    EXPECT_EQ(get(QStringLiteral("/workspace/tasks"), _token).json().size(), 1u);
}

}  // namespace test_idempotency
}  // namespace tamvo::backend::test

#include "backend_fixture.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace tamvo::backend::test {
namespace test_safety {

class SafetyTest : public BackendFixture {
protected:
    void SetUp() override {
        BackendFixture::SetUp();
        signIn();
    }
};

TEST_F(SafetyTest, HostileIdsFindNothingAndChangeNothing) {
    ASSERT_EQ(sendJson("POST", QStringLiteral("/workspace/notes"), {{"title", "Keep me"}}, _token).status / 100, 2);
    ASSERT_EQ(sendJson("POST", QStringLiteral("/workspace/tasks"), {{"title", "Keep me too"}}, _token).status / 100, 2);
    const char* hostile[] = {"x' OR '1'='1", "x\"; DROP TABLE notes; --", "%", "_", "' UNION SELECT token_hash FROM tokens --"};
    const char* collections[] = {"/workspace/notes/", "/workspace/tasks/", "/workspace/reminders/", "/workspace/calendar/",
                                 "/presets/", "/rewrite/macros/", "/dictionary/", "/meeting/sessions/", "/me/automations/"};
    for (const char* id : hostile) {
        for (const char* collection : collections) {
            const QString path = QString::fromLatin1(collection) + segment(QString::fromUtf8(id));
            const HttpResult got = get(path, _token);
            EXPECT_TRUE(got.status == 404 || got.status == 405) << path.toStdString() << " " << got.status;
            EXPECT_EQ(send("DELETE", path, {}, {}, _token).status, 404) << path.toStdString();
            const int patched = sendJson("PATCH", path, {{"title", "hacked"}, {"name", "hacked"}, {"term", "hacked"}}, _token).status;
            EXPECT_TRUE(patched == 404 || patched == 405) << path.toStdString() << " " << patched;
        }
    }
    const nlohmann::json notes = get(QStringLiteral("/workspace/notes"), _token).json();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]["title"], "Keep me");
    EXPECT_EQ(get(QStringLiteral("/workspace/tasks"), _token).json()[0]["title"], "Keep me too");
    EXPECT_EQ(get(QStringLiteral("/me"), _token).status, 200) << "tokens survive";
}

TEST_F(SafetyTest, WrongBodiesGetAClearErrorAndStoreNothing) {
    struct Case {
        const char* method;
        const char* path;
        const char* body;
    };
    const Case cases[] = {
        {"POST", "/workspace/notes", "[]"},
        {"POST", "/workspace/notes", "{\"title\": 5}"},
        {"POST", "/workspace/notes", "{\"title\": \"a\", \"tags\": \"x\"}"},
        {"POST", "/workspace/tasks", "{\"title\": \"a\", \"priority\": 2.5}"},
        {"POST", "/workspace/tasks", "{oops"},
        {"POST", "/workspace/reminders", "{\"message\": \"a\"}"},
        {"POST", "/presets", "{\"name\": \"\"}"},
        {"POST", "/rewrite/macros", "{\"name\": null, \"instruction\": \"x\"}"},
        {"POST", "/dictionary", "{\"term\": [\"a\"]}"},
        {"POST", "/me/automations", "{\"name\": \"a\", \"instructions\": \"b\", \"scheduleKind\": \"yearly\"}"},
        {"PUT", "/me/memory/profile", "{\"content\": \"text\"}"},
    };
    for (const Case& c : cases) {
        const HttpResult r = send(c.method, QString::fromLatin1(c.path), c.body, "application/json", _token);
        EXPECT_EQ(r.status, 400) << c.path << " " << c.body;
        EXPECT_FALSE(r.errorMessage().isEmpty()) << c.path << " " << c.body;
    }
    EXPECT_TRUE(get(QStringLiteral("/workspace/notes"), _token).json().empty());
    EXPECT_TRUE(get(QStringLiteral("/workspace/tasks"), _token).json().empty());
    EXPECT_TRUE(get(QStringLiteral("/workspace/reminders"), _token).json().empty());
    const nlohmann::json config = get(QStringLiteral("/me/capture-config"), _token).json();
    ASSERT_EQ(config["presets"].size(), 5u) << "only the presets a new account starts with";
    for (const auto& preset : config["presets"]) EXPECT_NE(preset["name"], "") << preset.dump();
    EXPECT_TRUE(config["macros"].empty());
    EXPECT_TRUE(config["dictionary"].empty());
}

TEST_F(SafetyTest, OversizedBodiesAreRefused) {
    const QByteArray bigJson = "{\"title\":\"" + QByteArray(2 * 1024 * 1024, 'a') + "\"}";
    const HttpResult json = send("POST", QStringLiteral("/workspace/notes"), bigJson, "application/json", _token);
    EXPECT_EQ(json.status, 413);
    const QByteArray huge(65 * 1024 * 1024, 'b');
    const HttpResult upload = sendForm(QStringLiteral("/dictate/sessions"), {{"speech", huge, "speech.wav"}}, _token);
    // The server answers 413 and closes; a client still sending may see the reset instead.
    EXPECT_TRUE(upload.status == 413 || upload.status == 0) << upload.status;
    EXPECT_TRUE(get(QStringLiteral("/workspace/notes"), _token).json().empty());
    EXPECT_EQ(get(QStringLiteral("/me"), _token).status, 200) << "the server still answers";
}

TEST_F(SafetyTest, UnknownRoutesAndMethodsAnswerJsonErrors) {
    EXPECT_EQ(get(QStringLiteral("/nowhere"), _token).status, 404);
    EXPECT_EQ(send("PUT", QStringLiteral("/workspace/notes"), "{}", "application/json", _token).status, 405);
    const HttpResult dots = get(QStringLiteral("/workspace/notes/%2E%2E"), _token);
    EXPECT_TRUE(dots.status == 400 || dots.status == 404) << dots.status;
    EXPECT_FALSE(dots.errorMessage().isEmpty());
    const HttpResult outside = send("GET", QStringLiteral("http://127.0.0.1:%1/etc/passwd").arg(_port));
    EXPECT_EQ(outside.status, 404);
    EXPECT_FALSE(outside.errorMessage().isEmpty());
}

// The data folder under a permissive umask, as a user's shell may have it.
class StoragePermissionsTest : public BackendFixture {
protected:
    void SetUp() override {
        const mode_t saved = ::umask(022);
        BackendFixture::SetUp();
        ::umask(saved);
    }
    QFileDevice::Permissions permissions(const QString& name) const {
        return QFileInfo(_dir->filePath(QStringLiteral("data/") + name)).permissions() &
               ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    }
};

TEST_F(StoragePermissionsTest, TheDatabaseAndScratchFolderAreTheUsersAlone) {
    signIn();
    ASSERT_EQ(sendJson("POST", QStringLiteral("/workspace/notes"), {{"title", "Private"}}, _token).status, 201);
    const auto ownerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto ownerFolder = ownerFile | QFileDevice::ExeOwner;
    for (const QString& file : {QStringLiteral("tamvo-backend.sqlite"), QStringLiteral("tamvo-backend.sqlite-wal"),
                                QStringLiteral("tamvo-backend.sqlite-shm")}) {
        ASSERT_TRUE(QFileInfo::exists(_dir->filePath(QStringLiteral("data/") + file))) << file.toStdString();
        EXPECT_EQ(permissions(file), ownerFile) << file.toStdString();
    }
    EXPECT_EQ(permissions(QString()), ownerFolder);
    EXPECT_EQ(permissions(QStringLiteral("tmp")), ownerFolder);
}

}  // namespace
}  // namespace tamvo::backend::test

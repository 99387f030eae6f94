#include "log_capture.h"
#include "os/fake/fake_user_defaults.h"
#include "os/linux/json_user_defaults.h"
#include "os/preferences_store.h"
#include "os/standard_dirs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <type_traits>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamvo::os {
namespace test_user_defaults {

using Kind = StoredValue::Kind;

class JsonUserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("conf/user-defaults.json")); }

    static QByteArray readAll(const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeAll(const QString& p, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QStringList asideFiles() const {
        return QDir(QFileInfo(path()).absolutePath())
            .entryList({QStringLiteral("user-defaults.json.corrupt-*")}, QDir::Files);
    }
};

struct TypedCase {
    const char* key;
    StoredValue value;
    Kind kind;
};

std::vector<TypedCase> typedCases() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    StoredValue::Map nested{{QStringLiteral("bytes"), StoredValue("not bytes")},
                            {QStringLiteral("map"), StoredValue(StoredValue::Map{{QStringLiteral("double"), StoredValue("nan")}})},
                            {QStringLiteral("n"), StoredValue(2.5)}};
    StoredValue::Array macros{StoredValue(StoredValue::Map{{QStringLiteral("id"), StoredValue("m1")},
                                                           {QStringLiteral("name"), StoredValue("Fix")}}),
                              StoredValue(StoredValue::Map{})};
    return {
        {"bool.true", StoredValue(true), Kind::Bool},
        {"bool.false", StoredValue(false), Kind::Bool},
        {"string.true", StoredValue("true"), Kind::String},
        {"string.one", StoredValue("1"), Kind::String},
        {"string.empty", StoredValue(""), Kind::String},
        {"string.unicode", StoredValue(QStringLiteral("Grüße ✓ 日本 \"q\" \\ \n")), Kind::String},
        {"int.one", StoredValue(1), Kind::Int},
        {"int.zero", StoredValue(0), Kind::Int},
        {"int.negative", StoredValue(-5), Kind::Int},
        {"int.max", StoredValue(std::numeric_limits<qint64>::max()), Kind::Int},
        {"int.min", StoredValue(std::numeric_limits<qint64>::min()), Kind::Int},
        {"double.three", StoredValue(3.0), Kind::Double},
        {"double.tenth", StoredValue(0.1), Kind::Double},
        {"double.huge", StoredValue(1e308), Kind::Double},
        {"double.tiny", StoredValue(5e-324), Kind::Double},
        {"double.nan", StoredValue(nan), Kind::Double},
        {"double.inf", StoredValue(inf), Kind::Double},
        {"double.-inf", StoredValue(-inf), Kind::Double},
        {"bytes", StoredValue(QByteArray("\x00\xff\x01{\"map\":1}", 12)), Kind::Bytes},
        {"bytes.empty", StoredValue(QByteArray()), Kind::Bytes},
        {"array.mixed", StoredValue(StoredValue::Array{StoredValue(true), StoredValue("true"), StoredValue(1),
                                                       StoredValue(1.0), StoredValue(QByteArray("x"))}),
         Kind::Array},
        {"array.empty", StoredValue(StoredValue::Array{}), Kind::Array},
        {"array.macros", StoredValue(macros), Kind::Array},
        {"map.tagLookalikes", StoredValue(nested), Kind::Map},
        {"map.empty", StoredValue(StoredValue::Map{}), Kind::Map},
    };
}

TEST_F(JsonUserDefaultsTest, EveryKindSurvivesAReloadUnchanged) {
    const auto cases = typedCases();
    {
        JsonUserDefaults store(path());
        for (const auto& c : cases) ASSERT_TRUE(store.set(QString::fromUtf8(c.key), c.value)) << c.key;
    }
    JsonUserDefaults reloaded(path());
    EXPECT_EQ(reloaded.keys().size(), static_cast<qsizetype>(cases.size()));
    for (const auto& c : cases) {
        const auto v = reloaded.value(QString::fromUtf8(c.key));
        ASSERT_TRUE(v.has_value()) << c.key;
        EXPECT_EQ(v->kind(), c.kind) << c.key;
        EXPECT_TRUE(*v == c.value) << c.key;
    }
    EXPECT_TRUE(asideFiles().isEmpty());
}

TEST_F(JsonUserDefaultsTest, BoolIsNeitherStringTrueNorOneAfterReload) {
    {
        JsonUserDefaults store(path());
        store.set(QStringLiteral("flag"), true);
        store.set(QStringLiteral("text"), "true");
        store.set(QStringLiteral("one"), 1);
        store.set(QStringLiteral("three"), 3);
        store.set(QStringLiteral("threeD"), 3.0);
    }
    const JsonUserDefaults s(path());
    EXPECT_EQ(s.boolValue(QStringLiteral("flag")), std::optional<bool>(true));
    EXPECT_EQ(s.stringValue(QStringLiteral("flag")), std::nullopt);
    EXPECT_EQ(s.intValue(QStringLiteral("flag")), std::nullopt);

    EXPECT_EQ(s.boolValue(QStringLiteral("text")), std::nullopt);
    EXPECT_EQ(s.stringValue(QStringLiteral("text")), std::optional<QString>(QStringLiteral("true")));

    EXPECT_EQ(s.boolValue(QStringLiteral("one")), std::nullopt);
    EXPECT_EQ(s.doubleValue(QStringLiteral("one")), std::nullopt);
    EXPECT_EQ(s.intValue(QStringLiteral("one")), std::optional<qint64>(1));

    EXPECT_EQ(s.intValue(QStringLiteral("three")), std::optional<qint64>(3));
    EXPECT_EQ(s.doubleValue(QStringLiteral("three")), std::nullopt);
    EXPECT_EQ(s.doubleValue(QStringLiteral("threeD")), std::optional<double>(3.0));
    EXPECT_EQ(s.intValue(QStringLiteral("threeD")), std::nullopt);

    EXPECT_FALSE(StoredValue(true) == StoredValue("true"));
    EXPECT_FALSE(StoredValue(true) == StoredValue(1));
    EXPECT_FALSE(StoredValue(3) == StoredValue(3.0));
}

TEST_F(JsonUserDefaultsTest, RemoveAndOverwritePersist) {
    {
        JsonUserDefaults store(path());
        store.set(QStringLiteral("a"), 1);
        store.set(QStringLiteral("b"), "x");
        store.set(QStringLiteral("b"), false);
        EXPECT_TRUE(store.remove(QStringLiteral("a")));
        EXPECT_TRUE(store.remove(QStringLiteral("never-set")));
        EXPECT_FALSE(store.contains(QStringLiteral("a")));
    }
    const JsonUserDefaults s(path());
    EXPECT_FALSE(s.contains(QStringLiteral("a")));
    EXPECT_EQ(s.boolValue(QStringLiteral("b")), std::optional<bool>(false));
    EXPECT_EQ(s.keys(), QStringList{QStringLiteral("b")});
}

TEST_F(JsonUserDefaultsTest, WritesReplaceTheFileWholeAndLeaveNoTemporaries) {
    JsonUserDefaults store(path());
    ASSERT_TRUE(store.set(QStringLiteral("k"), "first"));
    struct stat before {};
    ASSERT_EQ(stat(QFile::encodeName(path()).constData(), &before), 0);
    ASSERT_TRUE(store.set(QStringLiteral("k"), "second"));
    struct stat after {};
    ASSERT_EQ(stat(QFile::encodeName(path()).constData(), &after), 0);
    // A new file renamed into place, never the old one rewritten in place.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files), QStringList{QStringLiteral("user-defaults.json")});

    const auto doc = nlohmann::ordered_json::parse(readAll(path()).toStdString());
    EXPECT_EQ(doc["values"]["k"], "second");
}

// Counts the writes of a store's file: each write renames a new file, named after the store's
// file plus a random suffix, over the old one. (The moves away from those one-off names are
// counted, since the kernel merges repeated identical events such as the moves onto the file.)
class ReplacementCounter {
public:
    ReplacementCounter(const QString& folder, const QString& name) : _prefix(name.toStdString() + '.') {
        _fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (_fd >= 0) _watch = inotify_add_watch(_fd, QFile::encodeName(folder).constData(), IN_MOVED_FROM);
    }
    ~ReplacementCounter() {
        if (_fd >= 0) close(_fd);
    }
    bool watching() const { return _fd >= 0 && _watch >= 0; }
    // The writes since the last call.
    int take() {
        int count = 0;
        alignas(inotify_event) char buffer[8192];
        ssize_t length;
        while ((length = read(_fd, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && std::string(event->name).starts_with(_prefix)) ++count;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    std::string _prefix;
    int _fd = -1;
    int _watch = -1;
};

TEST_F(JsonUserDefaultsTest, ValuesSetTogetherAreWrittenOnceAndReadBackWithTheirKinds) {
    JsonUserDefaults store(path());
    ASSERT_TRUE(store.set(QStringLiteral("kept"), "before"));
    ASSERT_TRUE(store.set(QStringLiteral("replaced"), 1));
    ReplacementCounter replacements(QFileInfo(path()).absolutePath(), QStringLiteral("user-defaults.json"));
    ASSERT_TRUE(replacements.watching());

    std::map<QString, StoredValue> values{{QStringLiteral("replaced"), StoredValue(false)},
                                                {QStringLiteral("three"), StoredValue(3.0)},
                                                {QStringLiteral("text"), StoredValue("true")},
                                                {QStringLiteral("data"), StoredValue(QByteArray("hi"))}};
    EXPECT_TRUE(store.setValues(values));
    EXPECT_EQ(replacements.take(), 1);
    // Memory answers at once.
    EXPECT_EQ(store.boolValue(QStringLiteral("replaced")), std::optional<bool>(false));

    // The values already stored, together or one by one (NaN included): nothing changes, nothing
    // is written.
    EXPECT_TRUE(store.setValues(values));
    for (const auto& [key, value] : values) EXPECT_TRUE(store.set(key, value));
    ASSERT_TRUE(store.set(QStringLiteral("nan"), std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(replacements.take(), 1);
    EXPECT_TRUE(store.set(QStringLiteral("nan"), std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(store.remove(QStringLiteral("never stored")));
    EXPECT_TRUE(store.setValues({}));
    EXPECT_EQ(replacements.take(), 0);

    // The same value of another kind is a change: one write each.
    EXPECT_TRUE(store.set(QStringLiteral("three"), 3));
    EXPECT_TRUE(store.setValues({{QStringLiteral("text"), StoredValue(true)}, {QStringLiteral("kept"), "before"}}));
    EXPECT_EQ(replacements.take(), 2);
    values.insert_or_assign(QStringLiteral("three"), StoredValue(3));
    values.insert_or_assign(QStringLiteral("text"), StoredValue(true));

    const JsonUserDefaults reloaded(path());
    EXPECT_EQ(reloaded.stringValue(QStringLiteral("kept")), std::optional<QString>(QStringLiteral("before")));
    for (const auto& [key, value] : values) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(reloaded.value(key).has_value());
        EXPECT_EQ(reloaded.value(key)->kind(), value.kind());
        EXPECT_TRUE(*reloaded.value(key) == value);
    }
}

TEST_F(JsonUserDefaultsTest, FailedWriteOfSeveralValuesIsReported) {
    writeAll(dir.filePath(QStringLiteral("blocker")), "a file where a folder should be");
    JsonUserDefaults store(dir.filePath(QStringLiteral("blocker/user-defaults.json")));
    EXPECT_FALSE(store.setValues({{QStringLiteral("a"), StoredValue(1)}, {QStringLiteral("b"), StoredValue("x")}}));
    EXPECT_EQ(store.intValue(QStringLiteral("a")), std::optional<qint64>(1));
    EXPECT_EQ(store.stringValue(QStringLiteral("b")), std::optional<QString>(QStringLiteral("x")));
    // Setting the same values again is no success while the file still lacks them; once the
    // folder can be made, that write stores them all.
    EXPECT_FALSE(store.set(QStringLiteral("a"), 1));
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("blocker"))));
    EXPECT_TRUE(store.set(QStringLiteral("a"), 1));
    const JsonUserDefaults reloaded(dir.filePath(QStringLiteral("blocker/user-defaults.json")));
    EXPECT_EQ(reloaded.stringValue(QStringLiteral("b")), std::optional<QString>(QStringLiteral("x")));
}

TEST_F(JsonUserDefaultsTest, FileKeepsKindsReadable) {
    JsonUserDefaults store(path());
    store.set(QStringLiteral("flag"), true);
    store.set(QStringLiteral("text"), "true");
    store.set(QStringLiteral("three"), 3.0);
    store.set(QStringLiteral("data"), QByteArray("hi"));
    const auto values = nlohmann::ordered_json::parse(readAll(path()).toStdString())["values"];
    EXPECT_TRUE(values["flag"].is_boolean());
    EXPECT_TRUE(values["text"].is_string());
    EXPECT_TRUE(values["three"].is_number_float());
    EXPECT_EQ(values["data"], nlohmann::ordered_json({{"bytes", "aGk="}}));
}

TEST_F(JsonUserDefaultsTest, FailedWriteIsReported) {
    writeAll(dir.filePath(QStringLiteral("blocker")), "a file where a folder should be");
    JsonUserDefaults store(dir.filePath(QStringLiteral("blocker/user-defaults.json")));
    EXPECT_FALSE(store.set(QStringLiteral("k"), 1));
    // Memory still answers; the caller knows it did not persist.
    EXPECT_EQ(store.intValue(QStringLiteral("k")), std::optional<qint64>(1));
}

TEST_F(JsonUserDefaultsTest, UnreadableFileIsMovedAsideAndLogged) {
    const std::vector<QByteArray> corrupt = {
        "{not json", "", "[]", "{\"values\": 3}", "{\"format\": 1}", "\xff\xfe garbage",
    };
    for (const QByteArray& bytes : corrupt) {
        SCOPED_TRACE(bytes.toStdString());
        for (const QString& old : asideFiles()) QFile::remove(QFileInfo(path()).absolutePath() + "/" + old);
        writeAll(path(), bytes);

        test::LogCapture log;
        JsonUserDefaults store(path());
        EXPECT_TRUE(store.keys().isEmpty());
        EXPECT_TRUE(log.contains(QStringLiteral("unreadable")));
        EXPECT_FALSE(QFile::exists(path()));
        const QStringList aside = asideFiles();
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readAll(QFileInfo(path()).absolutePath() + "/" + aside[0]), bytes);

        // The store works on from empty, and the set-aside copy stays untouched.
        ASSERT_TRUE(store.set(QStringLiteral("k"), true));
        EXPECT_EQ(JsonUserDefaults(path()).boolValue(QStringLiteral("k")), std::optional<bool>(true));
        EXPECT_EQ(readAll(QFileInfo(path()).absolutePath() + "/" + aside[0]), bytes);
    }
}

TEST_F(JsonUserDefaultsTest, UnreadableEntriesAreDroppedButTheOriginalIsKept) {
    const QByteArray original = R"({"format":1,"values":{
        "good": true,
        "badBytes": {"bytes": "@@not base64@@"},
        "null": null,
        "twoTags": {"map": {}, "bytes": ""},
        "unknownTag": {"date": "2026-01-01"},
        "tooBig": 18446744073709551615,
        "nestedBad": [1, {"map": {"x": null}}]
    }})";
    writeAll(path(), original);
    test::LogCapture log;
    JsonUserDefaults store(path());
    EXPECT_EQ(store.keys(), QStringList{QStringLiteral("good")});
    for (const char* key : {"badBytes", "null", "twoTags", "unknownTag", "tooBig", "nestedBad"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(key))) << key;
    const QStringList aside = asideFiles();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(QFileInfo(path()).absolutePath() + "/" + aside[0]), original);
    // The original stays in place until the next write.
    EXPECT_EQ(readAll(path()), original);
}

TEST_F(JsonUserDefaultsTest, MissingFileStartsEmptyWithoutNoise) {
    test::LogCapture log;
    JsonUserDefaults store(path());
    EXPECT_TRUE(store.keys().isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(JsonUserDefaultsTest, TheFileIsTheOwnersAloneInAFolderOnlyTheOwnerEnters) {
    // Both a fresh folder and one left open by an earlier version end up private.
    for (const bool folderExists : {false, true}) {
        QTemporaryDir local;
        const QString folder = local.filePath(QStringLiteral("conf"));
        if (folderExists) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        }
        const QString file = folder + QStringLiteral("/user-defaults.json");
        JsonUserDefaults store(file);
        ASSERT_TRUE(store.set(QStringLiteral("macro"), "words the user wrote"));
        ASSERT_TRUE(store.set(QStringLiteral("macro"), "written again"));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << "folder existed: " << folderExists;
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << "folder existed: " << folderExists;
    }
}

TEST(UserDefaultsFiles, DefaultsAndPreferencesAreSeparateFilesInTheConfigFolder) {
    auto defaults = JsonUserDefaults::openUserDefaults();
    std::unique_ptr<PreferencesStore> prefs = JsonUserDefaults::openPreferences();
    EXPECT_EQ(defaults->filePath(), StandardDirs::configDir() + QStringLiteral("/user-defaults.json"));
    EXPECT_EQ(static_cast<JsonUserDefaults&>(*prefs).filePath(),
              StandardDirs::configDir() + QStringLiteral("/preferences.json"));

    ASSERT_TRUE(prefs->set(QStringLiteral("timezone.manual"), true));
    ASSERT_TRUE(defaults->set(QStringLiteral("tamvo.desk.window.width"), 1200.0));
    EXPECT_FALSE(JsonUserDefaults::openUserDefaults()->contains(QStringLiteral("timezone.manual")));
    EXPECT_EQ(JsonUserDefaults::openPreferences()->boolValue(QStringLiteral("timezone.manual")),
              std::optional<bool>(true));
    EXPECT_FALSE(JsonUserDefaults::openPreferences()->contains(QStringLiteral("tamvo.desk.window.width")));
    QFile::remove(defaults->filePath());
    QFile::remove(static_cast<JsonUserDefaults&>(*prefs).filePath());
}

// Literals must land in the kind they read as; a pointer must not quietly become a bool.
static_assert(!std::is_constructible_v<StoredValue, const int*>);
static_assert(!std::is_constructible_v<StoredValue, QObject*>);

TEST(StoredValueTest, LiteralsPickTheKindTheyReadAs) {
    const std::vector<std::pair<StoredValue, Kind>> cases = {
        {StoredValue("text"), Kind::String}, {StoredValue(true), Kind::Bool},
        {StoredValue(1), Kind::Int},         {StoredValue(1L), Kind::Int},
        {StoredValue(7ULL), Kind::Int},      {StoredValue(std::int8_t(-2)), Kind::Int},
        {StoredValue(1.5f), Kind::Double},   {StoredValue(2.0), Kind::Double},
        {StoredValue(QByteArray("b")), Kind::Bytes},
        {StoredValue(QStringLiteral("q")), Kind::String},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].first.kind(), cases[i].second) << i;
    EXPECT_EQ(*StoredValue(std::int8_t(-2)).asInt(), -2);
    EXPECT_TRUE(StoredValue(std::nan("")) == StoredValue(std::nan("")));
    EXPECT_FALSE(StoredValue(0.0) == StoredValue(std::nan("")));
}

TEST(FakeUserDefaultsTest, KeepsKindsAndCanFailWrites) {
    FakeUserDefaults fake;
    EXPECT_TRUE(fake.set(QStringLiteral("flag"), true));
    EXPECT_EQ(fake.stringValue(QStringLiteral("flag")), std::nullopt);
    EXPECT_EQ(fake.boolValue(QStringLiteral("flag")), std::optional<bool>(true));
    fake.setFailWrites(true);
    EXPECT_FALSE(fake.set(QStringLiteral("n"), 2));
    EXPECT_FALSE(fake.remove(QStringLiteral("flag")));
    EXPECT_EQ(fake.writeCount(), 3);
    EXPECT_EQ(fake.keys(), QStringList{QStringLiteral("n")});
}

// A store without its own way of writing several values stores them one by one.
TEST(FakeUserDefaultsTest, SetsSeveralValuesOneByOneAndReportsAFailedOne) {
    FakeUserDefaults fake;
    EXPECT_TRUE(fake.setValues({{QStringLiteral("a"), StoredValue(1)}, {QStringLiteral("b"), StoredValue(true)}}));
    EXPECT_EQ(fake.writeCount(), 2);
    EXPECT_EQ(fake.intValue(QStringLiteral("a")), std::optional<qint64>(1));
    EXPECT_EQ(fake.boolValue(QStringLiteral("b")), std::optional<bool>(true));
    fake.setFailWrites(true);
    EXPECT_FALSE(fake.setValues({{QStringLiteral("c"), StoredValue("x")}}));
    EXPECT_EQ(fake.stringValue(QStringLiteral("c")), std::optional<QString>(QStringLiteral("x")));
}

}  // namespace
}  // namespace tamvo::os

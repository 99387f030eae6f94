#include "staging/staged_update_provenance.h"

#include "await_task.h"
#include "core/sha256.h"
#include "core/update_errors.h"
#include "zip_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace tamvo::update {
namespace staged_provenance_test {

const QString kDescriptorSha = QString(64, QLatin1Char('d'));
const QString kArtifactSha = QString(64, QLatin1Char('a'));

template <typename F>
QString errorOf(F&& work) {
    try {
        work();
        return {};
    } catch (const FormatException& e) {
        return QStringLiteral("format: ") + e.message();
    } catch (const FileSystemException& e) {
        return QStringLiteral("fs: ") + e.message();
    }
}

class ProvenanceTest : public ::testing::Test {
protected:
    ProvenanceTest() {
        parent = QDir(dir.path()).canonicalPath() + QStringLiteral("/staging");
        QDir().mkpath(parent);
    }

    QString createStage() { return tamvo::update::test::await(createOwnedStagingDirectory(parent)); }
    static QString nonceOf(const QString& stage) {
        return QFileInfo(stage).fileName().mid(QString::fromLatin1(kOwnedStagePrefix).size());
    }
    StagedUpdateProvenanceState seal(const QString& stage) {
        return tamvo::update::test::await(writeStagedUpdateProvenance(stage, nonceOf(stage), QStringLiteral("com.t.app"),
                                                                      kDescriptorSha, kArtifactSha));
    }
    // A stage holding a small application tree.
    QString filledStage() {
        const QString stage = createStage();
        QDir().mkpath(stage + QStringLiteral("/App/lib"));
        test::writeFile(stage + QStringLiteral("/App/tamvo"), "binary");
        test::writeFile(stage + QStringLiteral("/App/lib/libx.so"), "library");
        ::symlink("lib/libx.so", QFile::encodeName(stage + QStringLiteral("/App/Current")).constData());
        return stage;
    }

    QTemporaryDir dir;
    QString parent;
};

TEST_F(ProvenanceTest, StagesAreMadeExclusivelyAndPrivatelyUnderTheCanonicalParent) {
    const QString stage = createStage();
    EXPECT_TRUE(isOwnedStageNonce(nonceOf(stage)));
    EXPECT_EQ(QFileInfo(stage).path(), parent);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(stage).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Through a linked ancestor the stage lands under the resolved path.
    const QString linked = dir.filePath(QStringLiteral("via"));
    ASSERT_EQ(::symlink(QFile::encodeName(dir.path()).constData(), QFile::encodeName(linked).constData()), 0);
    const QString viaLink = tamvo::update::test::await(createOwnedStagingDirectory(linked + QStringLiteral("/staging")));
    EXPECT_EQ(QFileInfo(viaLink).path(), parent);

    EXPECT_EQ(errorOf([&] { tamvo::update::test::await(createOwnedStagingDirectory(linked)); }),
              QStringLiteral("fs: staging parent must be a real directory."));
    EXPECT_EQ(errorOf([&] { tamvo::update::test::await(createOwnedStagingDirectory(QStringLiteral("/"))); }),
              QStringLiteral("fs: Filesystem roots cannot be staging parents."));
    EXPECT_EQ(errorOf([&] { tamvo::update::test::await(createOwnedStagingDirectory(dir.filePath(QStringLiteral("no")))); }),
              QStringLiteral("fs: staging parent must be a real directory."));
}

TEST_F(ProvenanceTest, SealingRecordsTheTreeInByteOrderAndVerifiesUntilSomethingChanges) {
    const QString stage = filledStage();
    QDir().mkpath(stage + QStringLiteral("/App/sub"));
    test::writeFile(stage + QStringLiteral("/App/sub/") + QLatin1String(kStageProvenanceFileName), "nested marker");
    for (const char* name : {"B", "a.b"}) test::writeFile(stage + QStringLiteral("/App/") + QLatin1String(name), name);
    QDir().mkpath(stage + QStringLiteral("/App/a/b"));
    const StagedUpdateProvenanceState state = seal(stage);

    QStringList paths;
    for (const auto& entry : state.provenance.entries) paths.append(entry.path);
    EXPECT_EQ(paths, (QStringList{"App", "App/B", "App/Current", "App/a", "App/a.b", "App/a/b", "App/lib",
                                  "App/lib/libx.so", "App/sub", "App/sub/.mirevo_stage_provenance.json",
                                  "App/tamvo"}));
    const auto link = std::find_if(state.provenance.entries.begin(), state.provenance.entries.end(),
                                   [](const auto& e) { return e.path == QLatin1String("App/Current"); });
    EXPECT_EQ(link->kind, QStringLiteral("symlink"));
    EXPECT_EQ(link->target, std::optional<QString>(QStringLiteral("lib/libx.so")));
    EXPECT_EQ(state.provenance.entries.back().sha256, std::optional<QString>(Sha256::hexDigest("binary")));

    const QString marker = stage + QLatin1Char('/') + QLatin1String(kStageProvenanceFileName);
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    EXPECT_EQ(bytes, state.provenance.canonicalJson());
    EXPECT_TRUE(bytes.startsWith("{\"artifactSha256\":"));
    EXPECT_EQ(state.provenanceSha256, Sha256::hexDigest(bytes));

    auto verify = [&](const QString& digest) {
        return errorOf([&] { tamvo::update::test::await(verifyStagedUpdateProvenance(digest, stage)); });
    };
    EXPECT_EQ(verify(state.provenanceSha256), QString());
    EXPECT_EQ(verify(QString(64, QLatin1Char('0'))), QStringLiteral("format: Stage provenance marker digest changed."));
    EXPECT_EQ(verify(QStringLiteral("XYZ")), QStringLiteral("format: Expected provenance SHA-256 is invalid."));
    EXPECT_EQ(errorOf([&] { seal(stage); }), QStringLiteral("fs: Stage provenance marker already exists."));

    QFile grown(stage + QStringLiteral("/App/tamvo"));
    ASSERT_TRUE(grown.open(QIODevice::Append));
    grown.write("!");
    grown.close();
    EXPECT_EQ(verify(state.provenanceSha256), QStringLiteral("format: Staged update inventory changed."));
}

TEST_F(ProvenanceTest, TheMarkerMustStayCanonicalAndBoundToItsFolder) {
    const QString stage = filledStage();
    const StagedUpdateProvenanceState state = seal(stage);
    const QString marker = stage + QLatin1Char('/') + QLatin1String(kStageProvenanceFileName);
    auto read = [](const QString& root) {
        return errorOf([&] { tamvo::update::test::await(readStagedUpdateProvenance(root)); });
    };
    EXPECT_EQ(read(stage), QString());

    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(" ");
    file.close();
    EXPECT_EQ(read(stage), QStringLiteral("format: Stage provenance marker is not canonical."));
    test::writeFile(marker, state.provenance.canonicalJson());

    const QString renamed = parent + QStringLiteral("/mirevo_stage_") + createOwnedStageNonce();
    ASSERT_TRUE(QDir().rename(stage, renamed));
    EXPECT_EQ(read(renamed), QStringLiteral("format: Stage root is not bound to its marker nonce."));
    QFile::remove(renamed + QLatin1Char('/') + QLatin1String(kStageProvenanceFileName));
    EXPECT_EQ(read(renamed), QStringLiteral("format: Stage provenance marker is missing or not a file."));
}

TEST_F(ProvenanceTest, InventoryRefusesEscapingLinksAndSpecialFiles) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> plant;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"absolute link", [](const QString& s) { ::symlink("/etc/passwd", QFile::encodeName(s + "/l").constData()); },
         "format: Invalid symlink target: /etc/passwd"},
        {"dot-dot link", [](const QString& s) { ::symlink("../x", QFile::encodeName(s + "/l").constData()); },
         "format: Invalid symlink target: ../x"},
        {"pipe", [](const QString& s) { ::mkfifo(QFile::encodeName(s + "/p").constData(), 0600); },
         "fs: Unsupported staged filesystem entry."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString stage = createStage();
        c.plant(stage);
        EXPECT_EQ(errorOf([&] { seal(stage); }), QString::fromUtf8(c.error));
    }
}

TEST_F(ProvenanceTest, DeletionProvesOwnershipFirst) {
    const QString stage = filledStage();
    seal(stage);
    const QString nonce = nonceOf(stage);
    auto remove = [&](const QString& n, const QString& p, const QString& root) {
        return errorOf([&] { tamvo::update::test::await(deleteOwnedStagingDirectory(n, p, root)); });
    };
    const QString other = createOwnedStageNonce();
    EXPECT_EQ(remove(QStringLiteral("not-a-nonce"), parent, stage), QStringLiteral("format: Owned staging cleanup nonce is invalid."));
    EXPECT_EQ(remove(nonce, dir.path(), stage), QStringLiteral("format: Owned staging cleanup path escapes parent."));
    EXPECT_EQ(remove(other, parent, stage), QStringLiteral("format: Stage root is not bound to its marker nonce."));
    test::writeFile(stage + QStringLiteral("/late.txt"), "added after sealing");
    EXPECT_EQ(remove(nonce, parent, stage), QStringLiteral("format: Staged update inventory changed."));
    EXPECT_TRUE(QFileInfo::exists(stage));
    QFile::remove(stage + QStringLiteral("/late.txt"));
    EXPECT_EQ(remove(nonce, parent, stage), QString());
    EXPECT_FALSE(QFileInfo::exists(stage));
}

TEST(ProvenanceJsonTest, RecordsAreCheckedInOrder) {
    const Json valid = Json::parse(R"({"artifactSha256":")" + std::string(64, 'a') + R"(","descriptorSha256":")" +
                                   std::string(64, 'd') +
                                   R"(","entries":[{"kind":"directory","length":0,"path":"A"}],"nonce":"0f0e0d0c-0b0a-4908-8706-050403020100","packageId":"p","schemaVersion":1})");
    EXPECT_EQ(errorOf([&] { StagedUpdateProvenance::fromJson(valid); }), QString());
    struct Case {
        const char* name;
        std::function<void(Json&)> patch;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"not object", [](Json& j) { j = Json::array(); }, "format: stage provenance must be an object."},
        {"schema", [](Json& j) { j["schemaVersion"] = 2; }, "format: Unsupported stage provenance schema."},
        {"nonce type", [](Json& j) { j["nonce"] = 5; }, "format: Stage provenance nonce is invalid."},
        {"nonce v1", [](Json& j) { j["nonce"] = "0f0e0d0c-0b0a-1908-8706-050403020100"; },
         "format: Stage provenance identity is invalid."},
        {"digest", [](Json& j) { j["artifactSha256"] = std::string(64, 'A'); },
         "format: Stage provenance SHA-256 is invalid."},
        {"entries", [](Json& j) { j["entries"] = "x"; }, "format: Stage provenance entries are invalid."},
        {"entry path", [](Json& j) { j["entries"][0]["path"] = "a//b"; }, "format: Invalid entry path: a//b"},
        {"length", [](Json& j) { j["entries"][0]["length"] = -1; }, "format: Provenance entry length is invalid."},
        {"dir with sha", [](Json& j) { j["entries"][0]["sha256"] = std::string(64, 'a'); },
         "format: Provenance directory entry is invalid."},
        {"file without sha", [](Json& j) { j["entries"][0]["kind"] = "file"; }, "format: Provenance file entry is invalid."},
        {"kind", [](Json& j) { j["entries"][0]["kind"] = "fifo"; }, "format: Unsupported provenance entry kind: fifo"},
        {"duplicate", [](Json& j) { j["entries"].push_back(j["entries"][0]); }, "format: Duplicate provenance path: A"},
        {"order", [](Json& j) { j["entries"].insert(j["entries"].begin(), Json{{"kind", "directory"}, {"length", 0}, {"path", "a"}}); },
         "format: Stage provenance entries are not sorted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json patched = valid;
        c.patch(patched);
        EXPECT_EQ(errorOf([&] { StagedUpdateProvenance::fromJson(patched); }), QString::fromUtf8(c.error));
    }
}

}  // namespace staged_provenance_test
}  // namespace tamvo::update

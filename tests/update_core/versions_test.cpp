#include "core/desktop_version.h"
#include "core/release_index.h"
#include "core/release_selection.h"
#include "core/update_errors.h"

#include <gtest/gtest.h>

namespace tamvo::update {
namespace versions_test {

using std::chrono::hours;

std::optional<QString> opt(const char* text) { return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt; }

DesktopVersionInfo v(const char* name, const char* build = nullptr) { return DesktopVersionInfo::fromParts(opt(name), opt(build)); }

TEST(DesktopVersionInfo, FromParts) {
    const DesktopVersionInfo a = v(" 01.004.0-rc.01+57 ");
    EXPECT_EQ(a.versionName(), QString("01.004.0-rc.01+57"));
    EXPECT_EQ(a.normalizedVersionName(), QString("1.4.0-rc.1"));
    ASSERT_TRUE(a.semanticVersion());
    EXPECT_TRUE(a.semanticVersion()->build.isEmpty());
    EXPECT_EQ(a.buildNumber(), 57);

    EXPECT_EQ(v("1.4.0+abc").buildNumber(), std::nullopt);
    EXPECT_EQ(v("1.4.0+57", "60").buildNumber(), 60);   // the build-number text wins
    EXPECT_EQ(v("1.4.0+57", "x").buildNumber(), 57);    // not an integer: metadata fills in
    EXPECT_EQ(v(nullptr, " 12 ").buildNumber(), 12);
    EXPECT_FALSE(v(nullptr, " 12 ").semanticVersion());
    EXPECT_TRUE(v("  ", nullptr).isEmpty());
    EXPECT_TRUE(v(nullptr, "1.4.0").isEmpty());

    for (const char* bad : {"v1.4.0", "1.4", "1.4.0.1", "1.4.0-", "1.4.0+", "1.4.0-a..b", "1.4.0 beta", "1.4.0-ü"}) {
        try {
            v(bad);
            ADD_FAILURE() << bad;
        } catch (const FormatException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Could not parse \"%1\".").arg(QString::fromUtf8(bad)));
        }
    }
}

TEST(CompareDesktopVersions, Table) {
    const struct {
        DesktopVersionInfo a;
        DesktopVersionInfo b;
        int sign;
    } cases[] = {
        {v("1.4.0", "58"), v("1.4.0", "57"), 1},          // build numbers decide
        {v("1.4.0", "91"), v("1.5.0", "90"), 1},          // even against a lower semantic version
        {v("1.5.0"), v("1.4.0", "57"), 1},                // one side without build: semantic
        {v("1.5.0+58"), v("1.4.0", "57"), 1},             // build metadata supplies 58
        {v("1.5.0+56"), v("1.4.0", "57"), -1},
        {v(nullptr, "57"), v("1.5.0"), 0},                // no semantic version on one side
        {v("1.5.0"), v(nullptr, "57"), 0},
        {v("1.0.0", "1"), v("1.0.0", "0"), 1},            // a running build 0 is a build number
        {v("1.0.0-rc.2"), v("1.0.0-rc.10"), -1},
        {v("1.0.0-rc.10"), v("1.0.0"), -1},
        {v("1.0.0-alpha"), v("1.0.0-alpha.1"), -1},
        {v("1.0.0-1"), v("1.0.0-alpha"), -1},
        {v("1.0.0-alpha.beta"), v("1.0.0-beta"), -1},
        {v("1.0.0-beta.11"), v("1.0.0-rc.1"), -1},
        {v("1.0.0-B"), v("1.0.0-a"), -1},                 // character code order
        {v("2.0.0"), v("10.0.0"), -1},
        {v("1.0.0+1"), v("1.0.0"), 0},                    // only when both carry builds do builds decide
        {v("01.0.0"), v("1.0.0"), 0},
    };
    for (const auto& c : cases) {
        const int forward = compareDesktopVersions(c.a, c.b);
        EXPECT_EQ((forward > 0) - (forward < 0), c.sign)
            << c.a.versionName().value_or("-").toStdString() << " vs " << c.b.versionName().value_or("-").toStdString();
    }
}

// The test of a completed install, asked the same way by the installer and the controller.
TEST(IsInstalledVersion, Table) {
    const struct {
        DesktopVersionInfo running;
        DesktopVersionInfo target;
        bool installed;
    } cases[] = {
        {v("1.5.0+58"), v("1.5.0", "58"), true},    // the folder's VERSION text against the signed release
        {v("1.5.0", "58"), v("1.5.0+58"), true},
        {v("1.5.0+58", "58"), v("1.5.0", "58"), true},
        {v("1.5.0"), v("1.5.0"), true},             // no build anywhere
        {v("1.5.0"), v("1.5.0", "58"), true},       // builds count only when both have one
        {v("01.5.0"), v("1.5.0"), true},            // normalised form
        {v("1.5.0+57"), v("1.5.0", "58"), false},
        {v("1.4.0", "58"), v("1.5.0", "58"), false},  // the same build of another version is not it
        {v("1.5.0-rc.1"), v("1.5.0"), false},
        {v(nullptr, "58"), v("1.5.0", "58"), false},  // no version to compare with
        {v(nullptr, "58"), v(nullptr, "58"), true},
        {v("1.5.0"), v(nullptr, "58"), false},        // nothing could be compared
        {v("1.5.0"), v(nullptr, nullptr), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isInstalledVersion(c.running, c.target), c.installed)
            << c.running.versionName().value_or("-").toStdString() << "/" << c.running.buildNumber().value_or(-1) << " vs "
            << c.target.versionName().value_or("-").toStdString() << "/" << c.target.buildNumber().value_or(-1);
    }
}

Json item(const char* version, std::optional<int> build, const char* platform = "linux", const char* channel = "stable") {
    Json j = {{"version", version}, {"platform", platform}, {"channel", channel}, {"release", "https://u.example/r.json"}};
    if (build) j["buildNumber"] = *build;
    return j;
}

ReleaseIndex indexOf(Json items) { return ReleaseIndex::fromJson({{"schemaVersion", 3}, {"items", std::move(items)}}); }

TEST(SelectReleaseIndexItem, FiltersInOrderAndPicksHighest) {
    const DesktopVersionInfo running = v("1.4.0", "57");
    Json items = Json::array({
        item("1.4.0", 58),
        item("9.0.0", 99, "macos"),           // other platform
        item("9.0.0", 99, "linux", "beta"),   // other channel
        item("1.5.0", 0),                     // build 0 ignored: semantic comparison, newer
        item("1.3.0", 56),
    });
    auto pick = selectReleaseIndexItem(running, indexOf(items), "id");
    ASSERT_TRUE(pick);
    // 1.4.0 (58) vs 1.5.0 (no build): semantic decides, 1.5.0 is higher.
    EXPECT_EQ(pick->version, "1.5.0");

    EXPECT_FALSE(selectReleaseIndexItem(running, indexOf(Json::array({item("1.3.0", 56)})), "id"));
    EXPECT_FALSE(selectReleaseIndexItem(v(nullptr, "57"), indexOf(Json::array({item("2.0.0", std::nullopt)})), "id"));
    EXPECT_FALSE(selectReleaseIndexItem(running, indexOf(Json::array()), "id"));
}

TEST(SelectReleaseIndexItem, EqualItemsOfferTheLast) {
    Json a = item("1.5.0", 60);
    Json b = item("1.5.0", 60);
    b["release"] = "https://u.example/second.json";
    const auto pick = selectReleaseIndexItem(v("1.4.0", "57"), indexOf(Json::array({a, b})), "id");
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->release.text(), "https://u.example/second.json");
}

TEST(SelectReleaseIndexItem, BadVersionFailsOnlyWhenItPassedTheFilters) {
    const DesktopVersionInfo running = v("1.4.0", "57");
    EXPECT_THROW(selectReleaseIndexItem(running, indexOf(Json::array({item("2.0.0", 60), item("v1.5.0", 58)})), "id"),
                 FormatException);
    EXPECT_THROW(selectReleaseIndexItem(running, indexOf(Json::array({item("1.5", 58)})), "id"), FormatException);
    EXPECT_NO_THROW(selectReleaseIndexItem(running, indexOf(Json::array({item("v1.5.0", 58, "macos")})), "id"));
    Json outOfRollout = item("v1.5.0", 58);
    outOfRollout["rollout"] = {{"percentage", 0}, {"salt", "s"}};
    EXPECT_NO_THROW(selectReleaseIndexItem(running, indexOf(Json::array({outOfRollout})), "id"));
}

TEST(SelectReleaseIndexItem, MixedBuildNumbersStillAnswerAKeptItem) {
    // Pairwise the comparison is inconsistent here; the answer must still be one of the items.
    Json items = Json::array({item("2.0.0", 10), item("1.9.0", std::nullopt), item("1.8.0", 12)});
    const auto pick = selectReleaseIndexItem(v("1.0.0"), indexOf(items), "id");
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->version, "1.8.0");
}

TEST(Rollout, BucketIsSha256OfSaltChannelAndTrimmedId) {
    // Expected buckets computed independently: SHA-256("<salt>\n<channel>\n<id>"), first four bytes
    // big-endian, modulo 100.
    const struct {
        const char* salt;
        const char* channel;
        const char* id;
        int bucket;
    } cases[] = {
        {"spring", "stable", "install-a", 61},  // 0x97822111
        {"spring", "stable", "  install-a  ", 61},
        {"spring", "stable", "install-b", 75},  // 0x570ec8b3
        {" salt ", "stable", "abc", 39},        // the salt keeps its spaces
        {"s1", "beta", "00000000-0000-4000-8000-000000000000", 18},
    };
    for (const auto& c : cases) EXPECT_EQ(rolloutBucket(c.channel, c.id, c.salt), c.bucket) << c.id;

    const ReleaseRollout at61{61, "spring"};
    const ReleaseRollout at62{62, "spring"};
    EXPECT_FALSE(at61.includes("stable", "install-a"));  // bucket 61 is not below 61
    EXPECT_TRUE(at62.includes("stable", "install-a"));
    EXPECT_TRUE((ReleaseRollout{100, "s"}.includes("stable", "")));
    EXPECT_FALSE((ReleaseRollout{0, "s"}.includes("stable", "anything")));
    EXPECT_FALSE((ReleaseRollout{50, "s"}.includes("stable", "")));
    EXPECT_FALSE((ReleaseRollout{50, "s"}.includes("stable", "   ")));
    EXPECT_FALSE((ReleaseRollout{99, "s"}.includes("stable", "   ")));
}

TEST(Rollout, RaisingThePercentageKeepsEveryoneIncluded) {
    for (int i = 0; i < 200; ++i) {
        const QString id = QStringLiteral("install-%1").arg(i);
        bool included = false;
        for (int p = 0; p <= 100; ++p) {
            const bool now = ReleaseRollout{p, "salt"}.includes("stable", id);
            EXPECT_FALSE(included && !now) << id.toStdString() << " left at " << p;
            included = now;
        }
        EXPECT_TRUE(included);
    }
}

TEST(SupportPolicy, AppliesAndEnforces) {
    const ReleaseSupportPolicy policy = ReleaseSupportPolicy::fromJson(
        {{"minimumSupportedVersion", "2.0.0"}, {"enforcedAfter", "2026-03-01T00:00:00Z"}});
    const UtcInstant deadline = policy.enforcedAfter;
    EXPECT_TRUE(policy.appliesTo(v("1.9.9")));
    EXPECT_FALSE(policy.appliesTo(v("2.0.0")));
    EXPECT_TRUE(policy.isEnforced(v("1.9.9"), deadline));
    EXPECT_TRUE(policy.isEnforced(v("1.9.9"), deadline + hours(24)));
    EXPECT_FALSE(policy.isEnforced(v("1.9.9"), deadline - std::chrono::microseconds(1)));
    EXPECT_FALSE(policy.isEnforced(v("2.0.0"), deadline + hours(24)));

    // A minimum with build metadata compares by build numbers against a running build.
    const ReleaseSupportPolicy byBuild{"2.0.0+300", deadline};
    EXPECT_TRUE(byBuild.appliesTo(v("9.0.0", "299")));
    EXPECT_FALSE(byBuild.appliesTo(v("1.0.0", "300")));
}

}  // namespace
}  // namespace tamvo::update

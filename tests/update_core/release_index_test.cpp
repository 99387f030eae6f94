#include "core/json_fields.h"
#include "core/release_index.h"
#include "core/update_errors.h"
#include "feed_fixtures.h"

#include <gtest/gtest.h>

namespace tamvo::update {
namespace release_index_test {

enum class Kind { Format, Type };

struct RuleCase {
    const char* name;
    const char* json;
    Kind kind;
    const char* message;  // exact for format errors; unused for type errors
};

// Every rule of the index format, in the order the parser checks them. Several rows break two
// rules at once: the message shows that the earlier rule won.
const RuleCase kIndexRules[] = {
    {"schema absent", R"({"items": []})", Kind::Format, "Release index must include schemaVersion 3."},
    {"schema null", R"({"schemaVersion": null})", Kind::Format, "Release index must include schemaVersion 3."},
    {"schema 2", R"({"schemaVersion": 2, "supportPolicy": 5})", Kind::Format,
     "Release index must include schemaVersion 3."},
    {"schema huge", R"({"schemaVersion": 18446744073709551615})", Kind::Format,
     "Release index must include schemaVersion 3."},
    {"schema as text", R"({"schemaVersion": "3"})", Kind::Type, nullptr},
    {"schema with fraction", R"({"schemaVersion": 3.5})", Kind::Type, nullptr},
    {"schema 3.0 is not an integer", R"({"schemaVersion": 3.0})", Kind::Type, nullptr},
    {"appName number", R"({"schemaVersion": 3, "appName": 7, "supportPolicy": 5})", Kind::Type, nullptr},
    {"supportPolicy not object", R"({"schemaVersion": 3, "supportPolicy": [], "signature": 5})", Kind::Format,
     "Release index supportPolicy must be an object."},
    {"policy minimum missing", R"({"schemaVersion": 3, "supportPolicy": {"enforcedAfter": "x"}})", Kind::Format,
     "supportPolicy.minimumSupportedVersion must be a non-empty string."},
    {"policy minimum blank", R"({"schemaVersion": 3, "supportPolicy": {"minimumSupportedVersion": "  "}})",
     Kind::Format, "supportPolicy.minimumSupportedVersion must be a non-empty string."},
    {"policy minimum number", R"({"schemaVersion": 3, "supportPolicy": {"minimumSupportedVersion": 2}})",
     Kind::Format, "supportPolicy.minimumSupportedVersion must be a non-empty string."},
    {"policy enforcedAfter blank",
     R"({"schemaVersion": 3, "supportPolicy": {"minimumSupportedVersion": "2.0.0", "enforcedAfter": " "}})",
     Kind::Format, "supportPolicy.enforcedAfter must be a non-empty ISO-8601 string."},
    {"policy enforcedAfter unparsable",
     R"({"schemaVersion": 3, "supportPolicy": {"minimumSupportedVersion": "2.0.0", "enforcedAfter": "March"}})",
     Kind::Format, "Invalid date format: March"},
    {"expiresAt number", R"({"schemaVersion": 3, "expiresAt": 1767225600})", Kind::Format,
     "Release index expiresAt must be a non-empty ISO-8601 string."},
    {"expiresAt blank", R"({"schemaVersion": 3, "expiresAt": "  "})", Kind::Format,
     "Release index expiresAt must be a non-empty ISO-8601 string."},
    {"expiresAt unparsable", R"({"schemaVersion": 3, "expiresAt": "soon", "items": 5})", Kind::Format,
     "Invalid date format: soon"},
    {"signature not object", R"({"schemaVersion": 3, "signature": "abc", "items": 5})", Kind::Type, nullptr},
    {"signature value number", R"({"schemaVersion": 3, "signature": {"value": 5}})", Kind::Type, nullptr},
    {"items not array", R"({"schemaVersion": 3, "items": {}})", Kind::Type, nullptr},
    {"item not object", R"({"schemaVersion": 3, "items": [1]})", Kind::Type, nullptr},
    {"item without release, version missing too", R"({"schemaVersion": 3, "items": [{"platform": "linux"}]})",
     Kind::Format, "Release index schema v3 items must include release."},
    {"item release null", R"({"schemaVersion": 3, "items": [{"release": null, "version": "1.0.0"}]})", Kind::Format,
     "Release index schema v3 items must include release."},
    {"item version spaces", R"({"schemaVersion": 3, "items": [{"release": "r", "version": "  ", "platform": "linux"}]})",
     Kind::Format, "Release index identity fields must be non-empty strings."},
    {"item platform missing", R"({"schemaVersion": 3, "items": [{"release": "r", "version": "1.0.0"}]})", Kind::Format,
     "Release index identity fields must be non-empty strings."},
    {"item explicit empty channel",
     R"({"schemaVersion": 3, "items": [{"release": "r", "version": "1.0.0", "platform": "linux", "channel": ""}]})",
     Kind::Format, "Release index identity fields must be non-empty strings."},
    {"item version number", R"({"schemaVersion": 3, "items": [{"release": "r", "version": 1}]})", Kind::Type, nullptr},
    {"item buildNumber text",
     R"({"schemaVersion": 3, "items": [{"release": "r", "version": "1.0.0", "platform": "linux", "buildNumber": "5"}]})",
     Kind::Type, nullptr},
    {"item shortVersion fraction",
     R"({"schemaVersion": 3, "items": [{"release": "r", "version": "1.0.0", "platform": "linux", "shortVersion": 5.5}]})",
     Kind::Type, nullptr},
    {"item mandatory text",
     R"({"schemaVersion": 3, "items": [{"release": "r", "version": "1.0.0", "platform": "linux", "mandatory": "yes"}]})",
     Kind::Type, nullptr},
    {"item release malformed",
     R"({"schemaVersion": 3, "items": [{"release": "http://exa mple.com/%zz", "version": "1.0.0", "platform": "linux"}]})",
     Kind::Format, nullptr},
    {"freshInstall not object, rollout too",
     R"({"schemaVersion": 3, "items": [{"release": "r", "version": "1.0.0", "platform": "linux", "freshInstall": 1, "rollout": 1}]})",
     Kind::Format, "Release index freshInstall must be an object."},
    {"rollout not object",
     R"({"schemaVersion": 3, "items": [{"release": "r", "version": "1.0.0", "platform": "linux", "rollout": []}]})",
     Kind::Format, "Release index rollout must be an object."},
    {"freshInstall url missing",
     R"({"schemaVersion": 3, "items": [{"release": "r", "version": "1.0.0", "platform": "linux", "freshInstall": {"message": 5}}]})",
     Kind::Format, "freshInstall.downloadUrl must be a non-empty string."},
    {"freshInstall message number",
     R"({"schemaVersion": 3, "items": [{"release": "r", "version": "1.0.0", "platform": "linux", "freshInstall": {"downloadUrl": "https://x", "message": 5}}]})",
     Kind::Format, "freshInstall.message must be a string when present."},
    {"rollout 101",
     R"({"schemaVersion": 3, "items": [{"release": "r", "version": "1.0.0", "platform": "linux", "rollout": {"percentage": 101, "salt": "s"}}]})",
     Kind::Format, "Release rollout percentage must be an integer from 0 to 100."},
    {"rollout -1",
     R"({"schemaVersion": 3, "items": [{"release": "r", "version": "1.0.0", "platform": "linux", "rollout": {"percentage": -1, "salt": "s"}}]})",
     Kind::Format, "Release rollout percentage must be an integer from 0 to 100."},
    {"rollout 50.5",
     R"({"schemaVersion": 3, "items": [{"release": "r", "version": "1.0.0", "platform": "linux", "rollout": {"percentage": 50.5, "salt": "s"}}]})",
     Kind::Format, "Release rollout percentage must be an integer from 0 to 100."},
    {"rollout as text, salt missing",
     R"({"schemaVersion": 3, "items": [{"release": "r", "version": "1.0.0", "platform": "linux", "rollout": {"percentage": "50"}}]})",
     Kind::Format, "Release rollout percentage must be an integer from 0 to 100."},
    {"rollout salt spaces",
     R"({"schemaVersion": 3, "items": [{"release": "r", "version": "1.0.0", "platform": "linux", "rollout": {"percentage": 5, "salt": "   "}}]})",
     Kind::Format, "Release rollout salt must be a non-empty string."},
    {"first failing item wins",
     R"({"schemaVersion": 3, "items": [{"release": "r", "version": "", "platform": "linux"}, {"version": "1.0.0"}]})",
     Kind::Format, "Release index identity fields must be non-empty strings."},
};

class IndexRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(IndexRuleTest, FailsWithItsMessage) {
    const RuleCase& c = GetParam();
    const Json document = json::parse(c.json);
    if (c.kind == Kind::Type) {
        EXPECT_THROW(ReleaseIndex::fromJson(document), JsonTypeError);
        return;
    }
    try {
        ReleaseIndex::fromJson(document);
        FAIL() << "parsed";
    } catch (const FormatException& e) {
        if (c.message) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    } catch (const std::exception& e) {
        FAIL() << "wrong error kind: " << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, IndexRuleTest, ::testing::ValuesIn(kIndexRules),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

TEST(ReleaseIndex, ReadsDefaultsAndWritesThemOut) {
    const ReleaseIndex index = ReleaseIndex::fromJson(json::parse(test::publishedIndexText()));
    ASSERT_EQ(index.items().size(), 2u);
    const ReleaseIndexItem& first = index.items()[0];
    EXPECT_EQ(first.version, "1.5.0");
    EXPECT_EQ(first.buildNumber, 58);  // from "shortVersion"
    EXPECT_EQ(first.channel, "stable");
    EXPECT_FALSE(first.mandatory);
    ASSERT_TRUE(first.rollout);
    EXPECT_EQ(first.rollout->salt, " spring ");
    EXPECT_EQ(index.items()[1].channel, "beta");
    ASSERT_TRUE(index.supportPolicy());
    EXPECT_EQ(index.supportPolicy()->minimumSupportedVersion, "1.2.0");

    const Json out = index.toJson();
    // Documented key order of the serialised form, defaults written, unknown keys dropped.
    std::vector<std::string> keys;
    for (const auto& [key, value] : out.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "appName", "supportPolicy", "items", "signature"}));
    std::vector<std::string> itemKeys;
    for (const auto& [key, value] : out["items"][0].items()) itemKeys.push_back(key);
    EXPECT_EQ(itemKeys, (std::vector<std::string>{"version", "buildNumber", "platform", "channel", "mandatory",
                                                  "freshInstall", "release", "rollout"}));
    EXPECT_EQ(out["supportPolicy"]["enforcedAfter"], "2026-03-01T00:00:00.000Z");
    EXPECT_FALSE(out.contains("publisherNotes"));
    EXPECT_FALSE(out["items"][0].contains("shortVersion"));
}

TEST(ReleaseIndex, OptionalPartsAreLeftOutOrDefaulted) {
    const ReleaseIndex index = ReleaseIndex::fromJson(json::parse(
        R"({"schemaVersion": 3, "items": [{"release": "rel.json", "version": "1.0.0", "platform": "linux",
            "buildNumber": null, "shortVersion": 42, "mandatory": null,
            "freshInstall": {"downloadUrl": "https://x.example/d", "message": null}}]})"));
    EXPECT_EQ(index.appName(), "");
    EXPECT_FALSE(index.supportPolicy());
    EXPECT_FALSE(index.signature());
    const ReleaseIndexItem& item = index.items().at(0);
    EXPECT_EQ(item.buildNumber, 42);
    EXPECT_FALSE(item.mandatory);
    EXPECT_EQ(item.release.text(), "rel.json");  // relative references are accepted here
    const Json out = index.toJson();
    EXPECT_EQ(out.dump(), R"({"schemaVersion":3,"appName":"","items":[{"version":"1.0.0","buildNumber":42,)"
                          R"("platform":"linux","channel":"stable","mandatory":false,"freshInstall":{"downloadUrl":)"
                          R"("https://x.example/d"},"release":"rel.json"}]})");
}

TEST(ReleaseIndex, EmptyIndexHasNoItems) {
    EXPECT_TRUE(ReleaseIndex::fromJson(json::parse(R"({"schemaVersion": 3})")).items().empty());
}

TEST(ReleaseIndex, ReleaseGivenAsNumberIsItsText) {
    const ReleaseIndex index = ReleaseIndex::fromJson(
        json::parse(R"({"schemaVersion": 3, "items": [{"release": 12, "version": "1.0.0", "platform": "linux"}]})"));
    EXPECT_EQ(index.items().at(0).release.text(), "12");
}

TEST(ReleaseIndex, UrlsKeepTheirEncodedSpelling) {
    // A normalised URL must come back byte for byte: it is part of the signed bytes.
    const char* urls[] = {
        "https://updates.example.com/a%2Fb/c%20d/release.json?x=1&y=%C3%BC#frag",
        "https://updates.example.com:8443/release.json",
        "file:///srv/feed/release.json",
        "https://updates.example.com/%E2%82%AC/release.json",
    };
    for (const char* url : urls) {
        Json doc = {{"schemaVersion", 3},
                    {"items", Json::array({{{"release", url}, {"version", "1.0.0"}, {"platform", "linux"}}})}};
        EXPECT_EQ(ReleaseIndex::fromJson(doc).toJson()["items"][0]["release"], url);
    }
}

TEST(ReleaseIndexJson, ADeeplyNestedFeedIsRefusedAsInvalid) {
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    try {
        json::parse(deep);
        FAIL() << "expected a failure";
    } catch (const FormatException& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("nested too deeply"))) << e.what();
    }
    EXPECT_NO_THROW(json::parse(R"({"releases":[[["]]]]]]"]]]})"));
}

}  // namespace
}  // namespace tamvo::update

#include "core/canonical_json.h"
#include "core/release_descriptor.h"
#include "core/release_index.h"
#include "core/release_signature.h"
#include "core/release_signer.h"
#include "core/update_errors.h"
#include "core/utc_instant.h"
#include "feed_fixtures.h"
#include "await_task.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

namespace tamvo::update {
namespace canonical_signature_test {

// --- canonical bytes -------------------------------------------------------------------------

TEST(CanonicalBytes, IndexMatchesGolden) {
    const ReleaseIndex index = ReleaseIndex::fromJson(json::parse(test::publishedIndexText()));
    EXPECT_EQ(index.canonicalSignatureBytes(), test::goldenIndexCanonicalBytes());
}

TEST(CanonicalBytes, DescriptorMatchesGolden) {
    const ReleaseDescriptor d = ReleaseDescriptor::fromJson(json::parse(test::publishedDescriptorText()));
    EXPECT_EQ(d.canonicalSignatureBytes(), test::goldenDescriptorCanonicalBytes());
}

TEST(CanonicalBytes, EscapesExactly) {
    Json value = Json::object();
    value["s"] = "\"\\\b\t\n\f\r\x01\x1f/\x7f\xc3\xa9\xf0\x9f\x98\x80";
    EXPECT_EQ(canonicalJsonBytes(value),
              QByteArray("{\"s\":\"\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f/\x7f\xc3\xa9\xf0\x9f\x98\x80\"}"));
    EXPECT_EQ(canonicalJsonBytes(Json::array({-5, 0, true, false, nullptr, Json::array()})),
              QByteArray("[-5,0,true,false,null,[]]"));
}

TEST(CanonicalBytes, KeysSortByUtf16UnitsAndArraysKeepOrder) {
    // U+FF5E precedes U+1F600 in UTF-8 bytes (EF < F0) but follows it in UTF-16 units
    // (FF5E > D83D): the supplementary character must come first.
    Json value = Json::object();
    value["\xef\xbd\x9e"] = 1;      // U+FF5E
    value["\xf0\x9f\x98\x80"] = 2;  // U+1F600 (D83D DE00)
    value["b"] = Json::array({Json{{"z", 1}, {"a", 2}}, 3, 1});
    value["B"] = 0;
    value["a"] = 0;
    value["ab"] = 0;
    EXPECT_EQ(canonicalJsonBytes(sortJsonValue(value)),
              QByteArray("{\"B\":0,\"a\":0,\"ab\":0,\"b\":[{\"a\":2,\"z\":1},3,1],"
                         "\"\xf0\x9f\x98\x80\":2,\"\xef\xbd\x9e\":1}"));
}

// --- signatures over the canonical form ------------------------------------------------------

class SignedDocuments : public ::testing::Test {
protected:
    SignedDocuments() : key(Ed25519PrivateKey::generate()) {
        keys = normalizeReleasePublicKeys({{QStringLiteral("key-1"), key.publicKeyBase64()}});
    }

    Json signedIndex() const {
        return signReleaseDocument(json::parse(test::publishedIndexText()), SignedDocumentKind::ReleaseIndex, key,
                                   QStringLiteral("key-1"));
    }
    Json signedDescriptor() const {
        return signReleaseDocument(json::parse(test::publishedDescriptorText()),
                                   SignedDocumentKind::ReleaseDescriptor, key, QStringLiteral("key-1"));
    }
    bool indexVerifies(const Json& document) const {
        const ReleaseIndex index = ReleaseIndex::fromJson(document);
        const bool now = Ed25519ReleaseIndexSignatureVerifier(keys).verifyNow(index);
        EXPECT_EQ(test::await(Ed25519ReleaseIndexSignatureVerifier(keys).verify(index)), now);
        return now;
    }
    bool descriptorVerifies(const Json& document) const {
        const ReleaseDescriptor d = ReleaseDescriptor::fromJson(document);
        return test::await(Ed25519ReleaseSignatureVerifier(keys).verify(d));
    }

    Ed25519PrivateKey key;
    ReleasePublicKeys keys;
};

// Rebuilds an object with its members in reverse order at every depth.
Json reversed(const Json& value) {
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& item : value) out.push_back(reversed(item));
        return out;
    }
    if (!value.is_object()) return value;
    std::vector<std::pair<std::string, Json>> members;
    for (const auto& [k, v] : value.items()) members.emplace_back(k, reversed(v));
    Json out = Json::object();
    for (auto it = members.rbegin(); it != members.rend(); ++it) out[it->first] = it->second;
    return out;
}

TEST_F(SignedDocuments, PresentationChangesKeepTheSignature) {
    const Json index = signedIndex();
    ASSERT_TRUE(indexVerifies(index));
    EXPECT_TRUE(indexVerifies(reversed(index)));
    EXPECT_TRUE(indexVerifies(json::parse(QByteArray::fromStdString(index.dump(7)))));
    Json extra = index;
    extra["mirror"] = "https://elsewhere";
    extra["items"][0]["notes"] = Json::array({1, 2});
    EXPECT_TRUE(indexVerifies(extra));
    Json spelledOut = index;
    spelledOut["items"][0].erase("buildNumber");
    spelledOut["items"][0]["shortVersion"] = 58;  // the same model, another spelling
    spelledOut["signature"]["value"] = " " + index["signature"]["value"].get<std::string>() + "\n";
    EXPECT_TRUE(indexVerifies(spelledOut));

    const Json descriptor = signedDescriptor();
    ASSERT_TRUE(descriptorVerifies(descriptor));
    EXPECT_TRUE(descriptorVerifies(reversed(descriptor)));
    Json descriptorExtra = descriptor;
    descriptorExtra["install"]["future"] = {{"a", 1}};
    EXPECT_TRUE(descriptorVerifies(descriptorExtra));
}

TEST_F(SignedDocuments, ModelChangesBreakTheSignature) {
    const Json index = signedIndex();
    const std::vector<std::pair<const char*, std::function<void(Json&)>>> indexEdits = {
        {"version", [](Json& d) { d["items"][0]["version"] = "1.5.1"; }},
        {"rollout salt spacing", [](Json& d) { d["items"][0]["rollout"]["salt"] = "spring"; }},
        {"mandatory", [](Json& d) { d["items"][0]["mandatory"] = true; }},
        {"channel", [](Json& d) { d["items"][0]["channel"] = "beta"; }},
        {"appName", [](Json& d) { d["appName"] = "Tamvo"; }},
        {"array order", [](Json& d) { std::swap(d["items"][0], d["items"][1]); }},
        {"key case", [](Json& d) {
             d["items"][0]["Rollout"] = d["items"][0]["rollout"];
             d["items"][0].erase("rollout");
         }},
        {"top-level key case", [](Json& d) {
             d["AppName"] = d["appName"];
             d.erase("appName");
         }},
        {"deadline", [](Json& d) { d["supportPolicy"]["enforcedAfter"] = "2026-03-01T00:00:00.000001Z"; }},
        {"key id", [](Json& d) { d["signature"]["publicKeyId"] = " key-1"; }},
    };
    for (const auto& [name, edit] : indexEdits) {
        Json changed = index;
        edit(changed);
        EXPECT_FALSE(indexVerifies(changed)) << name;
    }

    const Json descriptor = signedDescriptor();
    const std::vector<std::pair<const char*, std::function<void(Json&)>>> descriptorEdits = {
        {"sha", [](Json& d) { d["artifact"]["sha256"] = std::string(64, 'c'); }},
        {"length", [](Json& d) { d["artifact"]["length"] = 1235; }},
        {"url escape", [](Json& d) { d["artifact"]["url"] = "https://updates.example.com/stable/1.5.0/Tamvo%20Assistant.ZIP"; }},
        {"generatedAt micros", [](Json& d) { d["generatedAt"] = "2026-03-01T12:30:45.123457Z"; }},
        {"delta order", [](Json& d) { d["deltaArtifacts"].push_back(d["deltaArtifacts"][0]); }},
        {"minimumOS", [](Json& d) { d["minimumOS"]["linux"] = "6.2"; }},
    };
    for (const auto& [name, edit] : descriptorEdits) {
        Json changed = descriptor;
        edit(changed);
        EXPECT_FALSE(descriptorVerifies(changed)) << name;
    }
}

TEST_F(SignedDocuments, MalformedSignaturesAnswerFalse) {
    const Json index = signedIndex();
    const std::string value = index["signature"]["value"].get<std::string>();
    const std::vector<std::pair<const char*, std::function<void(Json&)>>> edits = {
        {"no signature", [](Json& d) { d.erase("signature"); }},
        {"algorithm case", [](Json& d) { d["signature"]["algorithm"] = "Ed25519"; }},
        {"algorithm padded", [](Json& d) { d["signature"]["algorithm"] = "ed25519 "; }},
        {"blank key id", [](Json& d) { d["signature"]["publicKeyId"] = "  "; }},
        {"unknown key id", [](Json& d) { d["signature"]["publicKeyId"] = "key-2"; }},
        {"blank value", [](Json& d) { d["signature"]["value"] = " "; }},
        {"character removed", [&](Json& d) { d["signature"]["value"] = value.substr(1); }},
        {"not base64", [](Json& d) { d["signature"]["value"] = "!!!!"; }},
        {"63 bytes", [](Json& d) { d["signature"]["value"] = QByteArray(63, 'x').toBase64().toStdString(); }},
        {"65 bytes", [](Json& d) { d["signature"]["value"] = QByteArray(65, 'x').toBase64().toStdString(); }},
        {"64 zero bytes", [](Json& d) { d["signature"]["value"] = QByteArray(64, '\0').toBase64().toStdString(); }},
        {"url-safe alphabet", [&](Json& d) {
             std::string v = value;
             for (char& c : v) c = c == '+' ? '-' : (c == '/' ? '_' : c);
             d["signature"]["value"] = v;
         }},
    };
    for (const auto& [name, edit] : edits) {
        Json changed = index;
        edit(changed);
        if (std::string(name) == "url-safe alphabet" && changed == index) continue;  // nothing to swap
        EXPECT_FALSE(indexVerifies(changed)) << name;
    }
}

TEST_F(SignedDocuments, KeyIdIsTrimmedAndOtherKeysDoNotVerify) {
    Json index = signedIndex();
    index["signature"]["publicKeyId"] = "  key-1 ";  // blanked as written, so it is signed as written
    const ReleaseIndex parsed = ReleaseIndex::fromJson(index);
    const ReleaseIndex resigned = parsed.withSignature(ReleaseSignature(
        "ed25519", "  key-1 ", QString::fromLatin1(key.sign(parsed.canonicalSignatureBytes()).toBase64())));
    EXPECT_TRUE(Ed25519ReleaseIndexSignatureVerifier(keys).verifyNow(resigned));

    const Ed25519PrivateKey other = Ed25519PrivateKey::generate();
    const ReleasePublicKeys otherKeys = normalizeReleasePublicKeys({{"key-1", other.publicKeyBase64()}});
    EXPECT_FALSE(Ed25519ReleaseIndexSignatureVerifier(otherKeys).verifyNow(resigned));
}

TEST_F(SignedDocuments, DescriptorVerifierUsesGivenBytes) {
    const ReleaseDescriptor d = ReleaseDescriptor::fromJson(signedDescriptor());
    const Ed25519ReleaseSignatureVerifier verifier(keys);
    EXPECT_TRUE(verifier.verifyNow(d, d.canonicalSignatureBytes()));
    EXPECT_FALSE(verifier.verifyNow(d, d.canonicalSignatureBytes() + " "));
}

TEST(Ed25519, Rfc8032TestVector1) {
    // RFC 8032 section 7.1, test 1: empty message.
    const QByteArray key = QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const QByteArray signature = QByteArray::fromHex(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    EXPECT_TRUE(ed25519Verify(key, QByteArray(), signature));
    EXPECT_FALSE(ed25519Verify(key, QByteArray("x"), signature));
    EXPECT_FALSE(ed25519Verify(key.left(31), QByteArray(), signature));
}

// --- trusted key normalisation ---------------------------------------------------------------

TEST(NormalizeReleasePublicKeys, RejectsWithExactMessages) {
    const QString good = QString::fromLatin1(QByteArray(32, '\x07').toBase64());
    const QByteArray keyWithSlash = QByteArray::fromHex("fbff" + QByteArray(60, 'a'));  // Base64 has '+' or '/'
    QString urlSafe = QString::fromLatin1(keyWithSlash.toBase64()).replace('+', '-').replace('/', '_');
    struct Case {
        std::vector<std::pair<QString, QString>> keys;
        const char* message;
    };
    const Case cases[] = {
        {{}, "Release public keys must contain at least one key."},
        {{{"  ", good}}, "Release public key ids must not be blank."},
        {{{"k", good}, {" k ", good}}, "Duplicate release public key id: k."},
        {{{" k ", good + "\n"}}, "Release public key k must be strict base64."},
        {{{"k", " " + good}}, "Release public key k must be strict base64."},
        {{{"k", urlSafe}}, "Release public key k must be strict base64."},
        {{{"k", QString(good).remove('=')}}, "Release public key k must be strict base64."},
        {{{"k", QString::fromLatin1(QByteArray(31, 'a').toBase64())}}, "Release public key k must decode to 32 bytes."},
        {{{"k", QString::fromLatin1(QByteArray(33, 'a').toBase64())}}, "Release public key k must decode to 32 bytes."},
        {{{"k", good}, {"", good}}, "Release public key ids must not be blank."},
    };
    for (const Case& c : cases) {
        try {
            normalizeReleasePublicKeys(c.keys);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const FormatException& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    }
    const ReleasePublicKeys keys = normalizeReleasePublicKeys({{" b ", good}, {"a", good}});
    ASSERT_EQ(keys.entries().size(), 2u);
    EXPECT_EQ(keys.entries()[0].first, "b");
    EXPECT_EQ(keys.entries()[1].first, "a");
}

// --- date-times ------------------------------------------------------------------------------

TEST(IsoDateTime, ParsesToUtcAndFormatsWithMicroseconds) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"2026-03-01T00:00:00Z", "2026-03-01T00:00:00.000Z"},
        {"2026-03-01T02:00:00+02:00", "2026-03-01T00:00:00.000Z"},
        {"2026-02-28T19:30:00-04:30", "2026-03-01T00:00:00.000Z"},
        {"2026-03-01", "2026-03-01T00:00:00.000Z"},
        {"2026-03-01T10:20", "2026-03-01T10:20:00.000Z"},
        {"2026-03-01 10:20:30.5", "2026-03-01T10:20:30.500Z"},
        {"2026-03-01T10:20:30.123456Z", "2026-03-01T10:20:30.123456Z"},
        {"2026-03-01T10:20:30.1234567Z", "2026-03-01T10:20:30.123456Z"},
        {"2026-03-01T10:20:30.120000Z", "2026-03-01T10:20:30.120Z"},
        {"2024-02-29T23:59:59+0100", "2024-02-29T22:59:59.000Z"},
        // Zone-less texts are UTC on every device, so signed bytes never depend on the time zone.
        {"2026-07-01T12:00:00", "2026-07-01T12:00:00.000Z"},
        // The basic form of the same standard.
        {"20260301T000000Z", "2026-03-01T00:00:00.000Z"},
        {"20260301T020000+0200", "2026-03-01T00:00:00.000Z"},
        {"20260228T193000-0430", "2026-03-01T00:00:00.000Z"},
        {"20260301", "2026-03-01T00:00:00.000Z"},
        {"20260301T1020", "2026-03-01T10:20:00.000Z"},
        {"20260301T102030,5Z", "2026-03-01T10:20:30.500Z"},
        {"20240229T235959+01", "2024-02-29T22:59:59.000Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatIsoUtc(parseIsoDateTime(c.in)), c.out) << c.in;
    for (const char* bad : {"", "2026-13-01", "2025-02-29", "2026-03-01T24:00:00", "2026-3-1", "2026-03-01T10:20:30Zjunk",
                            "2026-03-01+02:00", "March 1st", "20261301", "20250229T000000Z", "20260301T240000Z",
                            "20260301T10:20:30Z", "2026-03-01T102030Z", "202603", "20260301+0200", "20260301 102030Z"}) {
        EXPECT_THROW(parseIsoDateTime(bad), FormatException) << bad;
    }
}

TEST(IsoDateTime, ZonelessReadingDoesNotFollowTheDeviceZone) {
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "Asia/Kolkata");
    tzset();
    const QString shifted = formatIsoUtc(parseIsoDateTime("2026-07-01T12:00:00"));
    if (saved.isNull()) qunsetenv("TZ"); else qputenv("TZ", saved);
    tzset();
    EXPECT_EQ(shifted, "2026-07-01T12:00:00.000Z");
}

}  // namespace
}  // namespace tamvo::update

#include "feed_fixtures.h"

namespace tamvo::update::test {

namespace feed_fixtures {
const char kHexA[] = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
}
using namespace feed_fixtures;

QByteArray publishedIndexText() {
    return R"json({
  "items": [
    {
      "release": "https://updates.example.com/stable/1.5.0/release.json",
      "version": " 1.5.0 ",
      "platform": "linux",
      "shortVersion": 58,
      "rollout": { "salt": " spring ", "percentage": 50 },
      "freshInstall": {
        "downloadUrl": "https://example.com/download?file=tamvo%2Flinux.zip",
        "message": "Tab\there \u0001 a/b \"q\" \\ ü"
      },
      "futureField": {"x": [1, 2]}
    },
    {
      "version": "1.4.0",
      "platform": "macos",
      "channel": " beta ",
      "mandatory": true,
      "release": "https://updates.example.com/beta/1.4.0/release.json",
      "buildNumber": 41
    }
  ],
  "schemaVersion": 3,
  "appName": "Tamvo Ässistant",
  "signature": { "algorithm": "ed25519", "publicKeyId": " key-1 ", "value": "ignored" },
  "supportPolicy": {
    "enforcedAfter": "2026-03-01T02:00:00+02:00",
    "minimumSupportedVersion": " 1.2.0 "
  },
  "publisherNotes": "not signed"
})json";
}

QByteArray goldenIndexCanonicalBytes() {
    return "{\"appName\":\"Tamvo \xc3\x84ssistant\",\"items\":["
           "{\"buildNumber\":58,\"channel\":\"stable\",\"freshInstall\":{\"downloadUrl\":"
           "\"https://example.com/download?file=tamvo%2Flinux.zip\",\"message\":"
           "\"Tab\\there \\u0001 a/b \\\"q\\\" \\\\ \xc3\xbc\"},\"mandatory\":false,\"platform\":\"linux\","
           "\"release\":\"https://updates.example.com/stable/1.5.0/release.json\","
           "\"rollout\":{\"percentage\":50,\"salt\":\" spring \"},\"version\":\"1.5.0\"},"
           "{\"buildNumber\":41,\"channel\":\"beta\",\"mandatory\":true,\"platform\":\"macos\","
           "\"release\":\"https://updates.example.com/beta/1.4.0/release.json\",\"version\":\"1.4.0\"}],"
           "\"schemaVersion\":3,\"signature\":{\"algorithm\":\"ed25519\",\"publicKeyId\":\" key-1 \",\"value\":\"\"},"
           "\"supportPolicy\":{\"enforcedAfter\":\"2026-03-01T00:00:00.000Z\",\"minimumSupportedVersion\":\"1.2.0\"}}";
}

QByteArray publishedDescriptorText() {
    return R"json({
  "generatedAt": "2026-03-01T12:30:45.123456Z",
  "schemaVersion": 3,
  "packageId": " com.tamvolabs.tamvo ",
  "appName": "Tamvo Assistant",
  "version": "1.5.0",
  "buildNumber": 58,
  "platform": "linux",
  "artifact": {
    "url": "https://updates.example.com/stable/1.5.0/Tamvo%20Assistant.zip",
    "kind": "zip",
    "length": 1234,
    "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
  },
  "install": { "strategy": " wholeBundleReplace ", "unknownOption": true },
  "minimumOS": { "linux": " 6.1 ", "macos": 13 },
  "deltaArtifacts": [
    { "fromVersion": "1.4.0", "kind": "bsdiff", "url": "https://updates.example.com/d/1.4.0.bsdiff",
      "sha256": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", "length": 10 }
  ],
  "signature": { "publicKeyId": "key-1", "algorithm": "ed25519", "value": "x" },
  "releaseNotes": "unsigned"
})json";
}

QByteArray goldenDescriptorCanonicalBytes() {
    return "{\"appName\":\"Tamvo Assistant\","
           "\"artifact\":{\"kind\":\"zip\",\"length\":1234,\"sha256\":\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\","
           "\"url\":\"https://updates.example.com/stable/1.5.0/Tamvo%20Assistant.zip\"},"
           "\"buildNumber\":58,\"channel\":\"stable\","
           "\"deltaArtifacts\":[{\"fromVersion\":\"1.4.0\",\"kind\":\"bsdiff\",\"length\":10,"
           "\"sha256\":\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\","
           "\"url\":\"https://updates.example.com/d/1.4.0.bsdiff\"}],"
           "\"generatedAt\":\"2026-03-01T12:30:45.123456Z\","
           "\"install\":{\"strategy\":\"wholeBundleReplace\"},"
           "\"minimumOS\":{\"linux\":\"6.1\",\"macos\":\"13\"},"
           "\"minimumUpdaterVersion\":\"\",\"packageId\":\"com.tamvolabs.tamvo\",\"platform\":\"linux\","
           "\"schemaVersion\":3,\"signature\":{\"algorithm\":\"ed25519\",\"publicKeyId\":\"key-1\",\"value\":\"\"},"
           "\"version\":\"1.5.0\"}";
}

Json validZipDescriptor() {
    Json d = Json::object();
    d["schemaVersion"] = 3;
    d["packageId"] = "com.tamvolabs.tamvo";
    d["appName"] = "Tamvo Assistant";
    d["version"] = "1.5.0";
    d["buildNumber"] = 58;
    d["platform"] = "linux";
    d["channel"] = "stable";
    d["artifact"] = {{"kind", "zip"}, {"url", "https://u.example.com/a.zip"}, {"sha256", kHexA}, {"length", 10}};
    d["install"] = {{"strategy", "wholeBundleReplace"}};
    return d;
}

}  // namespace tamvo::update::test

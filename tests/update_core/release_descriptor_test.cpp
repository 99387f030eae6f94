#include "core/release_descriptor.h"
#include "core/update_errors.h"
#include "feed_fixtures.h"

#include <gtest/gtest.h>

namespace tamvo::update {
namespace release_descriptor_test {

const char kHex[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const char kThumbA[] = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";

Json innoInstall() {
    return {{"silentArgs", Json::array({"/VERYSILENT", "/NORESTART"})},
            {"installedExecutableRelativePath", "Tamvo\\Tamvo.EXE"},
            {"installedExecutableSha256", kHex},
            {"requiresElevation", "always"},
            {"authenticode", {{"required", true}, {"sha256Thumbprints", Json::array({kThumbA})}}}};
}

// A Windows installer descriptor, valid before each row's patch.
Json validInnoDescriptor() {
    Json d = test::validZipDescriptor();
    d["platform"] = "windows";
    d["artifact"]["kind"] = "innoInstaller";
    d["install"] = {{"strategy", "innoInstaller"}, {"inno", innoInstall()}};
    return d;
}

Json validPkgDescriptor() {
    Json d = test::validZipDescriptor();
    d["platform"] = "macos";
    d["artifact"]["kind"] = "pkgInstaller";
    d["install"] = {{"strategy", "pkgInstaller"}, {"macosPkg", {{"expectedPackageIds", Json::array({"com.t"})}}}};
    return d;
}

Json validDmgDescriptor() {
    Json d = test::validZipDescriptor();
    d["platform"] = "macos";
    d["artifact"]["kind"] = "dmg";
    d["install"] = {{"strategy", "wholeBundleReplace"}, {"macosDmg", {{"appBundleName", "Tamvo.app"}}}};
    return d;
}

enum class Base { Zip, Pkg, Dmg, Inno };

struct RuleCase {
    const char* name;
    Base base;
    const char* patch;    // JSON merge patch applied to the base (null removes a key)
    const char* message;  // exact FormatException text
};

const RuleCase kDescriptorRules[] = {
    {"schema absent names 0", Base::Zip, R"({"schemaVersion": null, "packageId": ""})",
     "Unsupported release descriptor schema version: 0"},
    {"schema 2", Base::Zip, R"({"schemaVersion": 2})", "Unsupported release descriptor schema version: 2"},
    {"packageId blank", Base::Zip, R"({"packageId": "  ", "appName": ""})", "release.json packageId is required."},
    {"appName spaces", Base::Zip, R"({"appName": "   ", "version": ""})", "release.json appName is required."},
    {"version missing", Base::Zip, R"({"version": null})", "release.json version is required."},
    {"platform missing", Base::Zip, R"({"platform": null, "channel": ""})", "release.json platform is required."},
    {"channel empty", Base::Zip, R"({"channel": " "})", "release.json channel is required."},
    {"buildNumber negative", Base::Zip, R"({"buildNumber": -1, "artifact": null})",
     "release.json buildNumber must be zero or greater when provided."},
    {"pkg without buildNumber before artifact rules", Base::Pkg, R"({"buildNumber": null, "artifact": {"sha256": "X"}})",
     "release.json buildNumber is required for pkgInstaller artifacts."},
    {"artifact missing", Base::Zip, R"({"artifact": null, "install": null})", "Unsupported release artifact kind: "},
    {"artifact kind case", Base::Zip, R"({"artifact": {"kind": "ZIP"}})", "Unsupported release artifact kind: ZIP"},
    {"artifact url relative", Base::Zip, R"({"artifact": {"url": "a.zip"}})",
     "release.json artifact.url must be absolute."},
    {"artifact url with fragment", Base::Zip, R"({"artifact": {"url": "https://u.example.com/a.zip#x"}})",
     "release.json artifact.url must be absolute."},
    {"artifact sha upper case", Base::Zip,
     R"({"artifact": {"sha256": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}})",
     "release.json artifact.sha256 must be 64 lowercase hex characters."},
    {"artifact sha short", Base::Zip, R"({"artifact": {"sha256": "abc"}})",
     "release.json artifact.sha256 must be 64 lowercase hex characters."},
    {"artifact length missing", Base::Zip, R"({"artifact": {"length": null}, "install": null})",
     "release.json artifact.length is required."},
    {"delta fromVersion", Base::Zip, R"({"deltaArtifacts": [{"kind": "x"}]})",
     "release.json deltaArtifacts.fromVersion is required."},
    {"delta kind", Base::Zip, R"({"deltaArtifacts": [{"fromVersion": "1.0.0", "kind": "BSDIFF"}]})",
     "Unsupported release delta artifact kind: BSDIFF"},
    {"delta url", Base::Zip, R"({"deltaArtifacts": [{"fromVersion": "1.0.0", "kind": "bsdiff", "url": "/d"}]})",
     "release.json deltaArtifacts.url must be absolute."},
    {"delta sha", Base::Zip,
     R"({"deltaArtifacts": [{"fromVersion": "1.0.0", "kind": "bsdiff", "url": "https://d", "sha256": "g"}]})",
     "release.json deltaArtifacts.sha256 must be 64 lowercase hex characters."},
    {"delta length", Base::Zip,
     R"({"deltaArtifacts": [{"fromVersion": "1.0.0", "kind": "bsdiff", "url": "https://d", "sha256": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"}]})",
     "release.json deltaArtifacts.length is required."},
    {"deltas not a list", Base::Zip, R"({"deltaArtifacts": {}})", "release.json deltaArtifacts must be a list."},
    {"delta not an object", Base::Zip, R"({"deltaArtifacts": [1]})", "release.json deltaArtifacts entries must be objects."},
    {"minimumOS not object", Base::Zip, R"({"minimumOS": []})", "release.json minimumOS must be an object."},
    {"minimumOS empty value", Base::Zip, R"({"minimumOS": {"linux": " "}})",
     "release.json minimumOS entries must use non-empty strings."},
    {"minimumOS blank key", Base::Zip, R"({"minimumOS": {" ": "1"}})",
     "release.json minimumOS entries must use non-empty strings."},
    {"strategy blank", Base::Zip, R"({"install": {"strategy": " "}})", "release.json install.strategy is required."},
    {"inno kind needs inno strategy", Base::Inno, R"({"install": {"strategy": "wholeBundleReplace"}})",
     "release.json innoInstaller artifacts require install.strategy innoInstaller."},
    {"dmg on linux", Base::Dmg, R"({"platform": "linux"})",
     "release.json dmg artifacts are only supported for macos wholeBundleReplace."},
    {"dmg other strategy", Base::Dmg, R"({"install": {"strategy": "copy"}})",
     "release.json dmg artifacts are only supported for macos wholeBundleReplace."},
    {"dmg options missing", Base::Dmg, R"({"install": {"macosDmg": null}})",
     "release.json install.macosDmg is required for dmg artifacts."},
    {"dmg bundle name", Base::Dmg, R"({"install": {"macosDmg": {"appBundleName": "a/Tamvo.app"}}})",
     "release.json install.macosDmg.appBundleName must be a simple .app name."},
    {"dmg bundle name suffix", Base::Dmg, R"({"install": {"macosDmg": {"appBundleName": "Tamvo"}}})",
     "release.json install.macosDmg.appBundleName must be a simple .app name."},
    {"pkg on linux", Base::Pkg, R"({"platform": "linux"})",
     "release.json pkgInstaller artifacts require install.strategy pkgInstaller on macos."},
    {"pkg options missing", Base::Pkg, R"({"install": {"macosPkg": null}})",
     "release.json install.macosPkg is required for pkgInstaller."},
    {"pkg launch mode", Base::Pkg, R"({"install": {"macosPkg": {"launchMode": "open"}}})",
     "release.json install.macosPkg.launchMode must be privilegedInstallerTool."},
    {"pkg ids empty", Base::Pkg, R"({"install": {"macosPkg": {"expectedPackageIds": []}}})",
     "release.json install.macosPkg.expectedPackageIds must not be empty."},
    {"pkg ids not list", Base::Pkg, R"({"install": {"macosPkg": {"expectedPackageIds": "com.t"}}})",
     "release.json install.macosPkg.expectedPackageIds must be a list."},
    {"pkg ids not strings", Base::Pkg, R"({"install": {"macosPkg": {"expectedPackageIds": [1]}}})",
     "release.json install.macosPkg.expectedPackageIds must contain only strings."},
    {"pkg strategy for zip", Base::Zip, R"({"install": {"strategy": "pkgInstaller"}})",
     "release.json pkgInstaller strategy is only supported for pkgInstaller artifacts."},
    {"inno strategy for zip", Base::Zip, R"({"install": {"strategy": "innoInstaller"}})",
     "release.json innoInstaller is only supported for windows installer artifacts."},
    {"inno on macos", Base::Inno, R"({"platform": "macos"})",
     "release.json innoInstaller is only supported for windows installer artifacts."},
    {"inno options missing", Base::Inno, R"({"install": {"inno": null}})",
     "release.json install.inno is required for innoInstaller."},
    {"inno unknown arg", Base::Inno, R"({"install": {"inno": {"silentArgs": ["/VERYSILENT", "/NORESTART", "/DIR=x"]}}})",
     "release.json install.inno.silentArgs must contain only unique, fixed safe arguments."},
    {"inno arg case", Base::Inno, R"({"install": {"inno": {"silentArgs": ["/verysilent", "/NORESTART"]}}})",
     "release.json install.inno.silentArgs must contain only unique, fixed safe arguments."},
    {"inno duplicate arg", Base::Inno,
     R"({"install": {"inno": {"silentArgs": ["/VERYSILENT", "/NORESTART", "/NORESTART"]}}})",
     "release.json install.inno.silentArgs must contain only unique, fixed safe arguments."},
    {"inno two silent modes", Base::Inno, R"({"install": {"inno": {"silentArgs": ["/SILENT", "/VERYSILENT", "/NORESTART"]}}})",
     "release.json install.inno.silentArgs must include exactly one silent mode and /NORESTART."},
    {"inno no restart flag", Base::Inno, R"({"install": {"inno": {"silentArgs": ["/SILENT"]}}})",
     "release.json install.inno.silentArgs must include exactly one silent mode and /NORESTART."},
    {"inno args not strings", Base::Inno, R"({"install": {"inno": {"silentArgs": [true]}}})",
     "release.json install.inno.silentArgs must contain only strings."},
    {"inno own directory", Base::Inno, R"({"install": {"inno": {"inheritInstallDirectory": false}}})",
     "release.json install.inno requires inherited install directory."},
    {"inno exe drive letter", Base::Inno, R"({"install": {"inno": {"installedExecutableRelativePath": "C:\\Tamvo.exe"}}})",
     "release.json install.inno.installedExecutableRelativePath must be a safe relative Windows executable path."},
    {"inno exe parent segment", Base::Inno, R"({"install": {"inno": {"installedExecutableRelativePath": "a\\..\\Tamvo.exe"}}})",
     "release.json install.inno.installedExecutableRelativePath must be a safe relative Windows executable path."},
    {"inno exe trailing dot", Base::Inno, R"({"install": {"inno": {"installedExecutableRelativePath": "Tamvo.exe."}}})",
     "release.json install.inno.installedExecutableRelativePath must be a safe relative Windows executable path."},
    {"inno exe absolute", Base::Inno, R"({"install": {"inno": {"installedExecutableRelativePath": "\\Tamvo.exe"}}})",
     "release.json install.inno.installedExecutableRelativePath must be a safe relative Windows executable path."},
    {"inno exe not exe", Base::Inno, R"({"install": {"inno": {"installedExecutableRelativePath": "Tamvo.bat"}}})",
     "release.json install.inno.installedExecutableRelativePath must be a safe relative Windows executable path."},
    {"inno exe sha", Base::Inno, R"({"install": {"inno": {"installedExecutableSha256": ""}}})",
     "release.json install.inno.installedExecutableSha256 must be 64 lowercase hex characters."},
    {"inno log name slash", Base::Inno, R"({"install": {"inno": {"logFileName": "logs/x.log"}}})",
     "release.json install.inno.logFileName must be a simple file name."},
    {"inno log name dots", Base::Inno, R"({"install": {"inno": {"logFileName": ".."}}})",
     "release.json install.inno.logFileName must be a simple file name."},
    {"inno elevation", Base::Inno, R"({"install": {"inno": {"requiresElevation": "Always"}}})",
     "release.json install.inno requires protected elevation with requiresElevation=always."},
    {"authenticode no thumbprints", Base::Inno, R"({"install": {"inno": {"authenticode": {"sha256Thumbprints": null}}}})",
     "release.json install.inno.authenticode.sha256Thumbprints is required when Authenticode is required."},
    {"authenticode bad thumbprint", Base::Inno, R"({"install": {"inno": {"authenticode": {"sha256Thumbprints": ["zz"]}}}})",
     "release.json Authenticode SHA-256 thumbprints must be 64 hex characters."},
    {"authenticode duplicate by case", Base::Inno,
     R"({"install": {"inno": {"authenticode": {"sha256Thumbprints": ["ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789", "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"]}}}})",
     "release.json Authenticode SHA-256 thumbprints must be unique."},
    {"authenticode not required", Base::Inno, R"({"install": {"inno": {"authenticode": {"required": false}}}})",
     "release.json install.inno requires Authenticode verification."},
    {"authenticode absent", Base::Inno, R"({"install": {"inno": {"authenticode": null}}})",
     "release.json install.inno requires Authenticode verification."},
    {"generatedAt unparsable", Base::Zip, R"({"generatedAt": "yesterday"})", "Invalid date format: yesterday"},
};

Json baseOf(Base base) {
    switch (base) {
    case Base::Zip: return test::validZipDescriptor();
    case Base::Pkg: return validPkgDescriptor();
    case Base::Dmg: return validDmgDescriptor();
    case Base::Inno: return validInnoDescriptor();
    }
    return {};
}

class DescriptorRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(DescriptorRuleTest, FailsWithItsMessage) {
    const RuleCase& c = GetParam();
    Json document = baseOf(c.base);
    ASSERT_NO_THROW(ReleaseDescriptor::fromJson(document)) << "base must be valid";
    document.merge_patch(json::parse(c.patch));
    try {
        ReleaseDescriptor::fromJson(document);
        FAIL() << "parsed";
    } catch (const FormatException& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
    } catch (const std::exception& e) {
        FAIL() << "wrong error kind: " << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, DescriptorRuleTest, ::testing::ValuesIn(kDescriptorRules), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
});

TEST(ReleaseDescriptor, NullMinimumOSValueIsEmpty) {
    // A merge patch cannot carry a null member, so this rule is checked on its own.
    Json document = test::validZipDescriptor();
    document["minimumOS"] = {{"linux", "6.1"}, {"macos", nullptr}};
    try {
        ReleaseDescriptor::fromJson(document);
        FAIL() << "parsed";
    } catch (const FormatException& e) {
        EXPECT_EQ(e.message(), "release.json minimumOS entries must use non-empty strings.");
    }
}

TEST(ReleaseDescriptor, WrongJsonTypesAreTypeErrors) {
    const char* patches[] = {
        R"({"schemaVersion": "3"})", R"({"packageId": 1})",          R"({"buildNumber": 1.5})",
        R"({"artifact": []})",       R"({"artifact": {"length": "1"}})", R"({"install": {"macosDmg": 1}})",
        R"({"signature": "s"})",     R"({"generatedAt": 0})",        R"({"minimumOS": {"linux": [1]}})",
    };
    for (const char* patch : patches) {
        Json document = test::validZipDescriptor();
        document.merge_patch(json::parse(patch));
        EXPECT_THROW(ReleaseDescriptor::fromJson(document), JsonTypeError) << patch;
    }
}

TEST(ReleaseDescriptor, AcceptedEdgeValues) {
    Json pkg = validPkgDescriptor();
    pkg["buildNumber"] = 0;  // zero is a build number
    const ReleaseDescriptor p = ReleaseDescriptor::fromJson(pkg);
    EXPECT_EQ(p.install().macosPkg->launchMode(), "privilegedInstallerTool");
    EXPECT_EQ(p.toJson()["install"]["macosPkg"]["launchMode"], "installerApp");
    EXPECT_EQ(p.toJson()["install"]["macosPkg"]["relaunchAfterInstall"], false);

    const ReleaseDescriptor dmg = ReleaseDescriptor::fromJson(validDmgDescriptor());
    EXPECT_EQ(dmg.toJson()["install"]["macosDmg"]["verifyPrimarySignature"], true);

    const ReleaseDescriptor inno = ReleaseDescriptor::fromJson(validInnoDescriptor());
    EXPECT_EQ(inno.install().inno->logFileName, "mirevo_inno_install.log");
    EXPECT_EQ(inno.install().inno->installedExecutableRelativePath, "Tamvo\\Tamvo.EXE");

    Json withOs = test::validZipDescriptor();
    withOs["minimumOS"] = json::parse(R"({"macos": 13, " linux ": "5.0", "linux": " 6.1 "})");
    const ReleaseDescriptor os = ReleaseDescriptor::fromJson(withOs);
    EXPECT_EQ(os.minimumOSForPlatform("macos"), QString("13"));
    EXPECT_EQ(os.minimumOSForPlatform("linux"), QString("6.1"));  // the later member replaces the earlier
    EXPECT_EQ(os.minimumOS().size(), 2u);
}

TEST(ReleaseDescriptor, SerialisesInDocumentedOrderWithDefaults) {
    const ReleaseDescriptor d = ReleaseDescriptor::fromJson(json::parse(test::publishedDescriptorText()));
    const Json out = d.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : out.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "packageId", "appName", "version", "buildNumber",
                                              "platform", "channel", "artifact", "install", "signature",
                                              "minimumUpdaterVersion", "minimumOS", "deltaArtifacts",
                                              "generatedAt"}));
    EXPECT_EQ(out["generatedAt"], "2026-03-01T12:30:45.123456Z");
    EXPECT_EQ(out["packageId"], "com.tamvolabs.tamvo");
    EXPECT_EQ(out["install"].dump(), R"({"strategy":"wholeBundleReplace"})");

    Json bare = test::validZipDescriptor();
    bare.erase("buildNumber");
    const Json minimal = ReleaseDescriptor::fromJson(bare).toJson();
    EXPECT_FALSE(minimal.contains("buildNumber"));
    EXPECT_FALSE(minimal.contains("minimumOS"));
    EXPECT_FALSE(minimal.contains("deltaArtifacts"));
    EXPECT_FALSE(minimal.contains("signature"));
    EXPECT_EQ(minimal["minimumUpdaterVersion"], "");
    EXPECT_EQ(minimal["generatedAt"], "1970-01-01T00:00:00.000Z");
}

}  // namespace
}  // namespace tamvo::update

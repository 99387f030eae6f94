#include "core/release_descriptor.h"

#include "core/canonical_json.h"
#include "core/release_index.h"
#include "core/update_errors.h"

#include <QSet>

#include <algorithm>

namespace tamvo::update {

namespace {

using json::toStd;

[[noreturn]] void fail(const QString& message) { throw FormatException(message); }
[[noreturn]] void fail(const char* message) { throw FormatException(QString::fromUtf8(message)); }

QString text(const Json& object, const char* key, const QString& fallback = {}) {
    return json::optString(object, key).value_or(fallback);
}

// An empty object stands in for an absent or null nested object.
const Json& objectOrEmpty(const Json& object, const char* key) {
    static const Json empty = Json::object();
    const Json* value = json::optObject(object, key);
    return value ? *value : empty;
}

std::vector<QString> parseStringList(const Json& object, const char* key, const QString& fieldPath) {
    std::vector<QString> out;
    const Json* value = json::member(object, key);
    if (!value) return out;
    if (!value->is_array()) fail(QStringLiteral("release.json ") + fieldPath + QStringLiteral(" must be a list."));
    for (const Json& element : *value) {
        if (!element.is_string()) {
            fail(QStringLiteral("release.json ") + fieldPath + QStringLiteral(" must contain only strings."));
        }
        out.push_back(json::toQString(element.get_ref<const std::string&>()));
    }
    return out;
}

Json stringList(const std::vector<QString>& values) {
    Json out = Json::array();
    for (const QString& value : values) out.push_back(toStd(value));
    return out;
}

QString scalarText(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return json::toQString(value.get_ref<const std::string&>());
    if (value.is_boolean() || value.is_number()) return json::toQString(value.dump());
    json::throwTypeError(QStringLiteral("minimumOS"), QStringLiteral("string"), value);
}

ReleaseDescriptor::MinimumOS parseMinimumOS(const Json& object) {
    ReleaseDescriptor::MinimumOS out;
    const Json* value = json::member(object, "minimumOS");
    if (!value) return out;
    if (!value->is_object()) fail("release.json minimumOS must be an object.");
    for (const auto& [rawKey, rawValue] : value->items()) {
        const QString key = json::toQString(rawKey).trimmed();
        const QString version = scalarText(rawValue).trimmed();
        if (key.isEmpty() || version.isEmpty()) fail("release.json minimumOS entries must use non-empty strings.");
        const auto existing =
            std::find_if(out.begin(), out.end(), [&](const auto& entry) { return entry.first == key; });
        if (existing != out.end()) {
            existing->second = version;
        } else {
            out.emplace_back(key, version);
        }
    }
    return out;
}

std::vector<ReleaseDeltaArtifact> parseDeltaArtifacts(const Json& object) {
    std::vector<ReleaseDeltaArtifact> out;
    const Json* value = json::member(object, "deltaArtifacts");
    if (!value) return out;
    if (!value->is_array()) fail("release.json deltaArtifacts must be a list.");
    for (const Json& element : *value) {
        if (!element.is_object()) fail("release.json deltaArtifacts entries must be objects.");
        out.push_back(ReleaseDeltaArtifact::fromJson(element));
    }
    return out;
}

bool isHex64(const QString& value, bool allowUpper) {
    if (value.size() != 64) return false;
    return std::all_of(value.begin(), value.end(), [&](QChar c) {
        const char16_t u = c.unicode();
        return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (allowUpper && u >= 'A' && u <= 'F');
    });
}

bool containsAnyOf(const QString& value, const QString& forbidden) {
    return std::any_of(value.begin(), value.end(), [&](QChar c) { return forbidden.contains(c); });
}

bool isSafeWindowsRelativeExe(const QString& raw) {
    const QString path = QString(raw).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.trimmed().isEmpty() || path.startsWith(QLatin1Char('/'))) return false;
    if (path.size() >= 2 && path[0].isLetter() && path[0].unicode() < 128 && path[1] == QLatin1Char(':')) return false;
    for (const QString& segment : path.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..") ||
            segment.endsWith(QLatin1Char('.')) || segment.endsWith(QLatin1Char(' ')) ||
            containsAnyOf(segment, QStringLiteral(":*?\"<>|"))) {
            return false;
        }
    }
    return path.toLower().endsWith(QLatin1String(".exe"));
}

bool isSimpleFileName(const QString& name) {
    return !name.trimmed().isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !containsAnyOf(name, QStringLiteral("\\/:*?\"<>|")) && !name.endsWith(QLatin1Char('.')) &&
           !name.endsWith(QLatin1Char(' '));
}

}  // namespace

// --- artifacts -------------------------------------------------------------------------------

ReleaseArtifact ReleaseArtifact::fromJson(const Json& json) {
    ReleaseArtifact artifact;
    artifact.kind = text(json, "kind");
    artifact.url = ReleaseUrl::parse(text(json, "url"));
    artifact.sha256 = text(json, "sha256");
    artifact.length = json::optInt(json, "length").value_or(-1);
    return artifact;
}

Json ReleaseArtifact::toJson() const {
    Json out = Json::object();
    out["kind"] = toStd(kind);
    out["url"] = toStd(url.text());
    out["sha256"] = toStd(sha256);
    out["length"] = length;
    return out;
}

void ReleaseArtifact::validate() const {
    static const QStringList kinds{QStringLiteral("zip"), QStringLiteral("dmg"), QStringLiteral("pkgInstaller"),
                                   QStringLiteral("innoInstaller")};
    if (!kinds.contains(kind)) fail(QStringLiteral("Unsupported release artifact kind: ") + kind);
    if (!url.isAbsolute()) fail("release.json artifact.url must be absolute.");
    if (!isHex64(sha256, false)) fail("release.json artifact.sha256 must be 64 lowercase hex characters.");
    if (length < 0) fail("release.json artifact.length is required.");
}

ReleaseDeltaArtifact ReleaseDeltaArtifact::fromJson(const Json& json) {
    ReleaseDeltaArtifact delta;
    delta.fromVersion = text(json, "fromVersion");
    delta.kind = text(json, "kind");
    delta.url = ReleaseUrl::parse(text(json, "url"));
    delta.sha256 = text(json, "sha256");
    delta.length = json::optInt(json, "length").value_or(-1);
    return delta;
}

Json ReleaseDeltaArtifact::toJson() const {
    Json out = Json::object();
    out["fromVersion"] = toStd(fromVersion);
    out["kind"] = toStd(kind);
    out["url"] = toStd(url.text());
    out["sha256"] = toStd(sha256);
    out["length"] = length;
    return out;
}

void ReleaseDeltaArtifact::validate() const {
    if (fromVersion.trimmed().isEmpty()) fail("release.json deltaArtifacts.fromVersion is required.");
    if (kind != QLatin1String("bsdiff")) fail(QStringLiteral("Unsupported release delta artifact kind: ") + kind);
    if (!url.isAbsolute()) fail("release.json deltaArtifacts.url must be absolute.");
    if (!isHex64(sha256, false)) fail("release.json deltaArtifacts.sha256 must be 64 lowercase hex characters.");
    if (length < 0) fail("release.json deltaArtifacts.length is required.");
}

// --- install options -------------------------------------------------------------------------

ReleaseMacOSDmgInstall ReleaseMacOSDmgInstall::fromJson(const Json& json) {
    ReleaseMacOSDmgInstall dmg;
    dmg.appBundleName = text(json, "appBundleName");
    dmg.verifyPrimarySignature = json::optBool(json, "verifyPrimarySignature").value_or(true);
    return dmg;
}

Json ReleaseMacOSDmgInstall::toJson() const {
    Json out = Json::object();
    out["appBundleName"] = toStd(appBundleName);
    out["verifyPrimarySignature"] = verifyPrimarySignature;
    return out;
}

void ReleaseMacOSDmgInstall::validate() const {
    if (!appBundleName.endsWith(QLatin1String(".app")) || appBundleName.contains(QLatin1Char('/'))) {
        fail("release.json install.macosDmg.appBundleName must be a simple .app name.");
    }
}

ReleaseMacOSPkgInstall ReleaseMacOSPkgInstall::fromJson(const Json& json) {
    ReleaseMacOSPkgInstall pkg;
    pkg.declaredLaunchMode = text(json, "launchMode", QStringLiteral("installerApp"));
    pkg.expectedPackageIds =
        parseStringList(json, "expectedPackageIds", QStringLiteral("install.macosPkg.expectedPackageIds"));
    pkg.relaunchAfterInstall = json::optBool(json, "relaunchAfterInstall").value_or(false);
    return pkg;
}

QString ReleaseMacOSPkgInstall::launchMode() const {
    if (declaredLaunchMode == QLatin1String("installerApp") ||
        declaredLaunchMode == QLatin1String("privilegedInstallerTool")) {
        return QStringLiteral("privilegedInstallerTool");
    }
    return declaredLaunchMode;
}

Json ReleaseMacOSPkgInstall::toJson() const {
    Json out = Json::object();
    out["launchMode"] = toStd(declaredLaunchMode);
    out["expectedPackageIds"] = stringList(expectedPackageIds);
    out["relaunchAfterInstall"] = relaunchAfterInstall;
    return out;
}

void ReleaseMacOSPkgInstall::validate() const {
    if (launchMode() != QLatin1String("privilegedInstallerTool")) {
        fail("release.json install.macosPkg.launchMode must be privilegedInstallerTool.");
    }
    if (expectedPackageIds.empty()) fail("release.json install.macosPkg.expectedPackageIds must not be empty.");
}

ReleaseAuthenticodePolicy ReleaseAuthenticodePolicy::fromJson(const Json& json) {
    ReleaseAuthenticodePolicy policy;
    policy.required = json::optBool(json, "required").value_or(false);
    policy.sha256Thumbprints =
        parseStringList(json, "sha256Thumbprints", QStringLiteral("install.inno.authenticode.sha256Thumbprints"));
    return policy;
}

Json ReleaseAuthenticodePolicy::toJson() const {
    Json out = Json::object();
    out["required"] = required;
    if (!sha256Thumbprints.empty()) out["sha256Thumbprints"] = stringList(sha256Thumbprints);
    return out;
}

void ReleaseAuthenticodePolicy::validate() const {
    if (required && sha256Thumbprints.empty()) {
        fail("release.json install.inno.authenticode.sha256Thumbprints is required when Authenticode is required.");
    }
    QSet<QString> seen;
    for (const QString& thumbprint : sha256Thumbprints) {
        if (!isHex64(thumbprint, true)) fail("release.json Authenticode SHA-256 thumbprints must be 64 hex characters.");
    }
    for (const QString& thumbprint : sha256Thumbprints) {
        const QString key = thumbprint.toLower();
        if (seen.contains(key)) fail("release.json Authenticode SHA-256 thumbprints must be unique.");
        seen.insert(key);
    }
}

ReleaseInnoInstall ReleaseInnoInstall::fromJson(const Json& json) {
    ReleaseInnoInstall inno;
    inno.silentArgs = parseStringList(json, "silentArgs", QStringLiteral("install.inno.silentArgs"));
    inno.inheritInstallDirectory = json::optBool(json, "inheritInstallDirectory").value_or(true);
    inno.installedExecutableRelativePath = text(json, "installedExecutableRelativePath");
    inno.installedExecutableSha256 = text(json, "installedExecutableSha256");
    inno.logFileName = text(json, "logFileName", QStringLiteral("mirevo_inno_install.log"));
    inno.relaunchAfterInstall = json::optBool(json, "relaunchAfterInstall").value_or(true);
    inno.requiresElevation = text(json, "requiresElevation");
    inno.authenticode = ReleaseAuthenticodePolicy::fromJson(objectOrEmpty(json, "authenticode"));
    return inno;
}

Json ReleaseInnoInstall::toJson() const {
    Json out = Json::object();
    out["silentArgs"] = stringList(silentArgs);
    out["inheritInstallDirectory"] = inheritInstallDirectory;
    out["installedExecutableRelativePath"] = toStd(installedExecutableRelativePath);
    out["installedExecutableSha256"] = toStd(installedExecutableSha256);
    out["logFileName"] = toStd(logFileName);
    out["relaunchAfterInstall"] = relaunchAfterInstall;
    out["requiresElevation"] = toStd(requiresElevation);
    out["authenticode"] = authenticode.toJson();
    return out;
}

void ReleaseInnoInstall::validate() const {
    static const QStringList allowed{QStringLiteral("/CLOSEAPPLICATIONS"), QStringLiteral("/FORCECLOSEAPPLICATIONS"),
                                     QStringLiteral("/NOCANCEL"),          QStringLiteral("/NORESTART"),
                                     QStringLiteral("/SILENT"),            QStringLiteral("/SP-"),
                                     QStringLiteral("/SUPPRESSMSGBOXES"),  QStringLiteral("/VERYSILENT")};
    QSet<QString> seen;
    for (const QString& arg : silentArgs) {
        if (!allowed.contains(arg) || seen.contains(arg)) {
            fail("release.json install.inno.silentArgs must contain only unique, fixed safe arguments.");
        }
        seen.insert(arg);
    }
    if (seen.contains(QStringLiteral("/VERYSILENT")) == seen.contains(QStringLiteral("/SILENT")) ||
        !seen.contains(QStringLiteral("/NORESTART"))) {
        fail("release.json install.inno.silentArgs must include exactly one silent mode and /NORESTART.");
    }
    if (!inheritInstallDirectory) fail("release.json install.inno requires inherited install directory.");
    if (!isSafeWindowsRelativeExe(installedExecutableRelativePath)) {
        fail("release.json install.inno.installedExecutableRelativePath must be a safe relative Windows executable "
             "path.");
    }
    if (!isHex64(installedExecutableSha256, false)) {
        fail("release.json install.inno.installedExecutableSha256 must be 64 lowercase hex characters.");
    }
    if (!isSimpleFileName(logFileName)) fail("release.json install.inno.logFileName must be a simple file name.");
    if (requiresElevation != QLatin1String("always")) {
        fail("release.json install.inno requires protected elevation with requiresElevation=always.");
    }
    authenticode.validate();
    if (!authenticode.required) fail("release.json install.inno requires Authenticode verification.");
}

ReleaseInstall ReleaseInstall::fromJson(const Json& json) {
    ReleaseInstall install;
    install.strategy = text(json, "strategy").trimmed();
    if (const Json* inno = json::optObject(json, "inno")) install.inno = ReleaseInnoInstall::fromJson(*inno);
    if (const Json* dmg = json::optObject(json, "macosDmg")) install.macosDmg = ReleaseMacOSDmgInstall::fromJson(*dmg);
    if (const Json* pkg = json::optObject(json, "macosPkg")) install.macosPkg = ReleaseMacOSPkgInstall::fromJson(*pkg);
    return install;
}

Json ReleaseInstall::toJson() const {
    Json out = Json::object();
    out["strategy"] = toStd(strategy);
    if (inno) out["inno"] = inno->toJson();
    if (macosDmg) out["macosDmg"] = macosDmg->toJson();
    if (macosPkg) out["macosPkg"] = macosPkg->toJson();
    return out;
}

void ReleaseInstall::validate(const QString& kind, const QString& platform) const {
    const bool macos = platform == QLatin1String("macos");
    if (strategy.isEmpty()) fail("release.json install.strategy is required.");
    if (kind == QLatin1String("innoInstaller") && strategy != QLatin1String("innoInstaller")) {
        fail("release.json innoInstaller artifacts require install.strategy innoInstaller.");
    }
    if (kind == QLatin1String("dmg")) {
        if (!macos || strategy != QLatin1String("wholeBundleReplace")) {
            fail("release.json dmg artifacts are only supported for macos wholeBundleReplace.");
        }
        if (!macosDmg) fail("release.json install.macosDmg is required for dmg artifacts.");
        macosDmg->validate();
    }
    if (kind == QLatin1String("pkgInstaller")) {
        if (!macos || strategy != QLatin1String("pkgInstaller")) {
            fail("release.json pkgInstaller artifacts require install.strategy pkgInstaller on macos.");
        }
        if (!macosPkg) fail("release.json install.macosPkg is required for pkgInstaller.");
        macosPkg->validate();
    }
    if (strategy == QLatin1String("pkgInstaller") && kind != QLatin1String("pkgInstaller")) {
        fail("release.json pkgInstaller strategy is only supported for pkgInstaller artifacts.");
    }
    if (strategy == QLatin1String("innoInstaller")) {
        if (platform != QLatin1String("windows") || kind != QLatin1String("innoInstaller")) {
            fail("release.json innoInstaller is only supported for windows installer artifacts.");
        }
        if (!inno) fail("release.json install.inno is required for innoInstaller.");
        inno->validate();
    }
}

// --- descriptor ------------------------------------------------------------------------------

ReleaseDescriptor ReleaseDescriptor::fromJson(const Json& json) {
    if (!json.is_object()) json::throwTypeError(QStringLiteral("release.json"), QStringLiteral("object"), json);
    ReleaseDescriptor d;
    d._schemaVersion = json::optInt(json, "schemaVersion").value_or(0);
    d._packageId = text(json, "packageId").trimmed();
    d._appName = text(json, "appName");
    d._version = text(json, "version").trimmed();
    d._buildNumber = json::optInt(json, "buildNumber");
    d._platform = text(json, "platform").trimmed();
    d._channel = text(json, "channel", QStringLiteral("stable")).trimmed();
    d._artifact = ReleaseArtifact::fromJson(objectOrEmpty(json, "artifact"));
    d._install = ReleaseInstall::fromJson(objectOrEmpty(json, "install"));
    d._minimumOS = parseMinimumOS(json);
    d._deltaArtifacts = parseDeltaArtifacts(json);
    if (const Json* signature = json::optObject(json, "signature")) d._signature = ReleaseSignature::fromJson(*signature);
    d._minimumUpdaterVersion = text(json, "minimumUpdaterVersion");
    d._generatedAt = parseIsoDateTime(text(json, "generatedAt", QStringLiteral("1970-01-01T00:00:00Z")));
    d.validate();
    return d;
}

void ReleaseDescriptor::validate() const {
    if (_schemaVersion != 3) fail(QStringLiteral("Unsupported release descriptor schema version: %1").arg(_schemaVersion));
    if (_packageId.trimmed().isEmpty()) fail("release.json packageId is required.");
    if (_appName.trimmed().isEmpty()) fail("release.json appName is required.");
    if (_version.trimmed().isEmpty()) fail("release.json version is required.");
    if (_platform.trimmed().isEmpty()) fail("release.json platform is required.");
    if (_channel.trimmed().isEmpty()) fail("release.json channel is required.");
    if (_buildNumber && *_buildNumber < 0) fail("release.json buildNumber must be zero or greater when provided.");
    if (_artifact.kind == QLatin1String("pkgInstaller") && !_buildNumber) {
        fail("release.json buildNumber is required for pkgInstaller artifacts.");
    }
    _artifact.validate();
    for (const ReleaseDeltaArtifact& delta : _deltaArtifacts) delta.validate();
    _install.validate(_artifact.kind, _platform);
}

std::optional<QString> ReleaseDescriptor::minimumOSForPlatform(const QString& platform) const {
    for (const auto& [name, version] : _minimumOS) {
        if (name == platform) return version;
    }
    return std::nullopt;
}

ReleaseDescriptor ReleaseDescriptor::withSignature(std::optional<ReleaseSignature> signature) const {
    ReleaseDescriptor copy = *this;
    copy._signature = std::move(signature);
    return copy;
}

Json ReleaseDescriptor::toJson() const {
    Json out = Json::object();
    out["schemaVersion"] = _schemaVersion;
    out["packageId"] = toStd(_packageId);
    out["appName"] = toStd(_appName);
    out["version"] = toStd(_version);
    if (_buildNumber) out["buildNumber"] = *_buildNumber;
    out["platform"] = toStd(_platform);
    out["channel"] = toStd(_channel);
    out["artifact"] = _artifact.toJson();
    out["install"] = _install.toJson();
    if (_signature) out["signature"] = _signature->toJson();
    out["minimumUpdaterVersion"] = toStd(_minimumUpdaterVersion);
    if (!_minimumOS.empty()) {
        Json minimumOS = Json::object();
        for (const auto& [name, version] : _minimumOS) minimumOS[toStd(name)] = toStd(version);
        out["minimumOS"] = std::move(minimumOS);
    }
    if (!_deltaArtifacts.empty()) {
        Json deltas = Json::array();
        for (const ReleaseDeltaArtifact& delta : _deltaArtifacts) deltas.push_back(delta.toJson());
        out["deltaArtifacts"] = std::move(deltas);
    }
    out["generatedAt"] = toStd(formatIsoUtc(_generatedAt));
    return out;
}

Json ReleaseDescriptor::toCanonicalSignatureJson() const { return canonicalSignatureJsonOf(toJson(), _signature); }

QByteArray ReleaseDescriptor::canonicalSignatureBytes() const { return canonicalJsonBytes(toCanonicalSignatureJson()); }

}  // namespace tamvo::update

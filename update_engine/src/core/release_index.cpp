#include "core/release_index.h"

#include "core/canonical_json.h"
#include "core/update_errors.h"

namespace tamvo::update {

namespace {

using json::toStd;

[[noreturn]] void failIndex(const char* message) { throw FormatException(QString::fromUtf8(message)); }

std::optional<QString> nonBlankString(const Json& object, const char* key) {
    const Json* value = json::member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    const QString text = json::toQString(value->get_ref<const std::string&>());
    if (text.trimmed().isEmpty()) return std::nullopt;
    return text;
}

// Absent or null gives none, an object is parsed, anything else fails with `message`.
template <typename T>
std::optional<T> parseNested(const Json& object, const char* key, const char* message) {
    const Json* value = json::member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_object()) failIndex(message);
    return T::fromJson(*value);
}

QString releaseText(const Json& value) {
    if (value.is_string()) return json::toQString(value.get_ref<const std::string&>());
    if (value.is_boolean() || value.is_number()) return json::toQString(value.dump());
    json::throwTypeError(QStringLiteral("release"), QStringLiteral("string"), value);
}

}  // namespace

ReleaseSupportPolicy ReleaseSupportPolicy::fromJson(const Json& json) {
    const std::optional<QString> minimum = nonBlankString(json, "minimumSupportedVersion");
    if (!minimum) failIndex("supportPolicy.minimumSupportedVersion must be a non-empty string.");
    const std::optional<QString> enforcedAfter = nonBlankString(json, "enforcedAfter");
    if (!enforcedAfter) failIndex("supportPolicy.enforcedAfter must be a non-empty ISO-8601 string.");
    return ReleaseSupportPolicy{minimum->trimmed(), parseIsoDateTime(*enforcedAfter)};
}

Json ReleaseSupportPolicy::toJson() const {
    Json out = Json::object();
    out["minimumSupportedVersion"] = toStd(minimumSupportedVersion);
    out["enforcedAfter"] = toStd(formatIsoUtc(enforcedAfter));
    return out;
}

ReleaseRollout ReleaseRollout::fromJson(const Json& json) {
    const Json* percentage = json::member(json, "percentage");
    if (!percentage || !json::isInt64(*percentage) || percentage->get<int64_t>() < 0 ||
        percentage->get<int64_t>() > 100) {
        failIndex("Release rollout percentage must be an integer from 0 to 100.");
    }
    const std::optional<QString> salt = nonBlankString(json, "salt");
    if (!salt) failIndex("Release rollout salt must be a non-empty string.");
    return ReleaseRollout{int(percentage->get<int64_t>()), *salt};
}

Json ReleaseRollout::toJson() const {
    Json out = Json::object();
    out["percentage"] = percentage;
    out["salt"] = toStd(salt);
    return out;
}

ReleaseFreshInstall ReleaseFreshInstall::fromJson(const Json& json) {
    const std::optional<QString> url = nonBlankString(json, "downloadUrl");
    if (!url) failIndex("freshInstall.downloadUrl must be a non-empty string.");
    std::optional<QString> message;
    if (const Json* value = json::member(json, "message")) {
        if (!value->is_string()) failIndex("freshInstall.message must be a string when present.");
        message = json::toQString(value->get_ref<const std::string&>());
    }
    return ReleaseFreshInstall{ReleaseUrl::parse(*url), message};
}

Json ReleaseFreshInstall::toJson() const {
    Json out = Json::object();
    out["downloadUrl"] = toStd(downloadUrl.text());
    if (message) out["message"] = toStd(*message);
    return out;
}

ReleaseIndexItem ReleaseIndexItem::fromJson(const Json& json) {
    const Json* release = json::member(json, "release");
    if (!release) failIndex("Release index schema v3 items must include release.");

    ReleaseIndexItem item;
    item.version = json::optString(json, "version").value_or(QString()).trimmed();
    item.platform = json::optString(json, "platform").value_or(QString()).trimmed();
    item.channel = json::optString(json, "channel").value_or(QStringLiteral("stable")).trimmed();
    if (item.version.isEmpty() || item.platform.isEmpty() || item.channel.isEmpty()) {
        failIndex("Release index identity fields must be non-empty strings.");
    }
    item.buildNumber = json::optInt(json, "buildNumber");
    if (!item.buildNumber) item.buildNumber = json::optInt(json, "shortVersion");
    item.mandatory = json::optBool(json, "mandatory").value_or(false);
    item.release = ReleaseUrl::parse(releaseText(*release));
    item.freshInstall =
        parseNested<ReleaseFreshInstall>(json, "freshInstall", "Release index freshInstall must be an object.");
    item.rollout = parseNested<ReleaseRollout>(json, "rollout", "Release index rollout must be an object.");
    return item;
}

Json ReleaseIndexItem::toJson() const {
    Json out = Json::object();
    out["version"] = toStd(version);
    if (buildNumber) out["buildNumber"] = *buildNumber;
    out["platform"] = toStd(platform);
    out["channel"] = toStd(channel);
    out["mandatory"] = mandatory;
    if (freshInstall) out["freshInstall"] = freshInstall->toJson();
    out["release"] = toStd(release.text());
    if (rollout) out["rollout"] = rollout->toJson();
    return out;
}

ReleaseIndex ReleaseIndex::fromJson(const Json& json) {
    if (!json.is_object()) json::throwTypeError(QStringLiteral("app-archive.json"), QStringLiteral("object"), json);
    const Json* schema = json::member(json, "schemaVersion");
    if (schema && !schema->is_number_integer()) {
        json::throwTypeError(QStringLiteral("schemaVersion"), QStringLiteral("int"), *schema);
    }
    if (!schema || !json::isInt64(*schema) || schema->get<int64_t>() != kSchemaVersion) {
        failIndex("Release index must include schemaVersion 3.");
    }

    ReleaseIndex index;
    index._appName = json::optString(json, "appName").value_or(QString());
    index._supportPolicy =
        parseNested<ReleaseSupportPolicy>(json, "supportPolicy", "Release index supportPolicy must be an object.");
    if (json::member(json, "expiresAt")) {
        const std::optional<QString> expiresAt = nonBlankString(json, "expiresAt");
        if (!expiresAt) failIndex("Release index expiresAt must be a non-empty ISO-8601 string.");
        index._expiresAt = parseIsoDateTime(*expiresAt);
    }
    if (json::member(json, "generatedAt")) {
        const std::optional<QString> generatedAt = nonBlankString(json, "generatedAt");
        if (!generatedAt) failIndex("Release index generatedAt must be a non-empty ISO-8601 string.");
        index._generatedAt = parseIsoDateTime(*generatedAt);
    }
    if (const Json* signature = json::optObject(json, "signature")) {
        index._signature = ReleaseSignature::fromJson(*signature);
    }
    if (const Json* items = json::member(json, "items")) {
        if (!items->is_array()) json::throwTypeError(QStringLiteral("items"), QStringLiteral("list"), *items);
        index._items.reserve(items->size());
        for (const Json& element : *items) {
            if (!element.is_object()) json::throwTypeError(QStringLiteral("items[]"), QStringLiteral("object"), element);
            index._items.push_back(ReleaseIndexItem::fromJson(element));
        }
    }
    return index;
}

bool ReleaseIndex::hasExpired(UtcInstant now) const { return _expiresAt && now >= *_expiresAt; }

ReleaseIndex ReleaseIndex::withSignature(std::optional<ReleaseSignature> signature) const {
    ReleaseIndex copy = *this;
    copy._signature = std::move(signature);
    return copy;
}

Json ReleaseIndex::toJson() const {
    Json out = Json::object();
    out["schemaVersion"] = kSchemaVersion;
    out["appName"] = toStd(_appName);
    if (_supportPolicy) out["supportPolicy"] = _supportPolicy->toJson();
    if (_expiresAt) out["expiresAt"] = toStd(formatIsoUtc(*_expiresAt));
    if (_generatedAt) out["generatedAt"] = toStd(formatIsoUtc(*_generatedAt));
    Json items = Json::array();
    for (const ReleaseIndexItem& item : _items) items.push_back(item.toJson());
    out["items"] = std::move(items);
    if (_signature) out["signature"] = _signature->toJson();
    return out;
}

Json canonicalSignatureJsonOf(Json serialised, const std::optional<ReleaseSignature>& signature) {
    if (signature) serialised["signature"] = signature->copyWith(std::nullopt, std::nullopt, QString()).toJson();
    return sortJsonValue(serialised);
}

Json ReleaseIndex::toCanonicalSignatureJson() const { return canonicalSignatureJsonOf(toJson(), _signature); }

QByteArray ReleaseIndex::canonicalSignatureBytes() const { return canonicalJsonBytes(toCanonicalSignatureJson()); }

}  // namespace tamvo::update

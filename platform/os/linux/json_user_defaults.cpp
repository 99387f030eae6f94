#include "os/linux/json_user_defaults.h"

#include "clock/clock.h"
#include "os/standard_dirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace tamvo::os {

namespace {

Q_LOGGING_CATEGORY(lcDefaults, "tamvo.os.defaults")

using json = nlohmann::ordered_json;

constexpr int kFormat = 1;

// Plain JSON where the kind is unambiguous (bool, integer, float, string, array); every JSON
// object is a one-key tag: {"map": {...}}, {"bytes": "<base64>"}, {"double": "nan"|"inf"|"-inf"}.
json encode(const StoredValue& v) {
    switch (v.kind()) {
    case StoredValue::Kind::Bool: return *v.asBool();
    case StoredValue::Kind::Int: return static_cast<std::int64_t>(*v.asInt());
    case StoredValue::Kind::Double: {
        const double d = *v.asDouble();
        if (std::isnan(d)) return json{{"double", "nan"}};
        if (std::isinf(d)) return json{{"double", d > 0 ? "inf" : "-inf"}};
        return d;
    }
    case StoredValue::Kind::String: return v.asString()->toStdString();
    case StoredValue::Kind::Bytes: return json{{"bytes", v.asBytes()->toBase64().toStdString()}};
    case StoredValue::Kind::Array: {
        json out = json::array();
        for (const StoredValue& item : *v.asArray()) out.push_back(encode(item));
        return out;
    }
    case StoredValue::Kind::Map: {
        json inner = json::object();
        for (const auto& [k, item] : *v.asMap()) inner[k.toStdString()] = encode(item);
        return json{{"map", std::move(inner)}};
    }
    }
    return nullptr;
}

std::optional<StoredValue> decode(const json& j) {
    switch (j.type()) {
    case json::value_t::boolean: return StoredValue(j.get<bool>());
    case json::value_t::number_integer: return StoredValue(j.get<std::int64_t>());
    case json::value_t::number_unsigned: {
        const auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return std::nullopt;
        return StoredValue(static_cast<qint64>(u));
    }
    case json::value_t::number_float: return StoredValue(j.get<double>());
    case json::value_t::string: return StoredValue(QString::fromStdString(j.get<std::string>()));
    case json::value_t::array: {
        StoredValue::Array out;
        out.reserve(j.size());
        for (const json& item : j) {
            auto decoded = decode(item);
            if (!decoded) return std::nullopt;
            out.push_back(std::move(*decoded));
        }
        return StoredValue(std::move(out));
    }
    case json::value_t::object: {
        if (j.size() != 1) return std::nullopt;
        const auto first = j.begin();
        const std::string tag = first.key();
        const json& body = first.value();
        if (tag == "map" && body.is_object()) {
            StoredValue::Map out;
            for (const auto& [k, item] : body.items()) {
                auto decoded = decode(item);
                if (!decoded) return std::nullopt;
                out.emplace(QString::fromStdString(k), std::move(*decoded));
            }
            return StoredValue(std::move(out));
        }
        if (tag == "bytes" && body.is_string()) {
            const auto result = QByteArray::fromBase64Encoding(QByteArray::fromStdString(body.get<std::string>()),
                                                               QByteArray::AbortOnBase64DecodingErrors);
            if (!result) return std::nullopt;
            return StoredValue(*result);
        }
        if (tag == "double" && body.is_string()) {
            const std::string s = body.get<std::string>();
            if (s == "nan") return StoredValue(std::numeric_limits<double>::quiet_NaN());
            if (s == "inf") return StoredValue(std::numeric_limits<double>::infinity());
            if (s == "-inf") return StoredValue(-std::numeric_limits<double>::infinity());
        }
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

}  // namespace

JsonUserDefaults::JsonUserDefaults(QString filePath) : _path(std::move(filePath)) { load(); }

std::unique_ptr<JsonUserDefaults> JsonUserDefaults::openUserDefaults() {
    return std::make_unique<JsonUserDefaults>(StandardDirs::configDir() + QLatin1Char('/') + kUserDefaultsFile);
}

std::unique_ptr<JsonUserDefaults> JsonUserDefaults::openPreferences() {
    return std::make_unique<JsonUserDefaults>(StandardDirs::configDir() + QLatin1Char('/') + kPreferencesFile);
}

std::optional<StoredValue> JsonUserDefaults::value(const QString& key) const {
    const auto it = _values.find(key);
    if (it == _values.end()) return std::nullopt;
    return it->second;
}

bool JsonUserDefaults::writeIfChanged(bool changed) {
    if (!changed && _fileCurrent) return true;
    _fileCurrent = save();
    return _fileCurrent;
}

bool JsonUserDefaults::set(const QString& key, StoredValue value) {
    const auto it = _values.find(key);
    const bool changed = it == _values.end() || !(it->second == value);
    if (changed) _values.insert_or_assign(key, std::move(value));
    return writeIfChanged(changed);
}

bool JsonUserDefaults::setValues(const std::map<QString, StoredValue>& values) {
    bool changed = false;
    for (const auto& [key, value] : values) {
        const auto it = _values.find(key);
        if (it != _values.end() && it->second == value) continue;
        _values.insert_or_assign(key, value);
        changed = true;
    }
    return writeIfChanged(changed);
}

bool JsonUserDefaults::remove(const QString& key) { return writeIfChanged(_values.erase(key) != 0); }

QStringList JsonUserDefaults::keys() const {
    QStringList out;
    out.reserve(static_cast<qsizetype>(_values.size()));
    for (const auto& [k, v] : _values) out.append(k);
    return out;
}

QString JsonUserDefaults::setAside(bool move) const {
    const QString stamp = tamvo::clock().now().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = _path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = _path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    const bool ok = move ? QFile::rename(_path, target) : QFile::copy(_path, target);
    return ok ? target : QString();
}

void JsonUserDefaults::load() {
    QFile file(_path);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcDefaults) << "cannot read settings file" << _path << file.errorString();
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    const json doc = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("values") || !doc["values"].is_object()) {
        const QString aside = setAside(true);
        qCWarning(lcDefaults).noquote() << "settings file" << _path << "is unreadable; moved to"
                                        << (aside.isEmpty() ? QStringLiteral("<failed>") : aside)
                                        << "and starting empty";
        return;
    }

    QStringList rejected;
    for (const auto& [k, encoded] : doc["values"].items()) {
        auto decoded = decode(encoded);
        if (decoded) {
            _values.emplace(QString::fromStdString(k), std::move(*decoded));
        } else {
            rejected.append(QString::fromStdString(k));
        }
    }
    if (!rejected.isEmpty()) {
        // The next write drops these entries, so keep the original beside it first.
        const QString aside = setAside(false);
        qCWarning(lcDefaults).noquote() << "settings file" << _path << "has unreadable entries"
                                        << rejected.join(QStringLiteral(", ")) << "; copy kept at"
                                        << (aside.isEmpty() ? QStringLiteral("<failed>") : aside);
    }
}

bool JsonUserDefaults::save() const {
    json values = json::object();
    for (const auto& [k, v] : _values) values[k.toStdString()] = encode(v);
    const json doc = {{"format", kFormat}, {"values", std::move(values)}};
    const std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";

    // The file holds text the user wrote (macros, summary instructions): only its owner reads it,
    // in a folder only its owner enters, as with the log.
    const QString folder = QFileInfo(_path).absolutePath();
    if (!StandardDirs::ensureDir(folder)) return false;
    constexpr QFileDevice::Permissions kOwnerFolder =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
        QFileDevice::WriteUser | QFileDevice::ExeUser;
    if (QFile::permissions(folder) != kOwnerFolder && !QFile::setPermissions(folder, kOwnerFolder))
        qCWarning(lcDefaults) << "cannot make the settings folder private" << folder;
    QSaveFile file(_path);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit()) {
        qCWarning(lcDefaults) << "cannot write settings file" << _path << file.errorString();
        return false;
    }
    return true;
}

}  // namespace tamvo::os

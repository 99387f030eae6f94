#include "core/desktop_version.h"

#include "core/update_errors.h"

#include <QRegularExpression>

#include <algorithm>

namespace tamvo::update {

namespace {

bool isNumeric(const QString& identifier) {
    return !identifier.isEmpty() &&
           std::all_of(identifier.begin(), identifier.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

std::optional<uint64_t> parseNumber(const QString& digits) {
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok);
    if (!ok) return std::nullopt;
    return uint64_t(value);
}

// An integer in decimal with an optional sign; anything else (including overflow) is none.
std::optional<int64_t> parseInt(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!pattern.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return int64_t(value);
}

int compareIdentifiers(const QString& a, const QString& b) {
    const bool numA = isNumeric(a);
    const bool numB = isNumeric(b);
    if (numA && numB) {
        // Compare as numbers of any length: strip leading zeros, then length, then digits.
        QString x = a, y = b;
        while (x.size() > 1 && x.startsWith(QLatin1Char('0'))) x.remove(0, 1);
        while (y.size() > 1 && y.startsWith(QLatin1Char('0'))) y.remove(0, 1);
        if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
    }
    if (numA) return -1;
    if (numB) return 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

template <typename T>
int compareValues(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::parse(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        "\\A([0-9]+)\\.([0-9]+)\\.([0-9]+)(?:-([0-9A-Za-z-]+(?:\\.[0-9A-Za-z-]+)*))?"
        "(?:\\+([0-9A-Za-z-]+(?:\\.[0-9A-Za-z-]+)*))?\\z"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const auto major = parseNumber(m.captured(1));
    const auto minor = parseNumber(m.captured(2));
    const auto patch = parseNumber(m.captured(3));
    if (!major || !minor || !patch) return std::nullopt;
    SemanticVersion version{*major, *minor, *patch, {}, {}};
    if (m.hasCaptured(4)) {
        for (QString id : m.captured(4).split(QLatin1Char('.'))) {
            // Numeric identifiers lose their leading zeros like the core numbers do.
            if (isNumeric(id)) {
                while (id.size() > 1 && id.startsWith(QLatin1Char('0'))) id.remove(0, 1);
            }
            version.preRelease.append(id);
        }
    }
    if (m.hasCaptured(5)) version.build = m.captured(5).split(QLatin1Char('.'));
    return version;
}

QString SemanticVersion::normalized() const {
    QString out = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
    if (!preRelease.isEmpty()) out += QLatin1Char('-') + preRelease.join(QLatin1Char('.'));
    return out;
}

int compareSemanticVersions(const SemanticVersion& a, const SemanticVersion& b) {
    if (const int c = compareValues(a.major, b.major)) return c;
    if (const int c = compareValues(a.minor, b.minor)) return c;
    if (const int c = compareValues(a.patch, b.patch)) return c;
    if (a.preRelease.isEmpty() != b.preRelease.isEmpty()) return a.preRelease.isEmpty() ? 1 : -1;
    const qsizetype shared = std::min(a.preRelease.size(), b.preRelease.size());
    for (qsizetype i = 0; i < shared; ++i) {
        if (const int c = compareIdentifiers(a.preRelease[i], b.preRelease[i])) return c;
    }
    return compareValues(a.preRelease.size(), b.preRelease.size());
}

DesktopVersionInfo DesktopVersionInfo::fromParts(const std::optional<QString>& versionName,
                                                 const std::optional<QString>& buildNumber) {
    DesktopVersionInfo info;
    std::optional<SemanticVersion> parsed;
    const QString trimmed = versionName.value_or(QString()).trimmed();
    if (!trimmed.isEmpty()) {
        parsed = SemanticVersion::parse(trimmed);
        if (!parsed) throw FormatException(QStringLiteral("Could not parse \"%1\".").arg(trimmed));
    }

    const QString buildText = buildNumber.value_or(QString()).trimmed();
    if (!buildText.isEmpty()) info._buildNumber = parseInt(buildText);
    if (!info._buildNumber && parsed && !parsed->build.isEmpty()) info._buildNumber = parseInt(parsed->build.first());

    if (parsed) {
        info._versionName = trimmed;
        info._normalizedVersionName = parsed->normalized();
        info._semanticVersion = SemanticVersion::parse(*info._normalizedVersionName);
    }
    return info;
}

int compareDesktopVersions(const DesktopVersionInfo& a, const DesktopVersionInfo& b) {
    if (a.buildNumber() && b.buildNumber()) return compareValues(*a.buildNumber(), *b.buildNumber());
    if (!a.semanticVersion() || !b.semanticVersion()) return 0;
    return compareSemanticVersions(*a.semanticVersion(), *b.semanticVersion());
}

bool isInstalledVersion(const DesktopVersionInfo& running, const DesktopVersionInfo& target) {
    bool compared = false;
    if (target.normalizedVersionName()) {
        if (running.normalizedVersionName() != target.normalizedVersionName()) return false;
        compared = true;
    }
    if (target.buildNumber() && running.buildNumber()) {
        if (*running.buildNumber() != *target.buildNumber()) return false;
        compared = true;
    }
    return compared;
}

}  // namespace tamvo::update

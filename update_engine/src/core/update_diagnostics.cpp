#include "core/update_diagnostics.h"

#include "core/update_errors.h"

#include <clock/clock.h>

#include <QRegularExpression>

namespace tamvo::update {

namespace {

// The white space of the patterns as first written: ASCII and the Unicode spaces, so a
// no-break space next to a separator cannot hide a credential.
#define TAMVO_WS "[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]"
#define TAMVO_NOT_WS_VALUE "[^&\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF},;]"

const QRegularExpression& authorizationPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("\\b(authorization)" TAMVO_WS "*:" TAMVO_WS "*([^\\r\\n,;]+?)(?=" TAMVO_WS
                       "+[A-Za-z0-9_-]*(?:token|signature|password|secret|credentials?|key)[A-Za-z0-9_-]*" TAMVO_WS
                       "*[=:]|[\\r\\n,;]|$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    return pattern;
}

const QRegularExpression& assignmentPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("\\b([A-Za-z0-9_-]*(?:token|signature|password|secret|authorization|credentials?|key)"
                       "[A-Za-z0-9_-]*)" TAMVO_WS "*([=:])" TAMVO_WS "*(" TAMVO_NOT_WS_VALUE "+)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

#undef TAMVO_WS
#undef TAMVO_NOT_WS_VALUE

template <typename Replace>
QString replaceAll(const QString& text, const QRegularExpression& pattern, Replace replace) {
    QString out;
    qsizetype last = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += replace(m);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

UtcInstant nowInstant() { return toUtcInstant(tamvo::clock().now()); }

}  // namespace

QString updateDiagnosticLevelName(UpdateDiagnosticLevel level) {
    switch (level) {
    case UpdateDiagnosticLevel::info: return QStringLiteral("info");
    case UpdateDiagnosticLevel::warning: return QStringLiteral("warning");
    case UpdateDiagnosticLevel::error: return QStringLiteral("error");
    }
    return {};
}

QString updateDiagnosticStageName(UpdateDiagnosticStage stage) {
    switch (stage) {
    case UpdateDiagnosticStage::check: return QStringLiteral("check");
    case UpdateDiagnosticStage::policy: return QStringLiteral("policy");
    case UpdateDiagnosticStage::descriptor: return QStringLiteral("descriptor");
    case UpdateDiagnosticStage::download: return QStringLiteral("download");
    case UpdateDiagnosticStage::verify: return QStringLiteral("verify");
    case UpdateDiagnosticStage::stage: return QStringLiteral("stage");
    case UpdateDiagnosticStage::install: return QStringLiteral("install");
    case UpdateDiagnosticStage::cleanup: return QStringLiteral("cleanup");
    }
    return {};
}

QString redactUpdateDiagnosticText(const QString& text) {
    const QString redacted = replaceAll(text, authorizationPattern(), [](const QRegularExpressionMatch& m) {
        return m.captured(1) + QStringLiteral(": <redacted>");
    });
    return replaceAll(redacted, assignmentPattern(), [](const QRegularExpressionMatch& m) {
        const bool colon = m.captured(2) == QLatin1String(":");
        return m.captured(1) + (colon ? QStringLiteral(": ") : QStringLiteral("=")) + QStringLiteral("<redacted>");
    });
}

QString UpdateDiagnosticEntry::toRedactedLogLine() const {
    QString line = formatIsoUtc(timestamp) + QLatin1Char(' ') + updateDiagnosticLevelName(level) + QLatin1Char(' ') +
                   updateDiagnosticStageName(stage) + QStringLiteral(": ") + redactUpdateDiagnosticText(message);
    if (error) line += QStringLiteral(" Error: ") + redactUpdateDiagnosticText(errorText(error));
    return line;
}

UpdateDiagnosticsSink::~UpdateDiagnosticsSink() = default;

UpdateProblemReport::UpdateProblemReport(Fields fields) : _fields(std::move(fields)) {
    const auto excess = qsizetype(_fields.entries.size()) - kMaxEntries;
    if (excess > 0) {
        _fields.entries.erase(_fields.entries.begin(), _fields.entries.begin() + excess);
        _fields.omittedEntryCount += int(excess);
    }
}

QString UpdateProblemReport::toPlainText() const {
    const auto present = [](const std::optional<QString>& value) { return value && !value->isEmpty(); };
    QString out;
    const auto line = [&out](const QString& text) { out += text + QLatin1Char('\n'); };
    line(QStringLiteral("Update Problem Report"));
    line(QStringLiteral("Generated: ") + formatIsoUtc(_fields.generatedAt));
    // The version of the app that ran is the report's version; the update engine's own comes after.
    line(QStringLiteral("App version: ") +
         (present(_fields.appVersion) ? redactUpdateDiagnosticText(*_fields.appVersion) : QStringLiteral("unknown")));
    line(QStringLiteral("Updater version: ") + redactUpdateDiagnosticText(_fields.packageVersion));
    line(QStringLiteral("Platform: ") + redactUpdateDiagnosticText(_fields.platform));
    line(QStringLiteral("Channel: ") + redactUpdateDiagnosticText(_fields.channel));
    if (present(_fields.updateVersion)) {
        line(QStringLiteral("Update version: ") + redactUpdateDiagnosticText(*_fields.updateVersion));
    }
    if (present(_fields.stagingPath)) {
        line(QStringLiteral("Staging path: ") + redactUpdateDiagnosticText(*_fields.stagingPath));
    }
    if (_fields.failure) line(QStringLiteral("Failure: ") + redactUpdateDiagnosticText(errorText(_fields.failure)));
    line(QString());
    line(QStringLiteral("Diagnostics:"));
    if (_fields.omittedEntryCount > 0) {
        line(QStringLiteral("Entries omitted: %1 older entries").arg(_fields.omittedEntryCount));
    }
    for (const UpdateDiagnosticEntry& entry : _fields.entries) {
        line(QLatin1Char('[') + formatIsoUtc(entry.timestamp) + QStringLiteral("] ") +
             updateDiagnosticLevelName(entry.level).toUpper() + QLatin1Char(' ') +
             updateDiagnosticStageName(entry.stage) + QStringLiteral(": ") +
             redactUpdateDiagnosticText(entry.message));
        if (entry.error) line(QStringLiteral("  Error: ") + redactUpdateDiagnosticText(errorText(entry.error)));
    }
    qsizetype end = out.size();
    while (end > 0 && out.at(end - 1).isSpace()) --end;
    out.truncate(end);
    return out;
}

UpdateDiagnosticsRecorder::UpdateDiagnosticsRecorder(std::shared_ptr<UpdateDiagnosticsSink> sink, QString platform,
                                                     QString channel)
    : _sink(std::move(sink)), _platform(std::move(platform)), _channel(std::move(channel)) {}

void UpdateDiagnosticsRecorder::record(UpdateDiagnosticLevel level, const QString& message,
                                       UpdateDiagnosticStage stage, std::exception_ptr error) {
    if (int(_entries.size()) >= kMaxEntries) {
        _entries.erase(_entries.begin());
        ++_droppedEntries;
    }
    _entries.push_back(UpdateDiagnosticEntry{nowInstant(), stage, level, message, std::move(error)});
    if (!_sink) return;
    try {
        _sink->record(_entries.back());
    } catch (...) {
        // A failing log must never fail the update step that is being recorded.
    }
}

void UpdateDiagnosticsRecorder::clear() {
    _entries.clear();
    _droppedEntries = 0;
}

UpdateProblemReport UpdateDiagnosticsRecorder::buildReport(std::optional<QString> appVersion,
                                                           std::optional<QString> updateVersion,
                                                           std::exception_ptr failure,
                                                           std::optional<QString> stagingPath) const {
    UpdateProblemReport::Fields fields;
    fields.generatedAt = nowInstant();
    fields.platform = _platform;
    fields.channel = _channel;
    fields.entries = _entries;
    fields.omittedEntryCount = _droppedEntries;
    fields.appVersion = std::move(appVersion);
    fields.updateVersion = std::move(updateVersion);
    fields.stagingPath = std::move(stagingPath);
    fields.failure = std::move(failure);
    return UpdateProblemReport(std::move(fields));
}

}  // namespace tamvo::update

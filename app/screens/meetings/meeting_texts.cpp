#include "screens/meetings/meeting_texts.h"

#include "platform/meeting_speakers.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

namespace tamvo {

namespace meetingtext {

namespace {

QString underscoresAsBlanks(QString type) { return type.replace(QLatin1Char('_'), QLatin1Char(' ')); }

std::optional<QString> idField(const nlohmann::ordered_json& answer, const char* key, bool* present) {
    *present = false;
    if (!answer.is_object()) return std::nullopt;
    const auto found = answer.find(key);
    if (found == answer.end() || found->is_null()) return std::nullopt;
    *present = true;
    if (!found->is_string()) throw ExportAnswerError(std::string("the export answer's ") + key + " is not a text");
    return QString::fromStdString(found->get<std::string>());
}

}  // namespace

QString cardType(const QString& meetingType) {
    const QString key = meetingType.trimmed().toLower();
    if (key == QLatin1String("standup")) return QStringLiteral("Standup");
    if (key == QLatin1String("brainstorming") || key == QLatin1String("brainstorm")) return QStringLiteral("Brainstorming");
    if (key.isEmpty()) return QStringLiteral("General");
    return underscoresAsBlanks(meetingType);
}

QString detailType(const QString& meetingType) {
    const QString key = meetingType.trimmed().toLower();
    if (key == QLatin1String("standup")) return QStringLiteral("Standup");
    if (key == QLatin1String("client_call")) return QStringLiteral("Client Call");
    if (key == QLatin1String("brainstorming") || key == QLatin1String("brainstorm")) return QStringLiteral("Brainstorming");
    if (meetingType.isEmpty()) return QStringLiteral("General");
    return underscoresAsBlanks(meetingType);
}

QString status(const QString& status) {
    const QString key = status.trimmed().toLower();
    if (key == QLatin1String("processing")) return QStringLiteral("Processing");
    if (key == QLatin1String("failed")) return QStringLiteral("Failed");
    return QStringLiteral("Completed");
}

std::optional<QString> language(const QString& summaryLanguage) {
    if (summaryLanguage.isEmpty() || summaryLanguage == QLatin1String("same_as_meeting")) return std::nullopt;
    if (summaryLanguage == QLatin1String("en")) return QStringLiteral("English");
    if (summaryLanguage == QLatin1String("ar")) return QStringLiteral("Arabic");
    return summaryLanguage;
}

std::optional<QString> noteId(const MeetingItem& meeting) {
    if (meeting.noteId) return meeting.noteId;
    return meeting.pageId;
}

bool matches(const MeetingItem& meeting, const QString& query) {
    if (query.isEmpty()) return true;
    const QString q = query.toLower();
    return meeting.title.toLower().contains(q) || meeting.summary.toLower().contains(q) ||
           meeting.meetingType.toLower().contains(q);
}

QString count(qsizetype n) { return QString::number(n) + (n == 1 ? QStringLiteral(" meeting") : QStringLiteral(" meetings")); }

std::optional<QString> exportedNoteId(const nlohmann::ordered_json& answer, const MeetingItem& meeting) {
    bool present = false;
    std::optional<QString> id = idField(answer, "noteId", &present);
    if (present) return id;
    id = idField(answer, "pageId", &present);
    if (present) return id;
    return noteId(meeting);
}

}  // namespace meetingtext

int meaningfulTranscriptLength(const QString& text) {
    if (text.isEmpty()) return 0;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool invisible = (u >= 0x200B && u <= 0x200F) || (u >= 0x202A && u <= 0x202E) || (u >= 0x2060 && u <= 0x2064) ||
                               (u >= 0x2066 && u <= 0x2069) || u == 0xFEFF || u == 0x00AD;
        if (invisible || c.isSpace()) continue;
        out.append(c);
    }
    return int(out.trimmed().size());
}

bool isDisplayableTranscriptText(const QString& text) { return meaningfulTranscriptLength(text) >= 2; }

std::vector<TranscriptBlock> buildTranscriptBlocks(const QHash<QString, QString>& speakerNames, TranscriptViewMode mode,
                                                   const std::vector<DiarizedSegment>& segments) {
    std::vector<TranscriptBlock> blocks;
    struct Pending {
        std::optional<QString> speaker;
        QString source;
        double start = 0;
        QStringList texts;
        int count = 0;
    } pending;
    static const QRegularExpression kSpaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const auto emitPending = [&] {
        if (pending.speaker && !pending.texts.isEmpty()) {
            QString text = pending.texts.join(QLatin1Char(' '));
            text.replace(kSpaces, QStringLiteral(" "));
            blocks.push_back({*pending.speaker, pending.source, pending.start, text.trimmed(), pending.count});
        }
        pending.texts.clear();
        pending.count = 0;
    };
    for (const DiarizedSegment& segment : segments) {
        if (!isDisplayableTranscriptText(segment.text)) continue;
        const QString name = meetingSpeakerDisplayName(segment, speakerNames);
        if (mode == TranscriptViewMode::detailed) {
            blocks.push_back({name, segment.source, segment.start, segment.text.trimmed(), 1});
            continue;
        }
        if (pending.speaker && *pending.speaker == name) {
            pending.texts << segment.text.trimmed();
            ++pending.count;
            continue;
        }
        emitPending();
        pending.speaker = name;
        pending.source = segment.source;
        pending.start = segment.start;
        pending.texts = {segment.text.trimmed()};
        pending.count = 1;
    }
    if (mode == TranscriptViewMode::compact) emitPending();
    return blocks;
}

QStringList transcriptParagraphs(const QString& transcript) {
    QStringList out;
    for (const QString& paragraph : transcript.split(QStringLiteral("\n\n"))) {
        const QString trimmed = paragraph.trimmed();
        if (isDisplayableTranscriptText(trimmed)) out << trimmed;
    }
    return out;
}

}  // namespace tamvo

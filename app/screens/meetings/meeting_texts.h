#pragma once

#include "api/models/meeting_models.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>
#include <stdexcept>
#include <vector>

namespace tamvo {

// The words the meetings screens show for a meeting's stored values.
namespace meetingtext {

// The card's type label: "Standup", "Brainstorming", "General" for an empty type, else the stored
// type with "_" read as a blank ("client call").
QString cardType(const QString& meetingType);
// The detail view's type label: as the card's, except "client_call" reads "Client Call".
QString detailType(const QString& meetingType);
// "Processing", "Failed", else "Completed".
QString status(const QString& status);
// The summary language pill, none for an empty one or "same_as_meeting".
std::optional<QString> language(const QString& summaryLanguage);
// The meeting's note id: the first of its two note-id fields that holds a text.
std::optional<QString> noteId(const MeetingItem& meeting);
// Whether the meeting passes the board's search: the query as typed, lower-cased, inside the
// lower-cased title, summary or stored type.
bool matches(const MeetingItem& meeting, const QString& query);
// The count pill: "1 meeting", else "N meetings".
QString count(qsizetype n);

// An export answer whose note id is not a text.
class ExportAnswerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// The note an export made: "noteId", else "pageId" (null counts as absent), else the meeting's own
// note id. Throws ExportAnswerError when the id consulted is not a text.
std::optional<QString> exportedNoteId(const nlohmann::ordered_json& answer, const MeetingItem& meeting);

}  // namespace meetingtext

// Whether a transcript text carries something to read: its length without invisible marks and
// white space, in UTF-16 code units.
int meaningfulTranscriptLength(const QString& text);
bool isDisplayableTranscriptText(const QString& text);

enum class TranscriptViewMode { detailed, compact };

// One speaker block of a transcript.
struct TranscriptBlock {
    QString speakerName;
    QString source;
    double start = 0;
    QString text;
    int segmentCount = 1;

    bool operator==(const TranscriptBlock&) const = default;
};

// The blocks of a diarized transcript: one per displayable segment, or in compact mode one per
// turn of consecutive segments with the same display name.
std::vector<TranscriptBlock> buildTranscriptBlocks(const QHash<QString, QString>& speakerNames, TranscriptViewMode mode,
                                                   const std::vector<DiarizedSegment>& segments);
// The paragraphs of a transcript without segments: split at blank lines, trimmed, displayable only.
QStringList transcriptParagraphs(const QString& transcript);

}  // namespace tamvo

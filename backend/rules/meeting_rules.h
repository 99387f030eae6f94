#pragma once

#include <QString>
#include <QStringList>

namespace tamvo::backend::rules {

// What a meeting's transcript is read in: its sentences, a run-on one (a recogniser writes no
// punctuation) cut into pieces of at most this many words.
inline constexpr int kMeetingPieceWords = 20;
// The summary's length in words, at most (a first piece longer than that is cut with "…").
inline constexpr int kMeetingSummaryWords = 40;
// An action item or decision: the words around its cue, at most this many.
inline constexpr int kMeetingItemWords = 14;

QStringList meetingPieces(const QString& transcript);
// The first pieces, within kMeetingSummaryWords words; empty for an empty transcript.
QString meetingSummary(const QString& transcript);
// The pieces that say someone will do something ("will", "need to", "follow up", …), each cut to
// the words around that cue.
QStringList meetingActionItems(const QString& transcript);
// The pieces that record a decision ("decided", "agreed", …), cut the same way.
QStringList meetingDecisions(const QString& transcript);
// The first three pieces.
QStringList meetingTakeaways(const QString& transcript);

}  // namespace tamvo::backend::rules

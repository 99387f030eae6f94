#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace tamvo::backend::rules {

// Collapses spacing, fixes space around punctuation, capitalises sentences and "I", and ends
// every paragraph with punctuation.
QString tidy(const QString& text);
// Drops spoken fillers ("um", "uh", "you know", …) before tidying.
QString dropFillers(const QString& text);
// Applies a rewrite action (refine, reply, bullets, formal, casual, shorten, expand, summarize);
// an instruction picks the nearest rule for custom macros. Throws HttpError(400) for an
// unknown action without an instruction.
QString rewrite(const QString& action, const QString& instruction, const QString& text);
// Respells every whole-word, case-insensitive occurrence of each term exactly as written.
QString applyDictionary(const QString& text, const QStringList& terms);
QStringList sentences(const QString& text);

}  // namespace tamvo::backend::rules

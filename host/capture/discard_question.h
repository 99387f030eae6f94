#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace tamvo {

// "2 min 5 s", "45 s".
QString discardLengthText(int64_t seconds);

// Asks `text`, in a small window titled `title` of its own above every other, whether something the
// user made may be thrown away. `answer` runs once: true for "Discard", false for the button labelled
// `keepLabel` or a window closed without a choice; the keyboard starts on that button. Never blocks.
void askToDiscard(const QString& title, const QString& text, const QString& keepLabel, std::function<void(bool discard)> answer);

// The question for a spoken assistant request of `seconds` that has not reached the server.
QString spokenRequestDiscardQuestionText(int64_t seconds);
void askToDiscardSpokenRequest(int64_t seconds, std::function<void(bool discard)> answer);

}  // namespace tamvo

#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace tamvo {

// The question's text for `seconds` of recording ("2 min 5 s", "45 s").
QString meetingDiscardQuestionText(int64_t seconds);

// Asks, in a small window of its own above every other, whether the meeting recorded so far
// may be thrown away. `answer` runs once: true for "Discard", false for "Keep recording" or a
// window closed without a choice. Never blocks.
void askToDiscardMeeting(int64_t seconds, std::function<void(bool discard)> answer);

// The question's text for a meeting of `seconds` that was recorded but has not reached the server.
QString keptMeetingDiscardQuestionText(int64_t seconds);
// The same question for such a meeting: "Discard", or "Keep" (sent once the server answers).
void askToDiscardKeptMeeting(int64_t seconds, std::function<void(bool discard)> answer);

}  // namespace tamvo

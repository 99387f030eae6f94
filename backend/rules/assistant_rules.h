#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace tamvo::backend::rules {

// What one command of an assistant turn asks for.
struct Intent {
    // Undo: take back what the session's last turn made ("cancel that", "undo", "never mind").
    enum class Kind { Reminder, Task, Note, Event, Memory, Undo, Unknown };
    Kind kind = Kind::Unknown;
    QString title;
    QString body;
    std::optional<QDateTime> when;
    std::optional<QDateTime> endsAt;
    // A command that needs a time and has none (a reminder or an event) asks for one instead.
    QString missing;
};

// A time phrase read out of a command, and the command with the phrase removed.
struct TimePhrase {
    std::optional<QDateTime> when;
    // Only a day was named ("tomorrow", "on friday"), no clock time.
    bool dayOnly = false;
    QString rest;
};

// Reads "in 10 minutes", "at 5pm", "at 17:30", "tomorrow at 9", "today", "tonight", "on friday",
// "at noon" relative to `now` in `zone`. A clock time that already passed today means tomorrow.
TimePhrase readTime(const QString& text, const QDateTime& now, const QTimeZone& zone);

// Splits a turn into commands (lines, ";" and "and then") and reads each:
// "remind me to … at/in …" → reminder, "add a task …" → task, "note …" → note,
// "schedule … at …" → event, "remember that …" → memory, a whole command such as "cancel that",
// "undo", "undo that", "never mind" or "delete that" → undo; anything else is Unknown.
std::vector<Intent> interpret(const QString& text, const QDateTime& now, const QTimeZone& zone);

}  // namespace tamvo::backend::rules

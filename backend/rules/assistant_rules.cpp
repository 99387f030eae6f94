#include "rules/assistant_rules.h"

#include <QRegularExpression>

namespace tamvo::backend::rules {
namespace {

using Re = QRegularExpression;
constexpr auto kCase = Re::CaseInsensitiveOption;

std::optional<int> numberWord(const QString& word) {
    static const QStringList words = {QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two"),
                                      QStringLiteral("three"), QStringLiteral("four"), QStringLiteral("five"),
                                      QStringLiteral("six"), QStringLiteral("seven"), QStringLiteral("eight"),
                                      QStringLiteral("nine"), QStringLiteral("ten"), QStringLiteral("eleven"),
                                      QStringLiteral("twelve")};
    const QString w = word.toLower().simplified();
    bool ok = false;
    const int n = w.toInt(&ok);
    if (ok) return n;
    if (w == QStringLiteral("a") || w == QStringLiteral("an")) return 1;
    if (w == QStringLiteral("a couple of") || w == QStringLiteral("couple of")) return 2;
    if (w == QStringLiteral("fifteen")) return 15;
    if (w == QStringLiteral("twenty")) return 20;
    if (w == QStringLiteral("thirty")) return 30;
    if (w == QStringLiteral("forty five")) return 45;
    const qsizetype i = words.indexOf(w);
    return i >= 0 ? std::optional<int>(int(i)) : std::nullopt;
}

QString squeeze(QString text) {
    text.replace(Re(QStringLiteral("\\s{2,}")), QStringLiteral(" "));
    text = text.trimmed();
    // Connectors left dangling once the time phrase is gone.
    static const Re trailing(QStringLiteral("(?:\\s+(?:at|on|in|by|for|due|from))+[\\s,.!?]*$"), kCase);
    static const Re leading(QStringLiteral("^(?:(?:to|that|about)\\b|:)\\s*"), kCase);
    text.remove(trailing);
    text.remove(leading);
    while (!text.isEmpty() && QStringLiteral(",.;:!? ").contains(text.back())) text.chop(1);
    return text.trimmed();
}

// "a team lunch" is the event "Team lunch": a title is a name, not a phrase.
QString withoutArticle(QString text) {
    static const Re article(QStringLiteral("^(?:a|an|the)\\s+(?=\\S)"), kCase);
    text.remove(article);
    return text;
}

QString capitalised(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

const QString kNumber = QStringLiteral("(\\d+|an?|(?:a\\s+)?couple\\s+of|one|two|three|four|five|six|seven|eight|nine|"
                                       "ten|eleven|twelve|fifteen|twenty|thirty|forty five)");

// The part of the day a phrase names, and the hour it stands for without a clock time.
enum class DayPart { none, morning, afternoon, evening, night };

DayPart dayPartOf(const QString& word) {
    const QString w = word.toLower();
    if (w == QStringLiteral("morning")) return DayPart::morning;
    if (w == QStringLiteral("afternoon")) return DayPart::afternoon;
    if (w == QStringLiteral("evening")) return DayPart::evening;
    if (w == QStringLiteral("night") || w == QStringLiteral("tonight")) return DayPart::night;
    return DayPart::none;
}

QTime dayPartTime(DayPart part) {
    switch (part) {
    case DayPart::morning: return QTime(9, 0);
    case DayPart::afternoon: return QTime(15, 0);
    case DayPart::evening: return QTime(19, 0);
    case DayPart::night: return QTime(20, 0);
    case DayPart::none: break;
    }
    return QTime(9, 0);
}

}  // namespace

TimePhrase readTime(const QString& text, const QDateTime& now, const QTimeZone& zone) {
    TimePhrase out;
    QString rest = text;
    const QDateTime local = now.toTimeZone(zone);

    static const Re halfHour(QStringLiteral("\\bin\\s+(?:half\\s+an|a\\s+half)\\s+hour\\b"), kCase);
    if (const auto m = halfHour.match(rest); m.hasMatch()) {
        rest.remove(m.capturedStart(), m.capturedLength());
        out.when = now.addSecs(30 * 60).toUTC();
        out.rest = squeeze(rest);
        return out;
    }
    static const Re relative(QStringLiteral("\\bin\\s+%1\\s+(minute|min|hour|hr|day|week)s?\\b").arg(kNumber), kCase);
    if (const auto m = relative.match(rest); m.hasMatch()) {
        const int n = numberWord(m.captured(1)).value_or(0);
        const QString unit = m.captured(2).toLower();
        QDateTime when = now;
        if (unit.startsWith(u'm')) when = now.addSecs(qint64(n) * 60);
        else if (unit.startsWith(u'h')) when = now.addSecs(qint64(n) * 3600);
        else if (unit == QStringLiteral("day")) when = now.addDays(n);
        else when = now.addDays(qint64(n) * 7);
        rest.remove(m.capturedStart(), m.capturedLength());
        out.when = when.toUTC();
        out.rest = squeeze(rest);
        return out;
    }

    std::optional<QDate> day;
    DayPart part = DayPart::none;
    // "tomorrow morning", "this evening", "in the afternoon", "at night", "tonight".
    static const Re dayPart(QStringLiteral("\\b(?:(this|tomorrow)\\s+|in\\s+the\\s+|at\\s+)?(morning|afternoon|evening|night)\\b"),
                            kCase);
    // A bare "morning" ("good morning") names no time.
    for (auto parts = dayPart.globalMatch(rest); parts.hasNext();) {
        const QRegularExpressionMatch m = parts.next();
        if (m.captured(1).isEmpty() && !m.captured(0).contains(u' ')) continue;
        part = dayPartOf(m.captured(2));
        if (m.captured(1).compare(QStringLiteral("tomorrow"), Qt::CaseInsensitive) == 0) day = local.date().addDays(1);
        else if (!m.captured(1).isEmpty()) day = local.date();
        rest.remove(m.capturedStart(), m.capturedLength());
        break;
    }
    static const Re dayWord(QStringLiteral("\\b(today|tonight|tomorrow)\\b"), kCase);
    static const Re weekday(
        QStringLiteral("\\b(?:(on|next|this)\\s+)?(monday|tuesday|wednesday|thursday|friday|saturday|sunday)\\b"), kCase);
    if (const auto m = dayWord.match(rest); m.hasMatch()) {
        const QString w = m.captured(1).toLower();
        day = local.date().addDays(w == QStringLiteral("tomorrow") ? 1 : 0);
        if (w == QStringLiteral("tonight")) part = DayPart::night;
        rest.remove(m.capturedStart(), m.capturedLength());
    } else if (const auto w = weekday.match(rest); w.hasMatch()) {
        static const QStringList names = {QStringLiteral("monday"), QStringLiteral("tuesday"), QStringLiteral("wednesday"),
                                          QStringLiteral("thursday"), QStringLiteral("friday"), QStringLiteral("saturday"),
                                          QStringLiteral("sunday")};
        const int target = int(names.indexOf(w.captured(2).toLower())) + 1;
        const int today = local.date().dayOfWeek();
        int ahead = (target - today + 7) % 7;
        if (ahead == 0) ahead = 7;
        // "next Friday" on a Tuesday is the Friday of next week; on a Saturday it is the coming one.
        if (w.captured(1).compare(QStringLiteral("next"), Qt::CaseInsensitive) == 0 && target > today) ahead += 7;
        day = local.date().addDays(ahead);
        rest.remove(w.capturedStart(), w.capturedLength());
    }

    std::optional<QTime> time;
    bool meridiemGiven = false;
    static const Re named(QStringLiteral("\\b(?:at\\s+)?(noon|midday|midnight)\\b"), kCase);
    // An hour in digits or in words ("at nine", "at five pm").
    static const QString hour = QStringLiteral("(\\d{1,2}|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve)");
    static const Re clock(QStringLiteral("\\b(?:at\\s+)?%1(?:[:.](\\d{2}))?\\s*(a\\.?m\\.?|p\\.?m\\.?)(?=\\s|$|[,.!?])").arg(hour),
                          kCase);
    static const Re bareClock(QStringLiteral("\\b(?:at|by)\\s+%1(?::(\\d{2}))?(?:\\s+o'?clock)?\\b").arg(hour), kCase);
    if (const auto m = named.match(rest); m.hasMatch()) {
        time = m.captured(1).toLower() == QStringLiteral("midnight") ? QTime(0, 0) : QTime(12, 0);
        meridiemGiven = true;
        rest.remove(m.capturedStart(), m.capturedLength());
    } else if (const auto c = clock.match(rest); c.hasMatch()) {
        int hour = numberWord(c.captured(1)).value_or(-1);
        const int minute = c.captured(2).isEmpty() ? 0 : c.captured(2).toInt();
        const bool pm = c.captured(3).startsWith(u'p', Qt::CaseInsensitive);
        if (hour >= 1 && hour <= 12 && minute < 60) {
            hour = (hour % 12) + (pm ? 12 : 0);
            time = QTime(hour, minute);
            meridiemGiven = true;
            rest.remove(c.capturedStart(), c.capturedLength());
        }
    } else if (const auto b = bareClock.match(rest); b.hasMatch()) {
        int hour = numberWord(b.captured(1)).value_or(-1);
        const int minute = b.captured(2).isEmpty() ? 0 : b.captured(2).toInt();
        if (hour >= 0 && hour < 24 && minute < 60) {
            meridiemGiven = hour == 0 || hour >= 12;
            // "at 7 in the evening", "tonight at 8": the part of the day says which 7.
            if (!meridiemGiven && part != DayPart::none) {
                if (part != DayPart::morning && hour < 12) hour += 12;
                meridiemGiven = true;
            }
            time = QTime(hour, minute);
            rest.remove(b.capturedStart(), b.capturedLength());
        }
    }

    if (!day && !time && part == DayPart::none) {
        out.rest = squeeze(text);
        return out;
    }
    if (!time) {
        out.dayOnly = part == DayPart::none;
        time = dayPartTime(part);
        meridiemGiven = true;
    }
    const QDate date = day.value_or(local.date());
    QDateTime when(date, *time, zone);
    if (!meridiemGiven && time->hour() >= 1 && time->hour() < 12) {
        // "at 5" means the next 5 o'clock, morning or afternoon.
        const QDateTime evening = when.addSecs(12 * 3600);
        if (when <= now && evening > now) when = evening;
    }
    if (!day && when <= now) when = when.addDays(1);
    out.when = when.toUTC();
    out.rest = squeeze(rest);
    return out;
}

std::vector<Intent> interpret(const QString& text, const QDateTime& now, const QTimeZone& zone) {
    static const Re splitter(QStringLiteral("\\n|;|\\s+and then\\s+|\\.\\s+(?=(?:remind|add|create|note|schedule|"
                                            "remember|take)\\b)"),
                             kCase);
    // Every connector word ends at a word boundary: the "to" of "tomorrow" is no connector.
    static const Re reminder(QStringLiteral("^(?:please\\s+)?(?:remind me|set (?:a|an) reminder|reminder)(?:\\s+(?:to|for|"
                                            "about|that)\\b)?\\s*[:,]?\\s*(.+)$"),
                             kCase);
    static const Re task(QStringLiteral("^(?:please\\s+)?(?:(?:add|create|make|new)\\s+(?:a\\s+|an\\s+)?(?:new\\s+)?"
                                        "(?:task|todo|to-do)|task|todo)(?:\\s+(?:to|called|named)\\b)?\\s*[:,]?\\s*(.+)$"),
                         kCase);
    // "add milk to my shopping list", "put the report on my list".
    static const Re listTask(QStringLiteral("^(?:please\\s+)?(?:add|put)\\s+(.+?)\\s+(?:to|on)\\s+(?:my|the)\\s+"
                                            "(?:[\\w-]+\\s+)?(?:list|tasks|to-?dos?)$"),
                             kCase);
    // "I need to …", "don't forget to …", "remember to …": something to do.
    static const Re needTo(QStringLiteral("^(?:please\\s+)?(?:i\\s+(?:need|have|must|should)\\s+to|i\\s+must|"
                                          "don'?t\\s+(?:let me\\s+)?forget\\s+to|remember\\s+to)\\s+(.+)$"),
                           kCase);
    static const Re note(QStringLiteral("^(?:please\\s+)?(?:(?:take|make|add|create|write)\\s+(?:a\\s+)?(?:new\\s+)?note|"
                                        "note(?:\\s+to self)?)(?:\\s+(?:that|about|saying)\\b)?\\s*[:,]?\\s*(.+)$"),
                         kCase);
    static const Re event(QStringLiteral("^(?:please\\s+)?(?:schedule|book|set\\s+up|(?:add|create)\\s+(?:an?\\s+)?"
                                         "(?:event(?:\\s+(?:called|named|for)\\b)?|(?=meeting\\b|call\\b)))\\s*[:,]?\\s*(.+)$"),
                          kCase);
    static const Re memory(QStringLiteral("^(?:please\\s+)?remember(?:\\s+that\\b)?\\s+(.+)$"), kCase);
    // The whole command takes back the last one, after a word or two of hesitation at most.
    static const Re undo(QStringLiteral("^(?:(?:oh|no|nope|actually|sorry|wait|ok|okay|please)[\\s,]+){0,2}"
                                        "(?:(?:cancel|undo|delete|remove|scratch)(?:\\s+(?:that|it|this|the\\s+last\\s+one))?"
                                        "|take\\s+(?:that|it)\\s+back|never\\s*mind(?:\\s+that)?|forget\\s+(?:it|that))"
                                        "(?:[\\s,]+please)?$"),
                         kCase);
    static const Re duration(QStringLiteral("\\bfor\\s+%1\\s+(minute|min|hour|hr)s?\\b").arg(kNumber), kCase);

    const auto makeTask = [&](const QString& phrase) {
        Intent intent;
        intent.kind = Intent::Kind::Task;
        const TimePhrase t = readTime(phrase, now, zone);
        intent.title = capitalised(withoutArticle(t.rest));
        if (t.when) {
            // A day without a time is due at local noon of that day.
            intent.when = t.dayOnly ? QDateTime(t.when->toTimeZone(zone).date(), QTime(12, 0), zone).toUTC() : *t.when;
        }
        return intent;
    };

    std::vector<Intent> intents;
    for (QString command : text.split(splitter, Qt::SkipEmptyParts)) {
        command = command.trimmed();
        while (!command.isEmpty() && QStringLiteral(".!?").contains(command.back())) command.chop(1);
        if (command.isEmpty()) continue;
        Intent intent;
        if (undo.match(command).hasMatch()) {
            intent.kind = Intent::Kind::Undo;
            intents.push_back(std::move(intent));
            continue;
        }
        if (const auto m = reminder.match(command); m.hasMatch()) {
            intent.kind = Intent::Kind::Reminder;
            const TimePhrase t = readTime(m.captured(1), now, zone);
            intent.title = capitalised(t.rest);
            intent.when = t.when;
            if (!t.when) intent.missing = QStringLiteral("When should I remind you? Say “at 5pm” or “in 10 minutes”.");
        } else if (const auto m = task.match(command); m.hasMatch()) {
            intent = makeTask(m.captured(1));
        } else if (const auto m = listTask.match(command); m.hasMatch()) {
            intent = makeTask(m.captured(1));
        } else if (const auto m = needTo.match(command); m.hasMatch()) {
            intent = makeTask(m.captured(1));
        } else if (const auto m = event.match(command); m.hasMatch()) {
            intent.kind = Intent::Kind::Event;
            QString rest = m.captured(1);
            std::optional<qint64> minutes;
            if (const auto d = duration.match(rest); d.hasMatch()) {
                const int n = numberWord(d.captured(1)).value_or(1);
                minutes = d.captured(2).startsWith(u'h', Qt::CaseInsensitive) ? qint64(n) * 60 : n;
                rest.remove(d.capturedStart(), d.capturedLength());
            }
            const TimePhrase t = readTime(rest, now, zone);
            intent.title = capitalised(withoutArticle(t.rest));
            intent.when = t.when;
            if (t.when) intent.endsAt = t.when->addSecs(minutes.value_or(60) * 60);
            else intent.missing = QStringLiteral("When should I schedule it? Say “tomorrow at 10am”.");
        } else if (const auto m = memory.match(command); m.hasMatch()) {
            intent.kind = Intent::Kind::Memory;
            intent.title = capitalised(squeeze(m.captured(1)));
        } else if (const auto m = note.match(command); m.hasMatch()) {
            intent.kind = Intent::Kind::Note;
            const QString body = capitalised(m.captured(1).trimmed());
            QString title = body.section(Re(QStringLiteral("[.!?\\n]")), 0, 0).trimmed();
            if (title.size() > 60) title = title.left(60).section(u' ', 0, -2) + QStringLiteral("…");
            intent.title = title;
            intent.body = body;
        } else {
            intent.title = command;
        }
        if (intent.kind != Intent::Kind::Unknown && intent.title.isEmpty()) {
            intent.missing = QStringLiteral("What should it say?");
        }
        intents.push_back(std::move(intent));
    }
    return intents;
}

}  // namespace tamvo::backend::rules

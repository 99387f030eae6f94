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
    const QString w = word.toLower();
    bool ok = false;
    const int n = w.toInt(&ok);
    if (ok) return n;
    if (w == QStringLiteral("a") || w == QStringLiteral("an")) return 1;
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
    static const Re leading(QStringLiteral("^(?:to|that|about|:)\\s+"), kCase);
    text.remove(trailing);
    text.remove(leading);
    while (!text.isEmpty() && QStringLiteral(",.;:!? ").contains(text.back())) text.chop(1);
    return text.trimmed();
}

QString capitalised(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

const QString kNumber = QStringLiteral("(\\d+|an?|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|"
                                       "fifteen|twenty|thirty|forty five)");

}  // namespace

TimePhrase readTime(const QString& text, const QDateTime& now, const QTimeZone& zone) {
    TimePhrase out;
    QString rest = text;
    const QDateTime local = now.toTimeZone(zone);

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
    static const Re dayWord(QStringLiteral("\\b(today|tonight|tomorrow)\\b"), kCase);
    static const Re weekday(
        QStringLiteral("\\b(?:on\\s+|next\\s+)?(monday|tuesday|wednesday|thursday|friday|saturday|sunday)\\b"), kCase);
    bool tonight = false;
    if (const auto m = dayWord.match(rest); m.hasMatch()) {
        const QString w = m.captured(1).toLower();
        day = local.date().addDays(w == QStringLiteral("tomorrow") ? 1 : 0);
        tonight = w == QStringLiteral("tonight");
        rest.remove(m.capturedStart(), m.capturedLength());
    } else if (const auto w = weekday.match(rest); w.hasMatch()) {
        static const QStringList names = {QStringLiteral("monday"), QStringLiteral("tuesday"), QStringLiteral("wednesday"),
                                          QStringLiteral("thursday"), QStringLiteral("friday"), QStringLiteral("saturday"),
                                          QStringLiteral("sunday")};
        const int target = int(names.indexOf(w.captured(1).toLower())) + 1;
        int ahead = (target - local.date().dayOfWeek() + 7) % 7;
        if (ahead == 0) ahead = 7;
        day = local.date().addDays(ahead);
        rest.remove(w.capturedStart(), w.capturedLength());
    }

    std::optional<QTime> time;
    bool meridiemGiven = false;
    static const Re named(QStringLiteral("\\bat\\s+(noon|midnight)\\b"), kCase);
    static const Re clock(QStringLiteral("\\b(?:at\\s+)?(\\d{1,2})(?::(\\d{2}))?\\s*(a\\.?m\\.?|p\\.?m\\.?)(?=\\s|$|[,.!?])"),
                          kCase);
    static const Re bareClock(QStringLiteral("\\bat\\s+(\\d{1,2})(?::(\\d{2}))?\\b"), kCase);
    if (const auto m = named.match(rest); m.hasMatch()) {
        time = m.captured(1).toLower() == QStringLiteral("noon") ? QTime(12, 0) : QTime(0, 0);
        meridiemGiven = true;
        rest.remove(m.capturedStart(), m.capturedLength());
    } else if (const auto c = clock.match(rest); c.hasMatch()) {
        int hour = c.captured(1).toInt();
        const int minute = c.captured(2).isEmpty() ? 0 : c.captured(2).toInt();
        const bool pm = c.captured(3).startsWith(u'p', Qt::CaseInsensitive);
        if (hour >= 1 && hour <= 12 && minute < 60) {
            hour = (hour % 12) + (pm ? 12 : 0);
            time = QTime(hour, minute);
            meridiemGiven = true;
            rest.remove(c.capturedStart(), c.capturedLength());
        }
    } else if (const auto b = bareClock.match(rest); b.hasMatch()) {
        const int hour = b.captured(1).toInt();
        const int minute = b.captured(2).isEmpty() ? 0 : b.captured(2).toInt();
        if (hour < 24 && minute < 60) {
            time = QTime(hour, minute);
            meridiemGiven = hour == 0 || hour >= 12;
            rest.remove(b.capturedStart(), b.capturedLength());
        }
    }

    if (!day && !time) {
        out.rest = squeeze(text);
        return out;
    }
    if (!time) {
        out.dayOnly = !tonight;
        time = tonight ? QTime(20, 0) : QTime(9, 0);
    }
    QDate date = day.value_or(local.date());
    QDateTime when(date, *time, zone);
    if (!meridiemGiven && time->hour() >= 1 && time->hour() < 12) {
        // "at 5" means the next 5 o'clock, morning or afternoon; "tonight at 8" is the evening.
        const QDateTime evening = when.addSecs(12 * 3600);
        if (tonight || (when <= now && evening > now)) when = evening;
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
    static const Re reminder(QStringLiteral("^(?:please\\s+)?(?:remind me|set (?:a|an) reminder|reminder)(?:\\s+(?:to|"
                                            "for|about))?\\s*[:,]?\\s*(.+)$"),
                             kCase);
    static const Re task(QStringLiteral("^(?:please\\s+)?(?:(?:add|create|make|new)\\s+(?:a\\s+|an\\s+)?(?:new\\s+)?"
                                        "(?:task|todo|to-do)|task|todo)(?:\\s+to)?\\s*[:,]?\\s*(.+)$"),
                         kCase);
    static const Re note(QStringLiteral("^(?:please\\s+)?(?:(?:take|make|add|create|write)\\s+(?:a\\s+)?(?:new\\s+)?note|"
                                        "note(?:\\s+to self)?)(?:\\s+(?:that|about|saying))?\\s*[:,]?\\s*(.+)$"),
                         kCase);
    static const Re event(QStringLiteral("^(?:please\\s+)?(?:schedule|book|(?:add|create)\\s+(?:an?\\s+)?"
                                         "(?:event|meeting))\\s*[:,]?\\s*(.+)$"),
                          kCase);
    static const Re memory(QStringLiteral("^(?:please\\s+)?remember(?:\\s+that)?\\s+(.+)$"), kCase);
    static const Re duration(QStringLiteral("\\bfor\\s+%1\\s+(minute|min|hour|hr)s?\\b").arg(kNumber), kCase);

    std::vector<Intent> intents;
    for (QString command : text.split(splitter, Qt::SkipEmptyParts)) {
        command = command.trimmed();
        while (!command.isEmpty() && QStringLiteral(".!?").contains(command.back())) command.chop(1);
        if (command.isEmpty()) continue;
        Intent intent;
        if (const auto m = reminder.match(command); m.hasMatch()) {
            intent.kind = Intent::Kind::Reminder;
            const TimePhrase t = readTime(m.captured(1), now, zone);
            intent.title = capitalised(t.rest);
            intent.when = t.when;
            if (!t.when) intent.missing = QStringLiteral("When should I remind you? Say “at 5pm” or “in 10 minutes”.");
        } else if (const auto m = task.match(command); m.hasMatch()) {
            intent.kind = Intent::Kind::Task;
            const TimePhrase t = readTime(m.captured(1), now, zone);
            intent.title = capitalised(t.rest);
            if (t.when) {
                // A day without a time is due at local noon of that day.
                intent.when = t.dayOnly ? QDateTime(t.when->toTimeZone(zone).date(), QTime(12, 0), zone).toUTC() : *t.when;
            }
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
            intent.title = capitalised(t.rest);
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

#include "rules/rewrite_rules.h"

#include "server/http.h"

#include <QRegularExpression>

namespace tamvo::backend::rules {
namespace {

using Re = QRegularExpression;

QString replaceAll(QString text, const Re& re, const QString& with) {
    return text.replace(re, with);
}

// Contractions and their long forms; the first column is what "casual" writes.
const QList<std::pair<QString, QString>>& contractions() {
    static const QList<std::pair<QString, QString>> list = {
        {QStringLiteral("can't"), QStringLiteral("cannot")},     {QStringLiteral("won't"), QStringLiteral("will not")},
        {QStringLiteral("don't"), QStringLiteral("do not")},     {QStringLiteral("doesn't"), QStringLiteral("does not")},
        {QStringLiteral("didn't"), QStringLiteral("did not")},   {QStringLiteral("isn't"), QStringLiteral("is not")},
        {QStringLiteral("aren't"), QStringLiteral("are not")},   {QStringLiteral("wasn't"), QStringLiteral("was not")},
        {QStringLiteral("weren't"), QStringLiteral("were not")}, {QStringLiteral("haven't"), QStringLiteral("have not")},
        {QStringLiteral("I'm"), QStringLiteral("I am")},         {QStringLiteral("I've"), QStringLiteral("I have")},
        {QStringLiteral("I'll"), QStringLiteral("I will")},      {QStringLiteral("I'd"), QStringLiteral("I would")},
        {QStringLiteral("you're"), QStringLiteral("you are")},   {QStringLiteral("we're"), QStringLiteral("we are")},
        {QStringLiteral("they're"), QStringLiteral("they are")}, {QStringLiteral("it's"), QStringLiteral("it is")},
        {QStringLiteral("that's"), QStringLiteral("that is")},   {QStringLiteral("let's"), QStringLiteral("let us")},
        {QStringLiteral("we'll"), QStringLiteral("we will")},    {QStringLiteral("you'll"), QStringLiteral("you will")},
    };
    return list;
}

// Replaces whole words case-insensitively, keeping a capital first letter.
QString swapWords(QString text, const QString& from, const QString& to) {
    const Re re(QStringLiteral("\\b%1\\b").arg(Re::escape(from)), Re::CaseInsensitiveOption);
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        QString replacement = to;
        if (m.captured(0).at(0).isUpper()) replacement[0] = replacement[0].toUpper();
        out += replacement;
        last = m.capturedEnd();
    }
    return out + text.mid(last);
}

QString fixParagraph(QString p) {
    p = replaceAll(p, Re(QStringLiteral("[ \\t]+")), QStringLiteral(" ")).trimmed();
    if (p.isEmpty()) return p;
    p = replaceAll(p, Re(QStringLiteral("\\s+([,.;:!?])")), QStringLiteral("\\1"));
    p = replaceAll(p, Re(QStringLiteral("([,;!?])(?=[A-Za-z])")), QStringLiteral("\\1 "));
    p = replaceAll(p, Re(QStringLiteral("([a-z]{2,}\\.)(?=[A-Z])")), QStringLiteral("\\1 "));
    p = replaceAll(p, Re(QStringLiteral("\\bi\\b(?=$|[\\s',.!?;:])")), QStringLiteral("I"));
    // Capitalise the first letter of every sentence.
    bool sentenceStart = true;
    for (qsizetype i = 0; i < p.size(); ++i) {
        const QChar ch = p.at(i);
        if (sentenceStart && ch.isLetter()) {
            p[i] = ch.toUpper();
            sentenceStart = false;
        } else if (ch == u'.' || ch == u'!' || ch == u'?') {
            sentenceStart = i + 1 < p.size() && p.at(i + 1).isSpace();
        } else if (!ch.isSpace() && !ch.isPunct()) {
            sentenceStart = false;
        }
    }
    if (p.back().isLetterOrNumber()) p += u'.';
    return p;
}

bool mentions(const QString& instruction, std::initializer_list<const char*> words) {
    for (const char* w : words) {
        if (instruction.contains(QLatin1String(w), Qt::CaseInsensitive)) return true;
    }
    return false;
}

QString bullets(const QString& text) {
    QStringList lines;
    for (QString s : sentences(tidy(text))) {
        if (s.endsWith(u'.')) s.chop(1);
        lines << QStringLiteral("- ") + s;
    }
    return lines.join(u'\n');
}

QString shorten(const QString& text) {
    const QStringList all = sentences(dropFillers(text));
    if (all.isEmpty()) return {};
    const qsizetype keep = std::max<qsizetype>(1, (all.size() + 1) / 2);
    return all.mid(0, keep).join(u' ');
}

}  // namespace

QStringList sentences(const QString& text) {
    QStringList out;
    for (const QString& paragraph : tidy(text).split(u'\n', Qt::SkipEmptyParts)) {
        static const Re boundary(QStringLiteral("(?<=[.!?])\\s+(?=[A-Z0-9\"'])"));
        for (const QString& s : paragraph.split(boundary, Qt::SkipEmptyParts)) out << s.trimmed();
    }
    return out;
}

QString tidy(const QString& text) {
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList paragraphs;
    for (const QString& line : normalized.split(u'\n')) paragraphs << fixParagraph(line);
    QString joined = paragraphs.join(u'\n');
    joined = replaceAll(joined, Re(QStringLiteral("\\n{3,}")), QStringLiteral("\n\n"));
    return joined.trimmed();
}

QString dropFillers(const QString& text) {
    static const Re fillers(QStringLiteral("(?:^|(?<=\\s))(?:um+|uh+|erm|er|you know|i mean|basically|like,)(?:,)?(?=\\s|$)"),
                            Re::CaseInsensitiveOption);
    return tidy(QString(text).replace(fillers, QString()));
}

QString rewrite(const QString& action, const QString& instruction, const QString& text) {
    const QString a = action.trimmed().toLower();
    if (a == QStringLiteral("refine") || a == QStringLiteral("expand")) return tidy(text);
    if (a == QStringLiteral("bullets")) return bullets(text);
    if (a == QStringLiteral("shorten")) return shorten(text);
    if (a == QStringLiteral("summarize")) {
        const QStringList all = sentences(dropFillers(text));
        return all.isEmpty() ? QString() : all.first();
    }
    if (a == QStringLiteral("formal")) {
        QString out = text;
        for (const auto& [shortForm, longForm] : contractions()) out = swapWords(out, shortForm, longForm);
        out = swapWords(out, QStringLiteral("hey"), QStringLiteral("hello"));
        out = swapWords(out, QStringLiteral("thanks"), QStringLiteral("thank you"));
        return tidy(out);
    }
    if (a == QStringLiteral("casual")) {
        QString out = text;
        for (const auto& [shortForm, longForm] : contractions()) out = swapWords(out, longForm, shortForm);
        return tidy(out);
    }
    if (a == QStringLiteral("reply")) {
        return QStringLiteral("Thanks for your message. I will get back to you shortly.");
    }
    if (!instruction.trimmed().isEmpty()) {
        if (mentions(instruction, {"bullet", "list"})) return bullets(text);
        if (mentions(instruction, {"summar", "tl;dr"})) return rewrite(QStringLiteral("summarize"), {}, text);
        if (mentions(instruction, {"short", "concise", "brief"})) return shorten(text);
        if (mentions(instruction, {"formal", "polite", "professional"})) return rewrite(QStringLiteral("formal"), {}, text);
        if (mentions(instruction, {"casual", "friendly", "informal"})) return rewrite(QStringLiteral("casual"), {}, text);
        if (mentions(instruction, {"upper"})) return tidy(text).toUpper();
        if (mentions(instruction, {"lower"})) return tidy(text).toLower();
        return tidy(text);
    }
    throw HttpError(400, QStringLiteral("Unknown rewrite action \"%1\"").arg(action.left(40)));
}

QString applyDictionary(const QString& text, const QStringList& terms) {
    QString out = text;
    for (const QString& term : terms) {
        if (term.trimmed().isEmpty()) continue;
        const Re re(QStringLiteral("(?<![\\w])%1(?![\\w])").arg(Re::escape(term.trimmed())), Re::CaseInsensitiveOption);
        out.replace(re, term.trimmed());
    }
    return out;
}

}  // namespace tamvo::backend::rules

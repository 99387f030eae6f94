// The inline dialect of a block's text: reading and writing marks, links and mentions.
#include "editor/attributed_text.h"


#include <algorithm>
#include <cstdint>

namespace tamvo::editor {

const char* const noteLinkRegex = R"(\[@((?:[^\[\]\\]|\\[\s\S])+)\]\(note:([0-9a-zA-Z_-]+)\))";

namespace {

// A label holds no raw bracket, so a "[" left in the text just before a link cannot swallow it.
// The matcher below is `noteLinkRegex` and the link form "\[((?:[^\[\]\\]|\\[\s\S])+)\]\((https?:\/\/[^)\s]+)\)"
// written out by hand: it runs at every "[" of every body that is read.
struct UnitMatch {
    int end = 0;
    bool mention = false;
    QString label;
    QString target;
};

// A backslash before one of these is an escape: the character is text, not markup.
bool isEscapable(QChar c) {
    return c == u'\\' || c == u'*' || c == u'~' || c == u'`' || c == u'[' || c == u']';
}

constexpr std::uint8_t bitOf(InlineAttrKind k) { return std::uint8_t(1u << int(k)); }
constexpr std::uint8_t boldBit = bitOf(InlineAttrKind::bold);
constexpr std::uint8_t italicBit = bitOf(InlineAttrKind::italic);
constexpr std::uint8_t strikeBit = bitOf(InlineAttrKind::strike);
constexpr std::uint8_t codeBit = bitOf(InlineAttrKind::code);
constexpr std::uint8_t nestBits = boldBit | italicBit | strikeBit;

struct CodeSpan {
    QString text;
    int end = 0;
};

// A code span at `i`. One backquote closes at the next backquote. A run of two or more closes at the
// next run of the same length, and a blank just inside each end is padding: that is how code holding
// backquotes is written. Without such a closing run, the first two backquotes are an empty span.
std::optional<CodeSpan> codeSpanAt(QStringView s, int i, int to) {
    int n = 0;
    while (i + n < to && s[i + n] == u'`') ++n;
    if (n >= 2) {
        for (int j = i + n; j < to;) {
            if (s[j] != u'`') {
                ++j;
                continue;
            }
            int m = 0;
            while (j + m < to && s[j + m] == u'`') ++m;
            if (m == n) {
                QStringView inner = s.mid(i + n, j - i - n);
                if (inner.size() >= 2 && inner.front() == u' ' && inner.back() == u' ' &&
                    !std::all_of(inner.begin(), inner.end(), [](QChar c) { return c == u' '; }))
                    inner = inner.mid(1, inner.size() - 2);
                return CodeSpan{inner.toString(), j + m};
            }
            j += m;
        }
    }
    const int close = int(s.first(to).indexOf(u'`', i + 1));
    if (close < 0) return std::nullopt;
    return CodeSpan{s.mid(i + 1, close - i - 1).toString(), close + 1};
}

// The form in which a code segment is written: a fence longer than any backquote run inside it.
void appendCode(QString& out, QStringView code) {
    int longest = 0;
    for (int i = 0; i < code.size();) {
        int m = 0;
        while (i + m < code.size() && code[i + m] == u'`') ++m;
        longest = std::max(longest, m);
        i += std::max(m, 1);
    }
    if (longest == 0) {
        out += u'`';
        out += code;
        out += u'`';
        return;
    }
    const QString fence(longest + 1, u'`');
    const bool pad = code.front() == u'`' || code.back() == u'`' || (code.front() == u' ' && code.back() == u' ');
    out += fence;
    if (pad) out += u' ';
    out += code;
    if (pad) out += u' ';
    out += fence;
}

bool isNoteIdChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_' || u == u'-';
}

// Schemes are case-insensitive: "HTTPS://" is the same web address.
int webScheme(QStringView rest) {
    return rest.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)  ? 8
           : rest.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ? 7
                                                                              : 0;
}

// A link's web address after its "(": the target and the position after the closing ")". Either in
// angle brackets, which hold blanks and parentheses ("\\", "\\<" and "\\>" inside stand for those
// characters), or bare, without blanks, where parentheses inside are balanced. A bare address whose
// parentheses do not balance ends at the first ")", as earlier bodies wrote it.
std::optional<std::pair<QString, int>> linkTargetAt(QStringView s, int j, int to) {
    if (j < to && s[j] == u'<') {
        QString target;
        for (int k = j + 1; k < to; ++k) {
            const QChar c = s[k];
            if (c == u'\\' && k + 1 < to && (s[k + 1] == u'\\' || s[k + 1] == u'<' || s[k + 1] == u'>')) {
                target += s[++k];
                continue;
            }
            if (c == u'<') break;
            if (c == u'>') {
                if (k + 1 < to && s[k + 1] == u')' && webScheme(target) > 0 && target.size() > webScheme(target))
                    return std::pair(target, k + 2);
                break;
            }
            target += c;
        }
    }
    const int scheme = webScheme(s.mid(j, to - j));
    if (scheme == 0) return std::nullopt;
    const int addressStart = j + scheme;
    int depth = 0;
    for (int k = addressStart; k < to && !s[k].isSpace(); ++k) {
        if (s[k] == u'(') {
            ++depth;
        } else if (s[k] == u')') {
            if (depth == 0) {
                if (k == addressStart) break;
                return std::pair(s.mid(j, k - j).toString(), k + 1);
            }
            --depth;
        }
    }
    int k = addressStart;
    while (k < to && s[k] != u')' && !s[k].isSpace()) ++k;
    if (k == addressStart || k >= to || s[k] != u')') return std::nullopt;
    return std::pair(s.mid(j, k - j).toString(), k + 1);
}

// A link target as written: bare when the reader takes it back so, else in angle brackets.
QString writeLinkTarget(const QString& url) {
    const bool bare = !url.isEmpty() && url.front() != u'<' && std::none_of(url.begin(), url.end(), [](QChar c) {
        return c == u'(' || c == u')' || c == u'<' || c == u'>' || c.isSpace();
    });
    if (bare) return url;
    QString out = QStringLiteral("<");
    for (const QChar c : url) {
        if (c == u'\\' || c == u'<' || c == u'>') out += u'\\';
        out += c;
    }
    return out + u'>';
}

// A mention or link starting exactly at `i`, not reaching past `to`.
std::optional<UnitMatch> matchUnitAt(QStringView s, int i, int to) {
    if (i >= to || s[i] != u'[') return std::nullopt;
    int j = i + 1;
    const bool mention = j < to && s[j] == u'@';
    // A mention's label starts after "@"; a link whose label starts with "@" is read as a link.
    for (const bool asMention : {true, false}) {
        if (asMention && !mention) continue;
        j = i + 1 + (asMention ? 1 : 0);
        const int labelStart = j;
        while (j < to && s[j] != u']' && s[j] != u'[') {
            if (s[j] == u'\\' && j + 1 < to) ++j;
            ++j;
        }
        if (j >= to || s[j] != u']' || j == labelStart || j + 1 >= to || s[j + 1] != u'(') continue;
        const int labelEnd = j;
        j += 2;
        const int targetStart = j;
        if (asMention) {
            if (!s.mid(j, to - j).startsWith(QStringLiteral("note:"))) continue;
            j += 5;
            const int idStart = j;
            while (j < to && isNoteIdChar(s[j])) ++j;
            if (j == idStart || j >= to || s[j] != u')') continue;
            return UnitMatch{j + 1, true, unescapeMarkdownLabel(s.mid(labelStart, labelEnd - labelStart).toString()),
                             s.mid(idStart, j - idStart).toString()};
        }
        const QString label = unescapeMarkdownLabel(s.mid(labelStart, labelEnd - labelStart).toString());
        if (const auto target = linkTargetAt(s, targetStart, to)) return UnitMatch{target->second, false, label, target->first};
    }
    return std::nullopt;
}

class InlineReader {
public:
    explicit InlineReader(QStringView source) : s(source) {}

    void read(int from, int to, QString& out, std::vector<InlineAttr>& attrs) const;

private:
    QStringView s;

    bool pairAt(int j, int to, QChar ch) const { return j + 1 < to && s[j] == ch && s[j + 1] == ch; }
    int literalCount(int from, int to, QChar ch) const;
    std::optional<int> pairCloser(int i, int to, QChar ch) const;
    std::optional<int> italicCloser(int i, int to) const;
};

int InlineReader::literalCount(int from, int to, QChar ch) const {
    QString out;
    std::vector<InlineAttr> ignored;
    read(from, to, out, ignored);
    return int(out.count(ch));
}

// The closing "**" (or "~~") of a pair opened at `i`: the first one after it, passing over whole
// mentions and links. When it lies in a longer run of markers (a mark that ends together with an
// inner one), the position inside the run that leaves the fewest markers unread wins.
std::optional<int> InlineReader::pairCloser(int i, int to, QChar ch) const {
    int j = i + 2;
    while (j + 1 < to) {
        if (s[j] == u'\\' && isEscapable(s[j + 1])) {
            j += 2;
            continue;
        }
        if (s[j] == u'[') {
            if (const auto unit = matchUnitAt(s, j, to)) {
                j = unit->end;
                continue;
            }
        }
        if (pairAt(j, to, ch)) break;
        ++j;
    }
    if (j + 1 >= to) return std::nullopt;
    int runEnd = j;
    while (runEnd < to && s[runEnd] == ch) ++runEnd;
    if (runEnd - j < 3) return j;
    // Only a closer that leaves markers unread is worth a second look, at the end of the run.
    const int firstCount = literalCount(i + 2, j, ch);
    if (firstCount == 0) return j;
    const int last = runEnd - 2;
    return literalCount(i + 2, last, ch) < firstCount ? last : j;
}

// The closing "*" of an italic opened at `i`: a single asterisk; whole mentions, links and bold pairs
// inside the run are passed over, other doubled asterisks one position at a time.
std::optional<int> InlineReader::italicCloser(int i, int to) const {
    int j = i + 1;
    while (j < to) {
        const QChar c = s[j];
        if (c == u'\\' && j + 1 < to && isEscapable(s[j + 1])) {
            j += 2;
            continue;
        }
        if (c == u'[') {
            if (const auto unit = matchUnitAt(s, j, to)) {
                j = unit->end;
                continue;
            }
        } else if (c == u'*') {
            if (j + 1 >= to || s[j + 1] != u'*') return j;
            if (const auto closer = pairCloser(j, to, u'*')) {
                j = *closer + 2;
                continue;
            }
        }
        ++j;
    }
    return std::nullopt;
}

void InlineReader::read(int from, int to, QString& out, std::vector<InlineAttr>& attrs) const {
    int i = from;
    while (i < to) {
        const QChar c = s[i];
        if (c == u'[') {
            if (const auto unit = matchUnitAt(s, i, to)) {
                InlineAttr r;
                r.start = int(out.size());
                if (unit->mention) {
                    out += u'@' + unit->label;
                    r.kind = InlineAttrKind::mention;
                    r.noteId = unit->target;
                    r.noteTitle = unit->label;
                } else {
                    out += unit->label;
                    r.kind = InlineAttrKind::link;
                    r.url = unit->target;
                }
                r.end = int(out.size());
                attrs.push_back(r);
                i = unit->end;
                continue;
            }
        } else if (c == u'`') {
            if (const auto span = codeSpanAt(s, i, to)) {
                const int start = int(out.size());
                out += span->text;
                attrs.push_back(InlineAttr{start, int(out.size()), InlineAttrKind::code});
                i = span->end;
                continue;
            }
        } else if (c == u'*' || c == u'~') {
            std::optional<int> closer;
            int width = 2;
            InlineAttrKind kind = c == u'*' ? InlineAttrKind::bold : InlineAttrKind::strike;
            if (pairAt(i, to, c)) {
                closer = pairCloser(i, to, c);
            } else if (c == u'*') {
                closer = italicCloser(i, to);
                width = 1;
                kind = InlineAttrKind::italic;
            }
            if (closer) {
                const int start = int(out.size());
                read(i + width, *closer, out, attrs);
                attrs.push_back(InlineAttr{start, int(out.size()), kind});
                i = *closer + width;
                continue;
            }
        }
        if (c == u'\\' && i + 1 < to && isEscapable(s[i + 1])) {
            out += s[i + 1];
            i += 2;
            continue;
        }
        int j = i + 1;
        while (j < to) {
            const QChar d = s[j];
            if (d == u'`' || d == u'*' || d == u'~' || d == u'[' || d == u'\\') break;
            ++j;
        }
        out += s.mid(i, j - i);
        i = j;
    }
}

// Our own writer opens every mark once per run and closes it before any mark opened earlier, so
// each run of "*" and "~" characters it writes is some markers closing the innermost open marks
// followed by some markers opening new ones. Read that way, with as few closers as give a sound
// reading, marks that end and begin at one place ("*a***b**") come back as they were written.
// Text whose markers do not pair up like that (foreign markdown) is left to the rules above.
std::optional<AttributedText> readNested(QStringView s) {
    struct Open {
        InlineAttrKind kind;
        int start;
    };
    AttributedText t;
    std::vector<Open> stack;
    const auto marker = [](InlineAttrKind k) {
        return k == InlineAttrKind::bold ? QStringView(u"**") : k == InlineAttrKind::italic ? QStringView(u"*")
                                                                                              : QStringView(u"~~");
    };
    const int n = int(s.size());
    int i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c == u'\\' && i + 1 < n && isEscapable(s[i + 1])) {
            t.plain += s[i + 1];
            i += 2;
            continue;
        }
        if (c == u'[') {
            if (const auto unit = matchUnitAt(s, i, n)) {
                InlineAttr r;
                r.start = t.length();
                if (unit->mention) {
                    t.plain += u'@' + unit->label;
                    r.kind = InlineAttrKind::mention;
                    r.noteId = unit->target;
                    r.noteTitle = unit->label;
                } else {
                    t.plain += unit->label;
                    r.kind = InlineAttrKind::link;
                    r.url = unit->target;
                }
                r.end = t.length();
                t.attrs.push_back(r);
                i = unit->end;
                continue;
            }
        }
        if (c == u'`') {
            const auto span = codeSpanAt(s, i, n);
            if (!span) return std::nullopt;
            const int start = t.length();
            t.plain += span->text;
            t.attrs.push_back(InlineAttr{start, t.length(), InlineAttrKind::code});
            i = span->end;
            continue;
        }
        if (c != u'*' && c != u'~') {
            t.plain += c;
            ++i;
            continue;
        }
        int runEnd = i;
        while (runEnd < n && (s[runEnd] == u'*' || s[runEnd] == u'~')) ++runEnd;
        const QStringView run = s.mid(i, runEnd - i);
        bool read = false;
        for (std::size_t closing = 0; closing <= stack.size() && !read; ++closing) {
            int k = 0;
            bool fits = true;
            for (std::size_t m = 0; m < closing && fits; ++m) {
                const QStringView mk = marker(stack[stack.size() - 1 - m].kind);
                fits = run.mid(k).startsWith(mk);
                k += int(mk.size());
            }
            if (!fits) continue;
            std::uint8_t openKinds = 0;
            for (std::size_t m = 0; m + closing < stack.size(); ++m) openKinds |= bitOf(stack[m].kind);
            std::vector<InlineAttrKind> opening;
            while (k < run.size() && fits) {
                InlineAttrKind kind;
                if (run[k] == u'~') {
                    fits = k + 1 < run.size() && run[k + 1] == u'~';
                    kind = InlineAttrKind::strike;
                } else if (k + 1 < run.size() && run[k + 1] == u'*' && !(openKinds & boldBit)) {
                    kind = InlineAttrKind::bold;
                } else {
                    kind = InlineAttrKind::italic;
                }
                fits = fits && !(openKinds & bitOf(kind));
                openKinds |= bitOf(kind);
                opening.push_back(kind);
                k += int(marker(kind).size());
            }
            if (!fits) continue;
            for (std::size_t m = 0; m < closing; ++m) {
                t.attrs.push_back(InlineAttr{stack.back().start, t.length(), stack.back().kind});
                stack.pop_back();
            }
            for (InlineAttrKind kind : opening) stack.push_back(Open{kind, t.length()});
            read = true;
        }
        if (!read) return std::nullopt;
        i = runEnd;
    }
    if (!stack.empty()) return std::nullopt;
    return t;
}

QString escapeLabel(QStringView label) {
    QString out;
    out.reserve(label.size() + 2);
    for (qsizetype i = 0; i < label.size(); ++i) {
        const QChar c = label[i];
        if (c == u'[' || c == u']') {
            out += u'\\';
            out += c;
        } else if (c == u'\\' && (i + 1 == label.size() || label[i + 1] == u'[' || label[i + 1] == u']' ||
                                   label[i + 1] == u'\\')) {
            out += QStringLiteral("\\\\");
        } else {
            out += c;
        }
    }
    return out;
}

QString markerOf(InlineAttrKind k) {
    switch (k) {
    case InlineAttrKind::bold: return QStringLiteral("**");
    case InlineAttrKind::italic: return QStringLiteral("*");
    case InlineAttrKind::strike: return QStringLiteral("~~");
    default: return QString();
    }
}

struct Unit {
    int start;
    int end;
    const InlineAttr* attr;
};

// Mentions first, then links; a unit overlapping one already taken is written as plain text.
std::vector<Unit> chooseUnits(const std::vector<InlineAttr>& attrs, int n) {
    std::vector<Unit> candidates;
    for (InlineAttrKind kind : {InlineAttrKind::mention, InlineAttrKind::link}) {
        std::vector<Unit> ofKind;
        for (const InlineAttr& r : attrs) {
            if (r.kind != kind) continue;
            const int s = std::clamp(r.start, 0, n);
            const int e = std::clamp(r.end, 0, n);
            if (s < e) ofKind.push_back(Unit{s, e, &r});
        }
        std::stable_sort(ofKind.begin(), ofKind.end(), [](const Unit& a, const Unit& b) { return a.start < b.start; });
        for (const Unit& u : ofKind) {
            const bool clash = std::any_of(candidates.begin(), candidates.end(),
                                           [&](const Unit& c) { return c.start < u.end && u.start < c.end; });
            if (!clash) candidates.push_back(u);
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Unit& a, const Unit& b) { return a.start < b.start; });
    return candidates;
}

// Text with its marker characters escaped; a backslash is doubled only where it would escape the
// next character, or at the end, where a marker may follow.
void appendEscaped(QString& out, QStringView text) {
    const bool plainOnly = std::none_of(text.begin(), text.end(), [](QChar c) {
        return c == u'*' || c == u'~' || c == u'`' || c == u'[' || c == u'\\';
    });
    if (plainOnly) {
        out += text;
        return;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'*' || c == u'~' || c == u'`' || c == u'[' ||
            (c == u'\\' && (i + 1 == text.size() || isEscapable(text[i + 1]))))
            out += u'\\';
        out += c;
    }
}

QString writeUnit(const Unit& u, QStringView segment) {
    const InlineAttr& r = *u.attr;
    if (r.kind == InlineAttrKind::mention) {
        const QString title = r.noteTitle ? *r.noteTitle
                                          : (segment.startsWith(u'@') ? segment.mid(1).toString() : segment.toString());
        return QStringLiteral("[@") + escapeLabel(title) + QStringLiteral("](note:") + r.noteId.value_or(QString()) +
               u')';
    }
    return u'[' + escapeLabel(segment) + QStringLiteral("](") + writeLinkTarget(keepableLinkUrl(r.url.value_or(QString()))) +
           u')';
}

}  // namespace

QString unescapeMarkdownLabel(const QString& label) {
    if (!label.contains(u'\\')) return label;
    QString out;
    out.reserve(label.size());
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label[i] == u'\\' && i + 1 < label.size() &&
            (label[i + 1] == u'[' || label[i + 1] == u']' || label[i + 1] == u'\\'))
            ++i;
        out += label[i];
    }
    return out;
}

AttributedText AttributedText::fromMarkdown(const QString& markdown) {
    AttributedText out;
    if (markdown.isEmpty()) return out;
    // Most lines hold no marker at all: they read as themselves, sharing the string.
    const bool hasMarker = std::any_of(markdown.begin(), markdown.end(), [](QChar c) {
        return c == u'`' || c == u'*' || c == u'~' || c == u'[' || c == u'\\';
    });
    if (!hasMarker) return AttributedText(markdown);
    if (std::optional<AttributedText> nested = readNested(markdown)) return std::move(*nested);
    out.plain.reserve(markdown.size());
    InlineReader(markdown).read(0, int(markdown.size()), out.plain, out.attrs);
    return out;
}

// Marks are written as properly nested markers, each opened once per run; a run is cut only where it
// crosses another. Mentions and links are whole units (a mark is written over one only when it covers
// all of it). Marker characters typed as text are escaped with a backslash, and so is a backslash that
// would otherwise escape what follows it.
QString AttributedText::toMarkdown() const {
    const int n = length();
    if (n == 0) return QString();
    const bool anyRange = std::any_of(attrs.begin(), attrs.end(), [n](const InlineAttr& r) {
        return std::clamp(r.start, 0, n) < std::clamp(r.end, 0, n);
    });
    if (!anyRange) {
        QString escaped;
        appendEscaped(escaped, plain);
        return escaped;
    }

    std::vector<std::uint8_t> mask(std::size_t(n), 0);
    for (InlineAttrKind kind : {InlineAttrKind::bold, InlineAttrKind::italic, InlineAttrKind::strike,
                                InlineAttrKind::code}) {
        const std::uint8_t bit = bitOf(kind);
        for (const InlineAttr& r : attrs) {
            if (r.kind != kind) continue;
            const int e = std::clamp(r.end, 0, n);
            for (int p = std::clamp(r.start, 0, n); p < e; ++p) mask[std::size_t(p)] |= bit;
        }
    }
    const std::vector<Unit> units = chooseUnits(attrs, n);
    for (const Unit& u : units) {
        std::uint8_t all = 0xFF;
        for (int p = u.start; p < u.end; ++p) all &= mask[std::size_t(p)];
        all &= std::uint8_t(~codeBit);
        for (int p = u.start; p < u.end; ++p) mask[std::size_t(p)] = all;
    }

    QString out;
    out.reserve(n + n / 4 + 16);
    std::vector<InlineAttrKind> stack;
    std::size_t nextUnit = 0;
    int p = 0;
    while (p < n) {
        const Unit* unit = nextUnit < units.size() && units[nextUnit].start == p ? &units[nextUnit] : nullptr;
        int atomEnd = p + 1;
        if (unit) {
            atomEnd = unit->end;
        } else {
            const int limit = nextUnit < units.size() ? units[nextUnit].start : n;
            while (atomEnd < limit && mask[std::size_t(atomEnd)] == mask[std::size_t(p)]) ++atomEnd;
        }
        const std::uint8_t wanted = mask[std::size_t(p)] & nestBits;

        std::size_t keep = 0;
        while (keep < stack.size() && (wanted & bitOf(stack[keep]))) ++keep;
        QString closers;
        while (stack.size() > keep) {
            closers += markerOf(stack.back());
            stack.pop_back();
        }
        std::uint8_t open = 0;
        for (InlineAttrKind k : stack) open |= bitOf(k);
        std::vector<std::pair<int, InlineAttrKind>> toOpen;
        for (InlineAttrKind k : {InlineAttrKind::bold, InlineAttrKind::italic, InlineAttrKind::strike}) {
            if (!(wanted & bitOf(k)) || (open & bitOf(k))) continue;
            int runEnd = p;
            while (runEnd < n && (mask[std::size_t(runEnd)] & bitOf(k))) ++runEnd;
            toOpen.emplace_back(runEnd, k);
        }
        // The longest run outermost saves cuts; bold always opens before italic at one place, since
        // "*" + "**" would read as a bold opener first.
        std::stable_sort(toOpen.begin(), toOpen.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        const auto boldIt = std::find_if(toOpen.begin(), toOpen.end(),
                                         [](const auto& e) { return e.second == InlineAttrKind::bold; });
        const auto italicIt = std::find_if(toOpen.begin(), toOpen.end(),
                                           [](const auto& e) { return e.second == InlineAttrKind::italic; });
        if (boldIt != toOpen.end() && italicIt != toOpen.end() && italicIt < boldIt) std::iter_swap(boldIt, italicIt);
        QString openers;
        for (const auto& [end, k] : toOpen) {
            openers += markerOf(k);
            stack.push_back(k);
        }
        out += closers;
        out += openers;

        const QStringView segment = QStringView(plain).mid(p, atomEnd - p);
        if (unit) {
            out += writeUnit(*unit, segment);
            ++nextUnit;
        } else if (mask[std::size_t(p)] & codeBit) {
            appendCode(out, segment);
        } else {
            appendEscaped(out, segment);
        }
        p = atomEnd;
    }
    while (!stack.empty()) {
        out += markerOf(stack.back());
        stack.pop_back();
    }
    return out;
}

}  // namespace tamvo::editor

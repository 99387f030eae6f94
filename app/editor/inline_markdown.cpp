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

bool isNoteIdChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_' || u == u'-';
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
        const QStringView rest = s.mid(j, to - j);
        const int scheme = rest.startsWith(QStringLiteral("https://")) ? 8 : rest.startsWith(QStringLiteral("http://")) ? 7 : 0;
        if (scheme == 0) continue;
        j += scheme;
        const int addressStart = j;
        while (j < to && s[j] != u')' && !s[j].isSpace()) ++j;
        if (j == addressStart || j >= to || s[j] != u')') continue;
        return UnitMatch{j + 1, false, unescapeMarkdownLabel(s.mid(labelStart, labelEnd - labelStart).toString()),
                         s.mid(targetStart, j - targetStart).toString()};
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
            const int close = int(s.first(to).indexOf(u'`', i + 1));
            if (close >= 0) {
                const int start = int(out.size());
                out += s.mid(i + 1, close - i - 1);
                attrs.push_back(InlineAttr{start, int(out.size()), InlineAttrKind::code});
                i = close + 1;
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
        int j = i + 1;
        while (j < to) {
            const QChar d = s[j];
            if (d == u'`' || d == u'*' || d == u'~' || d == u'[') break;
            ++j;
        }
        out += s.mid(i, j - i);
        i = j;
    }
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

constexpr std::uint8_t bitOf(InlineAttrKind k) { return std::uint8_t(1u << int(k)); }
constexpr std::uint8_t boldBit = bitOf(InlineAttrKind::bold);
constexpr std::uint8_t italicBit = bitOf(InlineAttrKind::italic);
constexpr std::uint8_t strikeBit = bitOf(InlineAttrKind::strike);
constexpr std::uint8_t codeBit = bitOf(InlineAttrKind::code);
constexpr std::uint8_t nestBits = boldBit | italicBit | strikeBit;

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

QString writeUnit(const Unit& u, QStringView segment) {
    const InlineAttr& r = *u.attr;
    if (r.kind == InlineAttrKind::mention) {
        const QString title = r.noteTitle ? *r.noteTitle
                                          : (segment.startsWith(u'@') ? segment.mid(1).toString() : segment.toString());
        return QStringLiteral("[@") + escapeLabel(title) + QStringLiteral("](note:") + r.noteId.value_or(QString()) +
               u')';
    }
    return u'[' + escapeLabel(segment) + QStringLiteral("](") + encodeLinkUrl(r.url.value_or(QString())) + u')';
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
        return c == u'`' || c == u'*' || c == u'~' || c == u'[';
    });
    if (!hasMarker) return AttributedText(markdown);
    out.plain.reserve(markdown.size());
    InlineReader(markdown).read(0, int(markdown.size()), out.plain, out.attrs);
    return out;
}

// Marks are written as properly nested markers, each opened once per run; a run is cut only where it
// crosses another. Mentions and links are whole units (a mark is written over one only when it covers
// all of it). Markers that would touch a marker of the same character are parted by an empty code pair.
QString AttributedText::toMarkdown() const {
    const int n = length();
    if (n == 0) return QString();
    const bool anyRange = std::any_of(attrs.begin(), attrs.end(), [n](const InlineAttr& r) {
        return std::clamp(r.start, 0, n) < std::clamp(r.end, 0, n);
    });
    if (!anyRange) return plain;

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
        if (!closers.isEmpty() && !openers.isEmpty() && closers.back() == openers.front())
            out += QStringLiteral("``");
        out += openers;

        const QStringView segment = QStringView(plain).mid(p, atomEnd - p);
        if (unit) {
            out += writeUnit(*unit, segment);
            ++nextUnit;
        } else if (mask[std::size_t(p)] & codeBit) {
            out += u'`';
            out += segment;
            out += u'`';
        } else {
            out += segment;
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

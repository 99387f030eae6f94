// The note body format: which lines make which blocks, and how blocks are written back.
#include "editor/block_markdown.h"

#include <algorithm>

namespace tamvo::editor {

namespace {

const QString calloutIcons[] = {QStringLiteral("💡"), QStringLiteral("📌"), QStringLiteral("⚠️")};

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// "^:::columns\b": the header, whatever follows it after a word boundary (the lane count is not read).
bool isColumnsHeader(QStringView t) {
    static const QString header = QStringLiteral(":::columns");
    return t.startsWith(header) && (t.size() == header.size() || !isWordChar(t[header.size()]));
}

bool needsLaneEscape(QStringView t) {
    qsizetype i = 0;
    while (i < t.size() && t[i] == u'\\') ++i;
    return t.mid(i).startsWith(QStringLiteral(":::"));
}

QString addLeadingBackslash(const QString& line) {
    qsizetype i = 0;
    while (i < line.size() && line[i].isSpace()) ++i;
    return line.left(i) + u'\\' + line.mid(i);
}

QString dropLeadingBackslash(const QString& line) {
    const qsizetype i = line.indexOf(u'\\');
    return line.left(i) + line.mid(i + 1);
}

int leadingRun(QStringView t, QChar c) {
    int n = 0;
    while (n < t.size() && t[n] == c) ++n;
    return n;
}

int skipSpaces(QStringView t, int i) {
    while (i < t.size() && t[i].isSpace()) ++i;
    return i;
}

// "^[-*]\s+" : the length of the marker with its blanks, or 0.
int bulletMarker(QStringView t) {
    if (t.isEmpty() || (t[0] != u'-' && t[0] != u'*')) return 0;
    const int i = skipSpaces(t, 1);
    return i > 1 ? i : 0;
}

// "^\d{1,3}\.\s+" with ASCII digits only: other scripts' digits do not start a numbered item, and a
// longer number ("2023. was a good year") is text, as typing takes it. `wide` takes any number of
// digits: earlier bodies wrote such lines of text with a backslash before them, which is taken off.
int numberMarker(QStringView t, bool wide = false) {
    int i = 0;
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') ++i;
    if (i == 0 || (!wide && i > maxListNumberDigits) || i >= t.size() || t[i] != u'.') return 0;
    const int j = skipSpaces(t, i + 1);
    return j > i + 1 ? j : 0;
}

int numberDigits(QStringView t) {
    int i = 0;
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') ++i;
    return i;
}

// A text line keeps blanks at its edges, and a blank or empty line stays inside its block, through
// one backslash at each edge that holds them: the reader trims lines and takes a blank line for the
// end of a block. A line that starts with backslashes followed by a blank (or nothing) carries one
// more backslash at its start; one that ends with a blank and backslashes carries one more at its end.
bool needsLeadingGuard(QStringView line) {
    const int run = leadingRun(line, u'\\');
    return run == line.size() || line[run].isSpace();
}

bool needsTrailingGuard(QStringView line) {
    qsizetype i = line.size();
    while (i > 0 && line[i - 1] == u'\\') --i;
    return i > 0 && line[i - 1].isSpace();
}

QString guardLineEdges(const QString& line) {
    const bool lead = needsLeadingGuard(line);
    const bool trail = !line.isEmpty() && needsTrailingGuard(line);
    if (!lead && !trail) return line;
    return (lead ? QStringLiteral("\\") : QString()) + line + (trail ? QStringLiteral("\\") : QString());
}

// The reader's side: `line` is trimmed, as every rule sees it.
QStringView unwrapLineEdges(QStringView line) {
    if (line.startsWith(u'\\') && needsLeadingGuard(line.mid(1))) line = line.mid(1);
    if (line.endsWith(u'\\') && needsTrailingGuard(line.first(line.size() - 1))) line.chop(1);
    return line;
}

QStringView stripBackslashes(QStringView t) {
    qsizetype i = 0;
    while (i < t.size() && t[i] == u'\\') ++i;
    return t.mid(i);
}

// The bare prefixes the writer gives an empty heading, list item or quote, trimmed as the reader sees them.
std::optional<BlockType> barePrefix(QStringView t) {
    if (t == u"#") return BlockType::h1;
    if (t == u"##") return BlockType::h2;
    if (t == u"###") return BlockType::h3;
    if (t == u"-") return BlockType::bullet;
    if (t == u"1.") return BlockType::numbered;
    if (t == u">") return BlockType::quote;
    return std::nullopt;
}

// Whether a trimmed line would be read as something other than text: a container, table, fence,
// divider, heading, list item or quote, or a bare prefix. A text line of that kind is written with one
// more leading backslash, which the reader takes off again.
bool recognisedLine(QStringView t, bool wideNumbers) {
    if (t.isEmpty()) return false;
    return isColumnsHeader(t) || t.startsWith(u'|') || t.startsWith(QStringLiteral("```")) || t == u"***" ||
           t == u"---" || t == u"___" || t.startsWith(QStringLiteral("# ")) || t.startsWith(QStringLiteral("## ")) ||
           t.startsWith(QStringLiteral("### ")) || bulletMarker(t) > 0 || numberMarker(t, wideNumbers) > 0 ||
           t.startsWith(QStringLiteral("> ")) || barePrefix(t).has_value();
}

// Whether a text line is written with one more leading backslash: the reader would take it, or the
// form its edge guard gives it ("3. " becomes "3. \\"), for a block of its own. A line that already
// begins with a backslash before a long number keeps it by one more: earlier bodies wrote "\\2023. "
// for the text "2023. ", and the reader takes that backslash off.
bool escapesAsText(QStringView line) {
    const QStringView t = line.trimmed();
    const bool slashed = t.startsWith(u'\\');
    if (recognisedLine(stripBackslashes(t), slashed)) return true;
    if (!needsTrailingGuard(line)) return false;
    const QString guarded = line.toString() + u'\\';
    return recognisedLine(stripBackslashes(QStringView(guarded).trimmed()), slashed);
}

bool startsWithCalloutIcon(QStringView t) {
    return std::any_of(std::begin(calloutIcons), std::end(calloutIcons),
                       [t](const QString& icon) { return t.startsWith(icon); });
}

// A table cell of dashes (with alignment colons) would make its row a separator row; such a cell,
// with any backslashes already before it, is written with one more.
bool isDashCell(QStringView c) {
    c = stripBackslashes(c);
    if (c.startsWith(u':')) c = c.mid(1);
    if (c.endsWith(u':')) c.chop(1);
    return !c.isEmpty() && std::all_of(c.begin(), c.end(), [](QChar ch) { return ch == u'-'; });
}

QStringList splitRawTableRow(QStringView t) {
    t = t.trimmed();
    if (t.startsWith(u'|')) t = t.mid(1);
    if (t.endsWith(u'|')) t.chop(1);
    QStringList cells;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= t.size(); ++i) {
        if (i < t.size() && (t[i] != u'|' || (i > 0 && t[i - 1] == u'\\'))) continue;
        QString cell = t.mid(from, i - from).trimmed().toString();
        if (cell.contains(u'\\')) cell.replace(QStringLiteral("\\|"), QStringLiteral("|"));
        cells.append(std::move(cell));
        from = i + 1;
    }
    return cells;
}

void unescapeDashCells(QStringList& cells) {
    for (QString& cell : cells)
        if (cell.startsWith(u'\\') && isDashCell(cell)) cell.remove(0, 1);
}

QString joinLines(const std::vector<QStringView>& lines) {
    if (lines.size() == 1) return lines.front().toString();
    qsizetype size = qsizetype(lines.size());
    for (const QStringView l : lines) size += l.size();
    QString out;
    out.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += u'\n';
        out += lines[i];
    }
    return out;
}

// Reads lines as views into one copy of the body; a note of thousands of blocks is read with few
// allocations beyond the blocks themselves.
class BodyReader {
public:
    explicit BodyReader(const QString& markdown)
        : source(markdown.contains(u'\r') ? QString(markdown)
                                                .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                                .replace(u'\r', u'\n')
                                          : markdown),
          lines(QStringView(source).split(u'\n')) {}

    std::vector<EditorBlock> read();

private:
    QString source;
    QList<QStringView> lines;
    qsizetype index = 0;
    std::vector<EditorBlock> blocks;
    // The raw lines of the last text block, read inline together so that marks may span its line breaks.
    std::vector<QStringView> openLines;
    // Every line of the open block was empty as written (not an empty line kept by its guards).
    bool openBlank = false;
    // Lines with one escape taken off, which the views in `openLines` may point into; kept to the end.
    std::vector<QString> unescaped;
    bool fresh = true;
    // The last line of a run of separator rows already consumed.
    qsizetype skipTo = -1;

    void flush();
    void startText(BlockType type, QStringView raw, bool checked = false, std::optional<QString> icon = {});
    void continueText(QStringView raw);
    bool readColumns(QStringView t);
    bool startsTable(qsizetype at) const;
    bool readTable(QStringView t);
    void readCode(QStringView t);
};

void BodyReader::flush() {
    if (openLines.empty() || blocks.empty()) return;
    blocks.back().inline_ = AttributedText::fromMarkdown(joinLines(openLines));
    openLines.clear();
}

void BodyReader::startText(BlockType type, QStringView raw, bool checked, std::optional<QString> icon) {
    flush();
    blocks.push_back(createBlock(type, {}, checked, std::move(icon)));
    openBlank = raw.isEmpty();
    openLines.push_back(unwrapLineEdges(raw));
}

// A block begun with nothing after its prefix takes the next line as its text, not a line break and it.
void BodyReader::continueText(QStringView raw) {
    if (openBlank) openLines.clear();
    openBlank = openBlank && raw.isEmpty();
    openLines.push_back(unwrapLineEdges(raw));
}

bool BodyReader::readColumns(QStringView t) {
    if (!isColumnsHeader(t)) return false;
    flush();
    // The lane count after the header is not read; words there are kept as a paragraph before it.
    const QStringView after = t.mid(10).trimmed();
    if (!std::all_of(after.begin(), after.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        blocks.push_back(createBlock(BlockType::paragraph, AttributedText::fromMarkdown(after.toString())));
    QStringList lanes;
    std::optional<QStringList> lane;
    const auto closeLane = [&] {
        if (!lane) return;
        QString text = lane->join(u'\n');
        while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
        lanes.append(text);
        lane.reset();
    };
    ++index;
    for (; index < lines.size(); ++index) {
        const QStringView line = lines[index];
        const QStringView lt = line.trimmed();
        if (lt == u":::") {
            if (!lane) {
                ++index;
                break;
            }
            closeLane();
            continue;
        }
        if (lt.startsWith(QStringLiteral(":::col"))) {
            closeLane();
            lane = QStringList();
            // Words on the lane line itself are kept as the lane's first line.
            if (lt != u":::col") lane->append(lt.toString());
            continue;
        }
        // Text outside any lane opens one rather than being dropped.
        if (!lane) {
            if (lt.isEmpty()) continue;
            lane = QStringList();
        }
        if (lane->isEmpty() && lt.isEmpty()) continue;
        lane->append(needsLaneEscape(lt) && lt.startsWith(u'\\') ? dropLeadingBackslash(line.toString()) : line.toString());
    }
    closeLane();
    if (lanes.isEmpty()) lanes = QStringList{QString(), QString()};
    blocks.push_back(createBlock(BlockType::columns, {}, false, {}, {}, {}, lanes));
    fresh = false;
    --index;
    return true;
}

bool BodyReader::startsTable(qsizetype at) const {
    if (at + 1 >= lines.size()) return false;
    const QStringView header = lines[at].trimmed();
    const QStringView separator = lines[at + 1].trimmed();
    return header.startsWith(u'|') && separator.startsWith(u'|') && !isTableSeparatorRow(splitRawTableRow(header)) &&
           isTableSeparatorRow(splitRawTableRow(separator));
}

bool BodyReader::readTable(QStringView t) {
    if (!t.startsWith(u'|')) return false;
    TableRows rows;
    // The last "|" line taken into the table; blank lines after it are read again by the other rules.
    qsizetype last = index;
    for (qsizetype next = index; next < lines.size(); ++next) {
        QStringView lt = lines[next].trimmed();
        if (next > index && lt.isEmpty()) {
            // Blank lines inside a table are skipped when more rows follow them. A header with its
            // separator row after them begins a table of its own: that is how two tables one after
            // the other are written.
            qsizetype after = next;
            while (after < lines.size() && lines[after].trimmed().isEmpty()) ++after;
            if (after == lines.size() || !lines[after].trimmed().startsWith(u'|') || startsTable(after)) break;
            next = after;
            lt = lines[next].trimmed();
        }
        if (!lt.startsWith(u'|')) break;
        last = next;
        QStringList cells = splitRawTableRow(lt);
        // Separator rows are dropped wherever they stand; a written cell of dashes carries a backslash,
        // so a row of such cells is content.
        if (isTableSeparatorRow(cells)) continue;
        unescapeDashCells(cells);
        rows.push_back(std::move(cells));
    }
    index = last;
    // Only separator rows: the following lines of the run are consumed, the first goes on as text.
    if (rows.empty()) return false;
    flush();
    blocks.push_back(createBlock(BlockType::table, {}, false, {}, {}, std::move(rows)));
    fresh = false;
    return true;
}

void BodyReader::readCode(QStringView t) {
    flush();
    const int fence = leadingRun(t, u'`');
    const QString lang = t.mid(fence).trimmed().toString();
    const std::optional<QString> language = lang.isEmpty() ? std::nullopt : std::optional<QString>(lang);
    std::vector<QStringView> code;
    ++index;
    for (; index < lines.size(); ++index) {
        const QStringView lt = lines[index].trimmed();
        // A fence closes with a line that starts with at least as many backquotes as opened it, so
        // the longer fence the writer puts around code holding backquote lines keeps them inside.
        if (const int closing = leadingRun(lt, u'`'); closing >= fence) {
            blocks.push_back(createBlock(BlockType::code, AttributedText(joinLines(code)), false, {}, language));
            fresh = false;
            // Words after a closing fence are kept as a paragraph of their own.
            const QStringView after = lt.mid(closing).trimmed();
            if (!after.isEmpty()) {
                startText(BlockType::paragraph, after);
                fresh = false;
            }
            return;
        }
        code.push_back(lines[index]);
    }
    // A fence left open on the last line still holds the words written after it.
    if (!code.empty() || language)
        blocks.push_back(createBlock(BlockType::code, AttributedText(code.empty() ? QString() : joinLines(code)), false,
                                     {}, language));
}

std::vector<EditorBlock> BodyReader::read() {
    blocks.reserve(std::size_t(lines.size() / 2 + 1));
    for (index = 0; index < lines.size(); index = std::max(index + 1, skipTo + 1)) {
        const QStringView t = lines[index].trimmed();
        if (readColumns(t)) continue;
        if (t.startsWith(u'|')) {
            const qsizetype first = index;
            if (readTable(t)) continue;
            // The first line of a run of separator rows goes on to the rules below; the rest are gone.
            skipTo = index;
            index = first;
        }
        if (t.startsWith(QStringLiteral("```"))) {
            readCode(t);
            continue;
        }
        if (t.isEmpty()) {
            fresh = true;
            continue;
        }
        const bool wasFresh = fresh;
        fresh = false;
        if (t == u"***" || t == u"---" || t == u"___") {
            flush();
            blocks.push_back(createBlock(BlockType::divider));
            continue;
        }
        // The writer's form of an empty heading, list item or quote is its bare prefix; it reads back as
        // that empty block. Other short lines ("*", "42.", "####") are text.
        if (const std::optional<BlockType> bare = barePrefix(t); bare && *bare != BlockType::quote) {
            startText(*bare, QStringView());
            if (*bare == BlockType::numbered) blocks.back().listNumber = QStringLiteral("1");
            continue;
        }
        if (t.startsWith(QStringLiteral("# "))) {
            startText(BlockType::h1, t.mid(2).trimmed());
            continue;
        }
        if (t.startsWith(QStringLiteral("## "))) {
            startText(BlockType::h2, t.mid(3).trimmed());
            continue;
        }
        if (t.startsWith(QStringLiteral("### "))) {
            startText(BlockType::h3, t.mid(4).trimmed());
            continue;
        }
        if (const int marker = bulletMarker(t)) {
            const QStringView rest = t.mid(marker);
            // "[x](…)" is a link labelled "x" that the item begins with, not a box.
            if (rest.size() >= 3 && rest[0] == u'[' && rest[2] == u']' &&
                (rest[1] == u' ' || rest[1] == u'x' || rest[1] == u'X') && !rest.mid(3).startsWith(u'(')) {
                startText(BlockType::todo, rest.mid(3).trimmed(), rest[1] != u' ');
            } else {
                startText(BlockType::bullet, rest.trimmed());
            }
            continue;
        }
        if (const int marker = numberMarker(t)) {
            startText(BlockType::numbered, t.mid(marker).trimmed());
            blocks.back().listNumber = t.first(numberDigits(t)).toString();
            continue;
        }
        const EditorBlock* last = blocks.empty() ? nullptr : &blocks.back();
        bool handled = false;
        for (const QString& icon : calloutIcons) {
            if (!t.startsWith(QStringLiteral("> ")) || !t.mid(2).startsWith(icon)) continue;
            const QStringView text = t.mid(2 + icon.size()).trimmed();
            if (!wasFresh && last && last->type == BlockType::callout) {
                continueText(text);
            } else {
                startText(BlockType::callout, text, false, icon);
            }
            handled = true;
            break;
        }
        if (handled) continue;
        if (t.startsWith(QStringLiteral("> ")) || t == u">") {
            QStringView text = t.mid(2).trimmed();
            // A quote line that starts with a callout icon is written with a backslash before it.
            if (const QStringView inner = unwrapLineEdges(text);
                inner.startsWith(u'\\') && startsWithCalloutIcon(stripBackslashes(inner))) {
                unescaped.push_back(guardLineEdges(inner.mid(1).toString()));
                text = unescaped.back();
            }
            if (wasFresh || !last || (last->type != BlockType::quote && last->type != BlockType::callout)) {
                startText(BlockType::quote, text);
            } else {
                continueText(text);
            }
            continue;
        }
        QStringView text = t;
        // The edge guards come off first; what is left may carry the escape of a recognised line.
        if (const QStringView inner = unwrapLineEdges(t); inner.startsWith(u'\\') && escapesAsText(inner)) {
            unescaped.push_back(guardLineEdges(inner.mid(1).toString()));
            text = unescaped.back();
        }
        if (!wasFresh && last && blockAllowsSoftContinuation(last->type)) {
            continueText(text);
        } else {
            startText(BlockType::paragraph, text);
        }
    }
    flush();
    return std::move(blocks);
}

// The lines of a block's text as written: edges guarded, and from line `from` on a line the reader
// would take for a block of its own (or, in a quote, for a callout) with one more leading backslash.
QString escapeOneLine(const QString& line, bool escapable, bool quote) {
    if (!needsLeadingGuard(line) && escapable &&
        (quote ? startsWithCalloutIcon(stripBackslashes(QStringView(line).trimmed())) : escapesAsText(line)))
        return guardLineEdges(addLeadingBackslash(line));
    return guardLineEdges(line);
}

QString escapeLines(const QString& text, int from, bool quote) {
    if (text.isEmpty()) return text;
    // Most blocks are one line: the body is written on every keystroke.
    if (!text.contains(u'\n')) return escapeOneLine(text, from == 0, quote);
    QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) lines[i] = escapeOneLine(lines[i], i >= from, quote);
    return lines.join(u'\n');
}

// A text this long is escaped again after an edit only where the edit touched it.
constexpr qsizetype kEscapeInPlaceFrom = 4096;

// Escapes `text` from nothing, keeping where each line and its escaped form start.
void escapeAnew(BodyWriter::EscapedLines& memo, const QString& text, int from, bool quote) {
    memo = BodyWriter::EscapedLines{text, QString(), {}, {}, from, quote};
    memo.escaped.reserve(text.size() + text.size() / 16);
    int start = 0;
    for (int i = 0;; ++i) {
        const qsizetype end = text.indexOf(u'\n', start);
        const int stop = end < 0 ? int(text.size()) : int(end);
        if (i > 0) memo.escaped += u'\n';
        memo.lineStarts.push_back(start);
        memo.escapedStarts.push_back(int(memo.escaped.size()));
        memo.escaped += escapeOneLine(text.mid(start, stop - start), i >= from, quote);
        if (end < 0) break;
        start = stop + 1;
    }
}

// As escapeLines, for a long text whose last escaped form `memo` holds: the lines the edit from
// memo's text to `text` touched are escaped anew, the others kept.
QString escapeLinesAgain(BodyWriter::EscapedLines& memo, const QString& text, int from, bool quote) {
    if (memo.from != from || memo.quote != quote || memo.lineStarts.empty()) {
        escapeAnew(memo, text, from, quote);
        return memo.escaped;
    }
    const QString& old = memo.text;
    const int shorter = int(std::min(old.size(), text.size()));
    int head = 0;
    while (head < shorter && old[head] == text[head]) ++head;
    int tail = 0;
    while (tail < shorter - head && old[old.size() - 1 - tail] == text[text.size() - 1 - tail]) ++tail;
    const int oldEnd = int(old.size()) - tail;
    const int newEnd = int(text.size()) - tail;
    // The lines from the one holding the edit's start to the one holding its end: their ends lie the
    // same distance into the common end of both texts.
    const int first = int(std::upper_bound(memo.lineStarts.begin(), memo.lineStarts.end(), head) - memo.lineStarts.begin()) - 1;
    const qsizetype oldStop = old.indexOf(u'\n', oldEnd);
    const qsizetype newStop = text.indexOf(u'\n', newEnd);
    const int regionOld = oldStop < 0 ? int(old.size()) : int(oldStop);
    const int regionNew = newStop < 0 ? int(text.size()) : int(newStop);
    const int last = int(std::upper_bound(memo.lineStarts.begin(), memo.lineStarts.end(), regionOld) - memo.lineStarts.begin()) - 1;
    const int lineCount = int(memo.lineStarts.size());
    const int escapedFrom = memo.escapedStarts[std::size_t(first)];
    const int escapedTo = last + 1 < lineCount ? memo.escapedStarts[std::size_t(last) + 1] - 1 : int(memo.escaped.size());
    // The region's lines in the new text, escaped.
    QString escaped;
    std::vector<int> starts;
    std::vector<int> escapedStarts;
    const int regionStart = memo.lineStarts[std::size_t(first)];
    for (int start = regionStart, i = first;; ++i) {
        const qsizetype end = text.indexOf(u'\n', start);
        const int stop = end < 0 || end > regionNew ? regionNew : int(end);
        if (i > first) escaped += u'\n';
        starts.push_back(start);
        escapedStarts.push_back(escapedFrom + int(escaped.size()));
        escaped += escapeOneLine(text.mid(start, stop - start), i >= from, quote);
        if (stop >= regionNew) break;
        start = stop + 1;
    }
    const int textShift = regionNew - regionOld;
    const int escapedShift = int(escaped.size()) - (escapedTo - escapedFrom);
    memo.escaped.replace(escapedFrom, escapedTo - escapedFrom, escaped);
    std::vector<int> lineStarts(memo.lineStarts.begin(), memo.lineStarts.begin() + first);
    std::vector<int> allEscapedStarts(memo.escapedStarts.begin(), memo.escapedStarts.begin() + first);
    lineStarts.insert(lineStarts.end(), starts.begin(), starts.end());
    allEscapedStarts.insert(allEscapedStarts.end(), escapedStarts.begin(), escapedStarts.end());
    for (int k = last + 1; k < lineCount; ++k) {
        lineStarts.push_back(memo.lineStarts[std::size_t(k)] + textShift);
        allEscapedStarts.push_back(memo.escapedStarts[std::size_t(k)] + escapedShift);
    }
    memo.lineStarts = std::move(lineStarts);
    memo.escapedStarts = std::move(allEscapedStarts);
    memo.text = text;
    return memo.escaped;
}

// escapeLines, kept in `memo` for a long text (when a memo is given).
QString escapeLines(const QString& text, int from, bool quote, BodyWriter::EscapedLines* memo) {
    if (!memo || text.size() < kEscapeInPlaceFrom) {
        if (memo) *memo = {};
        return escapeLines(text, from, quote);
    }
    return escapeLinesAgain(*memo, text, from, quote);
}

QString prefixLines(const QString& text, const QString& first, const QString& rest) {
    QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) lines[i] = (i == 0 ? first : rest) + lines[i];
    return lines.join(u'\n');
}

QString codeFence(const QString& code) {
    int longest = 0;
    for (const QString& line : code.split(u'\n')) longest = std::max(longest, leadingRun(line.trimmed(), u'`'));
    return QString(longest >= 3 ? longest + 1 : 3, u'`');
}

QString writeBlock(const EditorBlock& b, BodyWriter::EscapedLines* memo = nullptr) {
    QString text;
    switch (b.type) {
    case BlockType::code: text = b.inline_.plain; break;
    case BlockType::divider:
    case BlockType::table:
    case BlockType::columns: break;
    case BlockType::quote: text = escapeLines(b.inline_.toMarkdown(), 0, true, memo); break;
    case BlockType::callout: text = escapeLines(b.inline_.toMarkdown(), 1, true, memo); break;
    default: text = escapeLines(b.inline_.toMarkdown(), b.type == BlockType::paragraph ? 0 : 1, false, memo); break;
    }
    switch (b.type) {
    // An empty paragraph, kept as spacing, is the empty line's guard alone.
    case BlockType::paragraph: return text.isEmpty() ? QStringLiteral("\\") : text;
    case BlockType::h1: return QStringLiteral("# ") + text;
    case BlockType::h2: return QStringLiteral("## ") + text;
    case BlockType::h3: return QStringLiteral("### ") + text;
    case BlockType::bullet: return QStringLiteral("- ") + text;
    case BlockType::numbered: {
        const QString number = b.listNumber.isEmpty() ? QStringLiteral("1") : b.listNumber;
        // An empty item is its bare prefix, which reads back as an item only for "1.": another number
        // is kept by the empty line's guard after it.
        if (text.isEmpty() && number != u"1") return number + QStringLiteral(". \\");
        return number + QStringLiteral(". ") + text;
    }
    case BlockType::todo: return (b.checked ? QStringLiteral("- [x] ") : QStringLiteral("- [ ] ")) + text;
    case BlockType::quote: return prefixLines(text, QStringLiteral("> "), QStringLiteral("> "));
    case BlockType::callout:
        return prefixLines(text, QStringLiteral("> ") + b.calloutIcon.value_or(QString::fromUtf8(defaultCalloutIcon)) + u' ',
                           QStringLiteral("> "));
    case BlockType::divider: return QStringLiteral("---");
    case BlockType::code: {
        // A fence longer than any backquote run at a line start keeps such lines inside the code.
        const QString fence = codeFence(text);
        // A language that begins with a backquote stands apart from the fence, which would take it in.
        const QString lang = b.codeLang.value_or(QString());
        return fence + (lang.startsWith(u'`') ? QStringLiteral(" ") : QString()) + lang + u'\n' + text + u'\n' + fence;
    }
    case BlockType::table: return serializeTableRows(b.tableRows);
    case BlockType::columns:
        return serializeColumns(b.columnMarkdowns.isEmpty() ? QStringList{QString(), QString()} : b.columnMarkdowns);
    }
    return text;
}

}  // namespace

std::vector<EditorBlock> parseMarkdownToBlocks(const QString& markdown, const std::optional<QString>& title) {
    if (markdown.trimmed().isEmpty()) return {createBlock(BlockType::paragraph)};
    std::vector<EditorBlock> blocks = BodyReader(markdown).read();
    if (title && blocks.size() >= 2 && blocks.front().type == BlockType::h1 &&
        blocks.front().content().trimmed().toLower() == title->trimmed().toLower())
        blocks.erase(blocks.begin());
    if (blocks.empty()) blocks.push_back(createBlock(BlockType::paragraph));
    return blocks;
}

namespace {

// A note that is one empty paragraph has an empty body.
bool emptyBody(const std::vector<EditorBlock>& blocks) {
    return blocks.size() == 1 && blocks.front().type == BlockType::paragraph && blocks.front().inline_.plain.isEmpty();
}

}  // namespace

QString BodyWriter::write(const std::vector<EditorBlock>& blocks) {
    if (emptyBody(blocks)) return QString();
    // Copies share the written text: nothing of it is copied until the body is joined.
    std::vector<QString> parts;
    parts.reserve(blocks.size());
    qsizetype size = 0;
    for (const EditorBlock& b : blocks) {
        auto it = _written.find(b.id);
        if (it == _written.end()) {
            it = _written.insert(b.id, Written{b, QString(), {}});
            it->markdown = writeBlock(b, &it->lines);
        } else if (!(it->block == b)) {
            it->block = b;
            it->markdown = writeBlock(b, &it->lines);
        }
        parts.push_back(it->markdown);
        size += it->markdown.size() + 2;
    }
    QString out;
    out.reserve(size);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += QStringLiteral("\n\n");
        out += parts[i];
    }
    // Blocks gone since are let go of now and then, not on every write.
    if (std::size_t(_written.size()) > 2 * blocks.size() + 64) {
        QHash<QString, Written> live;
        live.reserve(qsizetype(blocks.size()));
        for (const EditorBlock& b : blocks)
            if (const auto it = _written.constFind(b.id); it != _written.constEnd()) live.insert(b.id, *it);
        _written = std::move(live);
    }
    return out;
}

QString serializeBlocksToMarkdown(const std::vector<EditorBlock>& blocks) {
    if (emptyBody(blocks)) return QString();
    QString out;
    bool first = true;
    for (const EditorBlock& b : blocks) {
        if (!first) out += QStringLiteral("\n\n");
        out += writeBlock(b);
        first = false;
    }
    return out;
}

QString serializeTableRows(const TableRows& rows) {
    if (rows.empty()) return QStringLiteral("|   |   |\n| --- | --- |\n|   |   |");
    qsizetype width = 0;
    for (const QStringList& row : rows) width = std::max(width, row.size());
    const auto line = [width](const QStringList& row) {
        QStringList cells;
        for (qsizetype i = 0; i < width; ++i) {
            QString cell = i < row.size() ? row[i] : QString();
            cell.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            cell.replace(u'\n', u' ');
            cell.replace(QStringLiteral("|"), QStringLiteral("\\|"));
            cell = cell.trimmed();
            if (isDashCell(cell)) cell.prepend(u'\\');
            cells.append(cell);
        }
        return QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |");
    };
    QStringList lines{line(rows.front())};
    lines.append(QStringLiteral("| ") + QStringList(width, QStringLiteral("---")).join(QStringLiteral(" | ")) +
                 QStringLiteral(" |"));
    for (std::size_t i = 1; i < rows.size(); ++i) lines.append(line(rows[i]));
    return lines.join(u'\n');
}

QString serializeColumns(const QStringList& lanes) {
    QStringList lines{QStringLiteral(":::columns ") + QString::number(lanes.size())};
    for (const QString& lane : lanes) {
        lines.append(QStringLiteral(":::col"));
        const QString text = lane.trimmed();
        if (!text.isEmpty()) {
            QStringList laneLines = text.split(u'\n');
            // A lane line the container reader would take for ":::" or ":::col" is kept as text.
            for (QString& l : laneLines)
                if (needsLaneEscape(l.trimmed())) l = addLeadingBackslash(l);
            lines.append(laneLines.join(u'\n'));
        }
        lines.append(QStringLiteral(":::"));
    }
    lines.append(QStringLiteral(":::"));
    return lines.join(u'\n');
}

QStringList splitTableRow(const QString& line) {
    QStringList cells = splitRawTableRow(line);
    unescapeDashCells(cells);
    return cells;
}

bool isTableSeparatorRow(const QStringList& cells) {
    return std::all_of(cells.begin(), cells.end(), [](const QString& cell) {
        QStringView c = QStringView(cell).trimmed();
        if (c.startsWith(u':')) c = c.mid(1);
        if (c.endsWith(u':')) c.chop(1);
        return !c.isEmpty() && std::all_of(c.begin(), c.end(), [](QChar ch) { return ch == u'-'; });
    });
}

}  // namespace tamvo::editor

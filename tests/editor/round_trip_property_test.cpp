// Random notes built through the editor's own operations must save and reopen as the same note.
#include "editor/block_controller.h"
#include "editor/block_markdown.h"
#include "editor_test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace tamvo::editor {
namespace round_trip_property_test {

using K = InlineAttrKind;

// Words a person may type, among them text that looks like the format's own markup (line-start signs,
// markers, fences, containers, links, escapes) and odd Unicode (marks, joiners, direction marks, other
// scripts' digits and blanks): all of it is text and must come back as typed.
const QStringList words = {"alpha", "beta", "gamma", "Über", "שלום", "مرحبا", "😀ok", "a]b", "(c)", "d\\",
                           "e)f", "g\\]", "42", "no:te", ":::columns", "\\:::columns", "h/i", "café", "mañana", "zz"};
const QStringList markupWords = {
    "2023.", "42.", "1.", "#", "##", "###", "####", "*", "-", ">", "# h", "## h", "- b", "* b", "+ b", "7. n", "1.x",
    "> q", "> 💡 c", "> 📌", "---", "***", "___", "| a | b |", "|", "| --- |", "```", "```js", "````", "~~~",
    ":::", ":::col", ":::columns 2", "**b**", "*i*", "~~s~~", "`c`", "[l](https://x.y)", "[@T](note:n)", "[ ] t",
    "[x]", "- [ ] t", "\\", "\\*", "\\#", "\\\\", "\\`", "a*b", "_u_", "<b>", "&amp;", "e\u0301", "\u200F", "\u200D",
    "👩‍💻", "🏳️‍🌈", "١.", "１.", "＃ x", "\u00A0x", "x\u2003y", "\u2028", "ﬁ", "Ωμέγα", "𝔘𝔫𝔦", "\u0000z"};
const QStringList urls = {"https://a.example/x", "http://b.example/p?q=1&r=(2)", "https://c.example/a b", "https://d.example/\\",
                          "HTTPS://e.example/Q", "Http://f.example", "hTtP://g.example/`x`"};
// Blanks and invisible characters where the format trims or splits: whitespace-only lines, indentation,
// blanks at a line's end, no-break spaces, control characters.
const QStringList blankWords = {" ", "  ", "\t", "\u00A0", "\n \n", "\n\t\n", "\n\n", "\n    ", "    ", "\u00A0\n",
                                "\u0001", "\u001f", "\u007f", "\u2003", "\n\\ ", " \\\n", "\\"};
const struct {
    const char* id;
    const char* title;
} notes[] = {{"n_1", "Plan"}, {"n-2", "[Draft] Plan"}, {"n3", "a\\"}, {"n4", "x)y"}, {"n5", "star (s)"}, {"n6", "שלום"}};
const QStringList codeLangs = {"js", "a`b", "`", "``x", "c++", "x y", "```"};
const QStringList codeFirstLines = {"int x = 1;", "```", "````md", "echo /tmp", "x = a / b", "  indented"};
const QStringList codeLines = {"```", "- not a list", "# not a heading", "", "  spaced  ", ":::", "| a |", "```js"};
const QStringList laneLines = {"lane text", "**bold** lane", ":::", ":::col x", "\\:::", "  indented", "", "- item", "> q"};
const QStringList cellTexts = {"", "a", "b c", "-", "--", ":-:", "x|y", "\\", "\\|", "Über"};
const QString icons[] = {QStringLiteral("💡"), QStringLiteral("📌"), QStringLiteral("⚠️")};

bool textual(BlockType t) {
    return t != BlockType::code && t != BlockType::table && t != BlockType::columns && t != BlockType::divider;
}

class Generator {
public:
    explicit Generator(unsigned seed) : rng(seed) {}

    BlockController build(int steps);

private:
    std::mt19937 rng;

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    template <typename T>
    const T& any(const QList<T>& list) { return list[pick(int(list.size()))]; }
    int position(const QString& s);
    std::pair<int, int> selection(const QString& s);
    int textBlock(const BlockController& c);
    void step(BlockController& c);
};

// A caret the editor can hold: never between the halves of a surrogate pair.
int Generator::position(const QString& s) {
    for (;;) {
        const int p = pick(int(s.size()) + 1);
        if (p == 0 || p == s.size() || !(s[p - 1].isHighSurrogate() && s[p].isLowSurrogate())) return p;
    }
}

std::pair<int, int> Generator::selection(const QString& s) {
    int a = position(s);
    int b = position(s);
    if (a > b) std::swap(a, b);
    return {a, b};
}

int Generator::textBlock(const BlockController& c) {
    std::vector<int> candidates;
    for (int i = 0; i < int(c.blocks().size()); ++i)
        if (textual(c.blocks()[std::size_t(i)].type)) candidates.push_back(i);
    return candidates.empty() ? -1 : candidates[std::size_t(pick(int(candidates.size())))];
}

void Generator::step(BlockController& c) {
    const int n = int(c.blocks().size());
    const int t = textBlock(c);
    const QString tid = t >= 0 ? c.blocks()[std::size_t(t)].id : QString();
    const AttributedText current = t >= 0 ? c.blocks()[std::size_t(t)].inline_ : AttributedText();
    switch (pick(20)) {
    case 0: case 1: case 2: case 3: {
        if (t < 0) break;
        AttributedText next = current;
        const bool markup = pick(2) == 0;
        int p = position(next.plain);
        // Markup at a line start is what the block rules look at.
        if (markup && pick(2)) p = int(next.plain.lastIndexOf(u'\n', p - 1) + 1);
        const QString& word = markup ? any(markupWords) : pick(3) == 0 ? any(blankWords) : any(words);
        next.insert(p, pick(3) == 0 ? word + u' ' : word);
        c.setInline(tid, next);
        break;
    }
    case 4: {
        if (t < 0) break;
        AttributedText next = current;
        next.insert(position(next.plain), pick(2) ? QStringLiteral("\n") : QStringLiteral(" "));
        c.setInline(tid, next);
        break;
    }
    case 5: case 6: {
        if (t < 0) break;
        AttributedText next = current;
        const auto [a, b] = selection(next.plain);
        next.toggleMark(a, b, K(pick(4)));
        c.setInline(tid, next);
        break;
    }
    case 7: {
        if (t < 0) break;
        AttributedText next = current;
        const auto [a, b] = selection(next.plain);
        next.applyLink(a, b, any(urls));
        c.setInline(tid, next);
        break;
    }
    case 8: {
        if (t < 0) break;
        const auto& note = notes[pick(int(std::size(notes)))];
        const int p = position(current.plain);
        c.insertMention(tid, p, note.id, pick(2) ? std::optional<int>(p) : std::nullopt, note.title);
        break;
    }
    case 9:
        if (t >= 0) c.handleEnter(tid, position(current.plain));
        break;
    case 10:
        c.handleBackspaceAtStart(c.blocks()[std::size_t(pick(n))].id);
        break;
    case 11: {
        const BlockType type = BlockType(pick(13));
        const EditorBlock& b = c.blocks()[std::size_t(pick(n))];
        // Now and then a range of its text as the "/" command that chose the type.
        const auto command = pick(2) == 0 ? std::optional(selection(b.content())) : std::nullopt;
        c.convertType(b.id, type, icons[pick(3)], command);
        break;
    }
    case 12: {
        if (t < 0) break;
        static const QStringList prefixes = {"# ", "## ", "### ", "- ", "* ", "7. ", "[] ", "[ ] ", "> "};
        AttributedText next = current;
        next.insert(0, any(prefixes));
        c.setInline(tid, next);
        break;
    }
    case 13: {
        std::vector<int> structured;
        for (int i = 0; i < n; ++i)
            if (!textual(c.blocks()[std::size_t(i)].type)) structured.push_back(i);
        if (structured.empty()) break;
        const EditorBlock& b = c.blocks()[std::size_t(structured[std::size_t(pick(int(structured.size())))])];
        if (b.type == BlockType::table) {
            const int width = 1 + pick(3);
            TableRows rows;
            for (int r = 0, count = 1 + pick(4); r < count; ++r) {
                QStringList row;
                for (int k = 0; k < width; ++k) row.append(any(cellTexts));
                rows.push_back(row);
            }
            c.setTableRows(b.id, rows);
        } else if (b.type == BlockType::columns) {
            QStringList lanes;
            for (int l = 0, count = 2 + pick(2); l < count; ++l) {
                QStringList lines{QStringLiteral("start")};
                for (int k = 0, more = pick(4); k < more; ++k) lines.append(any(laneLines));
                lanes.append(lines.join(u'\n').trimmed());
            }
            c.setColumnMarkdowns(b.id, lanes);
        } else if (b.type == BlockType::code) {
            QStringList lines{any(codeFirstLines)};
            for (int k = 0, more = pick(4); k < more; ++k) lines.append(any(codeLines));
            c.setInline(b.id, AttributedText(lines.join(u'\n')));
            c.setCodeLang(b.id, pick(2) ? std::optional<QString>(any(codeLangs)) : std::nullopt);
        }
        break;
    }
    case 14: c.move(pick(n), pick(3) - 1); break;
    case 15: c.reorder(pick(n), pick(n)); break;
    case 16: pick(2) ? c.duplicate(pick(n)) : c.addBelow(pick(n)); break;
    case 17: if (n > 1) c.deleteBlock(c.blocks()[std::size_t(pick(n))].id); break;
    case 18: c.toggleTodo(c.blocks()[std::size_t(pick(n))].id); break;
    case 19: pick(2) ? (void)c.undo() : (void)c.redo(); break;
    }
}

BlockController Generator::build(int steps) {
    BlockController c;
    c.setInline(c.blocks()[0].id, AttributedText(QStringLiteral("start")));
    for (int i = 0; i < steps; ++i) step(c);
    return c;
}

// What the note shows: per position the marks, with a mark on a mention or link only when it covers
// all of it, and the unit itself.
QStringList coverage(const AttributedText& t) {
    const int n = t.length();
    std::vector<unsigned> marks(std::size_t(n), 0);
    std::vector<QString> unit(static_cast<std::size_t>(n));
    for (const InlineAttr& a : t.attrs) {
        const int s = std::clamp(a.start, 0, n), e = std::clamp(a.end, 0, n);
        for (int p = s; p < e; ++p) {
            if (a.kind == K::link || a.kind == K::mention)
                unit[std::size_t(p)] = QStringLiteral("%1 %2-%3 %4 %5 %6")
                                           .arg(int(a.kind)).arg(s).arg(e)
                                           .arg(a.url.value_or(""), a.noteId.value_or(""), a.noteTitle.value_or(""));
            else
                marks[std::size_t(p)] |= 1u << int(a.kind);
        }
    }
    for (int p = 0; p < n;) {
        if (unit[std::size_t(p)].isEmpty()) {
            ++p;
            continue;
        }
        int e = p;
        unsigned all = ~0u;
        while (e < n && unit[std::size_t(e)] == unit[std::size_t(p)]) all &= marks[std::size_t(e++)];
        all &= ~(1u << int(K::code));
        for (int q = p; q < e; ++q) marks[std::size_t(q)] = all;
        p = e;
    }
    QStringList out;
    for (int p = 0; p < n; ++p) out.append(QString::number(marks[std::size_t(p)]) + u'|' + unit[std::size_t(p)]);
    return out;
}

// The fields a block's type shows; `checked`, rows and lanes kept from earlier types are not written.
QString shown(const EditorBlock& b) {
    QString s = QString::fromLatin1(test::typeName(b.type)) + u'\n';
    switch (b.type) {
    case BlockType::todo: s += b.checked ? "x\n" : "-\n"; break;
    case BlockType::callout: s += b.calloutIcon.value_or(QStringLiteral("💡")) + u'\n'; break;
    case BlockType::code: s += b.codeLang.value_or(QString()) + u'\n' + b.content(); return s;
    case BlockType::divider: return s;
    case BlockType::table:
        for (const QStringList& r : b.tableRows) s += r.join(QStringLiteral("\t")) + u'\n';
        return s;
    case BlockType::columns:
        s += (b.columnMarkdowns.isEmpty() ? QStringList{"", ""} : b.columnMarkdowns).join(QStringLiteral("\n||\n"));
        return s;
    default: break;
    }
    return s + b.content() + u'\n' + coverage(b.inline_).join(u',');
}

TEST(RoundTripProperty, NotesBuiltByTheEditorReopenUnchanged) {
    constexpr int cases = 7000;
    int compared = 0;
    // The corpus must reach the forms the mends are about, or passing would say little.
    const QStringList forms = {"\\*", "\\#", "\\- ", "\\| ", "\\`", "\\[",  "[@\\[", "](http",
                               "](<http", "\n| ", ":::col\n", "````", "\\:::", "*\n", "- [x]", "> 📌",
                               // two tables one after the other
                               "|\n\n| ",
                               // an empty paragraph between blocks, a list number kept, a one-row table
                               "\n\n\\\n\n", "7. ", "| --- |\n\n"};
    std::vector<int> seen(std::size_t(forms.size()), 0);
    for (int seed = 1; seed <= cases; ++seed) {
        Generator generator(unsigned(seed) * 7919u);
        const BlockController c = generator.build(5 + seed % 40);
        const QString written = c.toMarkdown();
        const std::vector<EditorBlock> back = parseMarkdownToBlocks(written);
        ASSERT_EQ(back.size(), c.blocks().size()) << "seed " << seed << "\n" << written.toStdString();
        for (std::size_t i = 0; i < back.size(); ++i) {
            ASSERT_EQ(shown(back[i]), shown(c.blocks()[i]))
                << "seed " << seed << " block " << i << "\n" << written.toStdString();
        }
        ASSERT_EQ(numberedListOrdinals(back), numberedListOrdinals(c.blocks())) << "seed " << seed << "\n" << written.toStdString();
        ASSERT_EQ(serializeBlocksToMarkdown(back), written) << "seed " << seed;
        ++compared;
        for (qsizetype f = 0; f < forms.size(); ++f) seen[std::size_t(f)] += written.contains(forms[f]) ? 1 : 0;
    }
    EXPECT_EQ(compared, cases);
    for (qsizetype f = 0; f < forms.size(); ++f) EXPECT_GE(seen[std::size_t(f)], 20) << forms[f].toStdString();
}

}  // namespace
}  // namespace tamvo::editor

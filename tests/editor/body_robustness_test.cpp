// Bodies written by the backend hold markdown the dialect does not cover; reading them must keep
// every word, and writing what was read must settle after one pass.
#include "editor/block_markdown.h"
#include "editor_test_support.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

namespace tamvo::editor {
namespace body_robustness_test {

// The letters of a text, sorted, after dropping syntax that is not text: item numbers (the format
// renumbers them), container and to-do markers, the mention scheme. Letters, not words, because
// markers that are read away may join two words into one.
QString letters(const QString& text, bool dropSyntax) {
    static const QRegularExpression syntax(
        QStringLiteral(R"((?m)^\s*\d+\.\s|:::col(umns)?|\(note:|(?m)^\s*[-*]\s+\[[ xX]\])"));
    QString t = text;
    if (dropSyntax) t.replace(syntax, QStringLiteral(" "));
    QString out;
    for (const QChar c : t)
        if (c.isLetter()) out += c;
    std::sort(out.begin(), out.end());
    return out;
}

QString everythingKept(const std::vector<EditorBlock>& blocks) {
    QString all;
    for (const EditorBlock& b : blocks) {
        all += b.content() + u' ' + b.codeLang.value_or(QString()) + u' ' + b.columnMarkdowns.join(u' ') + u' ';
        for (const QStringList& row : b.tableRows) all += row.join(u' ') + u' ';
        for (const InlineAttr& a : b.inline_.attrs) all += a.url.value_or(QString()) + u' ' + a.noteId.value_or(QString()) + u' ';
    }
    return all;
}

void expectNoLetterLost(const QString& body) {
    const std::vector<EditorBlock> blocks = parseMarkdownToBlocks(body);
    const QString before = letters(body, true);
    const QString after = letters(everythingKept(blocks), false);
    QString missing;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(missing));
    EXPECT_TRUE(missing.isEmpty()) << "lost letters " << missing.toStdString() << " from\n"
                                   << body.toStdString() << "\nread as\n" << test::describe(blocks).toStdString();
}

TEST(BackendBodies, ForeignMarkdownKeepsEveryWord) {
    const QString bodies[] = {
        "# Meeting\n\n## Decisions\n\n- alpha\n  - nested beta\n    - deeper gamma\n+ plus item\n1) paren item\n\n#### small heading",
        "~~~python\nprint(tilde)\n~~~\n\n<div>html block</div>\n\n![image alt](https://img.example/x.png)\n\n[ref link][one]\n\n[one]: https://ref.example",
        "| Name | Status |\n|:-----|-------:|\n| Ann | done |\n\n\n| Bob | open |\n| --- | --- |\n| --- | --- |\n| Cid | late |",
        "> quote one\n>> nested quote\n> 📎 other icon\n\n> 💡 tip\ncontinued tip\n\n> ⚠ warning without selector",
        ":::columns 2\nstray words\n:::col\nleft lane\n:::col\nright lane\n\n:::\nafter columns\n:::col\nloose col",
        "```\nunclosed fence\n- with list\n# and heading",
        "Setext heading\n==============\n\nAnother\n-------\n\n***bold italic*** and __underscored__ and _single_",
        "tabs\tinside\r\nwindows lines\r\n\r\n\u00A0nbsp lead\u2003em space",
        "[@Broken](note:bad id) and [@Ok](note:ok_1) and [label](mailto:someone) and <https://auto.link>",
        "**unclosed bold and *unclosed italic and `unclosed code and ~~unclosed strike",
        "1. first\n2. second\n10. tenth\n\n- [ ] open task\n- [x] done task\n* [X] star task\n- [] not a task",
        "---\n___\n***\n- - -\n\n| only | header |",
    };
    for (const QString& body : bodies) {
        expectNoLetterLost(body);
        // The first save normalises such a body; saving what was read again changes nothing.
        const QString once = serializeBlocksToMarkdown(parseMarkdownToBlocks(body));
        EXPECT_EQ(serializeBlocksToMarkdown(parseMarkdownToBlocks(once)), once) << body.toStdString();
    }
}

const QStringList fragments = {"word",    "other",  " ",       "  ",      "\n",        "\n\n",     "**",   "*",
                               "~~",      "`",      "```",     "````",    "[",         "]",        "(",    ")",
                               "[@",      "](note:n1)", "](https://x.y/z)", "- ",  "* ",      "# ",   "## ",
                               "> ",      "> 💡 ",  "1. ",     "| cell ", "|",         "| --- ",   ":::columns", ":::col",
                               ":::",     "---",    "\\",      "\\]",     "- [ ] ",    "- [x] ",   "\t",   "עברית"};

QString soup(std::mt19937& rng) {
    std::uniform_int_distribution<int> count(1, 60);
    std::uniform_int_distribution<int> pick(0, int(fragments.size()) - 1);
    QString s;
    for (int i = 0, n = count(rng); i < n; ++i) s += fragments[pick(rng)];
    return s;
}

// Marker soup may not settle after one save (a pair of markers read away on the first reading can expose
// a line-start sign), but no save of it ever loses a letter.
TEST(BackendBodies, RandomMarkdownSoupNeverLosesText) {
    std::mt19937 rng(20261214);
    for (int i = 0; i < 3000 && !HasFailure(); ++i) {
        const QString body = soup(rng);
        expectNoLetterLost(body);
        const QString once = serializeBlocksToMarkdown(parseMarkdownToBlocks(body));
        expectNoLetterLost(once);
        const QString twice = serializeBlocksToMarkdown(parseMarkdownToBlocks(once));
        EXPECT_EQ(letters(twice, false), letters(once, false)) << body.toStdString();
    }
}

}  // namespace
}  // namespace tamvo::editor

#include "editor/editor_block.h"

#include <random>

namespace tamvo::editor {

const char* const defaultCalloutIcon = "💡";

QString generateBlockId() {
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> draw(0, 2147483646);
    // Built in place: a body of thousands of blocks draws an id for each on every read.
    char16_t digits[16];
    int n = 0;
    unsigned value = unsigned(draw(generator));
    do {
        const unsigned d = value % 36;
        digits[n++] = char16_t(d < 10 ? u'0' + d : u'a' + (d - 10));
        value /= 36;
    } while (value != 0);
    QString id(n + 2, Qt::Uninitialized);
    QChar* out = id.data();
    out[0] = u'b';
    out[1] = u'_';
    for (int i = 0; i < n; ++i) out[2 + i] = digits[n - 1 - i];
    return id;
}

EditorBlock createBlock(BlockType type, AttributedText inlineText, bool checked, std::optional<QString> calloutIcon,
                        std::optional<QString> codeLang, TableRows tableRows, QStringList columnMarkdowns) {
    EditorBlock b;
    b.id = generateBlockId();
    b.type = type;
    b.inline_ = std::move(inlineText);
    b.checked = checked;
    b.calloutIcon = std::move(calloutIcon);
    b.codeLang = std::move(codeLang);
    b.tableRows = std::move(tableRows);
    b.columnMarkdowns = std::move(columnMarkdowns);
    return b;
}

EditorBlock createBlockFromMarkdown(BlockType type, const QString& content) {
    return createBlock(type, AttributedText::fromMarkdown(content));
}

int numberedListOrdinal(const std::vector<EditorBlock>& blocks, int index) {
    if (index < 0 || index >= int(blocks.size()) || blocks[std::size_t(index)].type != BlockType::numbered) return 1;
    int count = 0;
    int first = index;
    for (int i = index; i >= 0; --i) {
        const BlockType t = blocks[std::size_t(i)].type;
        if (t == BlockType::numbered) {
            ++count;
            first = i;
        } else if (t != BlockType::bullet && t != BlockType::todo) {
            break;
        }
    }
    const QString& start = blocks[std::size_t(first)].listNumber;
    return (start.isEmpty() ? 1 : start.toInt()) + count - 1;
}

std::vector<int> numberedListOrdinals(const std::vector<EditorBlock>& blocks) {
    std::vector<int> out(blocks.size(), 1);
    std::optional<int> last;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const EditorBlock& b = blocks[i];
        if (b.type == BlockType::numbered) {
            out[i] = last ? *last + 1 : (b.listNumber.isEmpty() ? 1 : b.listNumber.toInt());
            last = out[i];
        } else if (b.type != BlockType::bullet && b.type != BlockType::todo) {
            last.reset();
        }
    }
    return out;
}

MarkdownPrefix detectMarkdownPrefix(const QString& text) {
    const auto take = [&](BlockType type, int n) {
        return MarkdownPrefix{type, text.mid(n), n, false};
    };
    if (text.startsWith(QStringLiteral("# "))) return take(BlockType::h1, 2);
    if (text.startsWith(QStringLiteral("## "))) return take(BlockType::h2, 3);
    if (text.startsWith(QStringLiteral("### "))) return take(BlockType::h3, 4);
    if (text.startsWith(QStringLiteral("- ")) || text.startsWith(QStringLiteral("* "))) return take(BlockType::bullet, 2);
    // Only ASCII digits number an item, as in the body reader.
    int i = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i;
    // A line break after "2023." is Enter within the block, not a typed list marker: it would take the
    // number away with it.
    const auto typedBlank = [](QChar c) {
        return c.isSpace() && c != u'\n' && c != u'\r' && c != QChar(QChar::LineSeparator) &&
               c != QChar(QChar::ParagraphSeparator);
    };
    if (i > 0 && i <= maxListNumberDigits && i + 1 < text.size() && text[i] == u'.' && typedBlank(text[i + 1])) {
        MarkdownPrefix p = take(BlockType::numbered, i + 2);
        p.number = text.left(i);
        return p;
    }
    if (text.startsWith(QStringLiteral("[] "))) return take(BlockType::todo, 3);
    if (text.startsWith(QStringLiteral("[ ] "))) return take(BlockType::todo, 4);
    if (text.startsWith(QStringLiteral("> "))) return take(BlockType::quote, 2);
    if (text == QStringLiteral("---") || text == QStringLiteral("***"))
        return MarkdownPrefix{BlockType::divider, QString(), int(text.size()), false};
    return MarkdownPrefix{std::nullopt, text, 0, false};
}

bool blockAllowsSoftContinuation(BlockType type) {
    switch (type) {
    case BlockType::divider:
    case BlockType::code:
    case BlockType::table:
    case BlockType::columns: return false;
    default: return true;
    }
}

bool blockOpensInlineMenus(BlockType type) {
    return type != BlockType::code && type != BlockType::divider && type != BlockType::table &&
           type != BlockType::columns;
}

void appendSoftContinuationLine(EditorBlock& block, const QString& line) {
    const AttributedText read = AttributedText::fromMarkdown(line);
    if (block.inline_.plain.isEmpty()) {
        block.inline_ = read;
        return;
    }
    const int end = block.inline_.length();
    block.inline_.insert(end, QStringLiteral("\n"));
    block.inline_.insertAttributed(end + 1, read);
}

}  // namespace tamvo::editor

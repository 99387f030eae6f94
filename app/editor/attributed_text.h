#pragma once

#include "editor/inline_attr.h"

#include <QString>

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tamvo::editor {

// The mention form in markdown: group 1 the title (with "\[", "\]" and "\\" escapes), group 2 the note id.
extern const char* const noteLinkRegex;

// Undoes the label escapes of the inline dialect ("\[", "\]" and "\\"); other backslashes stay text.
QString unescapeMarkdownLabel(const QString& label);

// The rich text of one block: plain text plus ranges in UTF-16 code units.
class AttributedText {
public:
    QString plain;
    std::vector<InlineAttr> attrs;

    AttributedText() = default;
    explicit AttributedText(QString plainText, std::vector<InlineAttr> attributes = {});

    static AttributedText empty();
    static AttributedText fromPlain(const QString& text);
    static AttributedText fromMarkdown(const QString& markdown);
    static bool looksLikeMarkdown(const QString& text);

    AttributedText copy() const;
    int length() const { return int(plain.size()); }
    QString toMarkdown() const;

    void replace(int start, int end, const QString& text);
    void insert(int offset, const QString& text);
    void deleteRange(int start, int end);
    void insertAttributed(int offset, const AttributedText& other);
    void append(const AttributedText& other);
    std::pair<AttributedText, AttributedText> split(int offset) const;
    AttributedText slice(int start, int end) const;

    void toggleMark(int start, int end, InlineAttrKind kind);
    bool hasMark(int start, int end, InlineAttrKind kind) const;
    std::set<InlineAttrKind> activeMarks(int start, int end) const;
    // Sets or clears one mark over exactly [start, end), cutting runs instead of removing them whole.
    void setMark(int start, int end, InlineAttrKind kind, bool on);

    void applyLink(int start, int end, const QString& url);
    void clearLink(int start, int end);
    std::optional<InlineAttr> linkAtOffset(int offset) const;

    int insertMention(int caret, const QString& noteId, std::optional<int> replaceFrom, const QString& title);
    std::optional<InlineAttr> mentionAtOffset(int offset) const;
    std::optional<InlineAttr> mentionBeforeCaret(int caret) const;
    std::optional<InlineAttr> mentionAfterCaret(int caret) const;
    std::optional<int> deleteMentionAt(int caret, bool forward);
    int snapCaretAroundMention(int offset, bool towardStart) const;

    // Drops empty ranges, merges touching ranges of one mark (and of one link target), sorts by start, end.
    void normalize();

    bool operator==(const AttributedText&) const = default;

private:
    int clamp(int offset) const;
};

// A link target as the body can hold it: a line holds no line break, so those are percent-encoded;
// everything else stays as given.
QString keepableLinkUrl(const QString& url);

}  // namespace tamvo::editor

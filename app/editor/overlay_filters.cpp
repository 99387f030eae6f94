#include "editor/overlay_filters.h"

namespace tamvo::editor {

const std::vector<SlashMenuItem>& slashMenuItems() {
    static const std::vector<SlashMenuItem> items = {
        {BlockType::paragraph, "Text", "Plain paragraph", {"text", "paragraph", "p", "plain"}, std::nullopt},
        {BlockType::h1, "Heading 1", "Large section title", {"heading 1", "h1", "header", "title", "big"}, std::nullopt},
        {BlockType::h2, "Heading 2", "Medium heading", {"heading 2", "h2", "subheading", "medium"}, std::nullopt},
        {BlockType::h3, "Heading 3", "Small heading", {"heading 3", "h3", "small heading"}, std::nullopt},
        {BlockType::todo, "To-do", "Checklist item", {"todo", "task", "check", "checklist", "checkbox"}, std::nullopt},
        {BlockType::bullet, "Bulleted list", "Unordered list", {"bullet", "list", "unordered", "points"}, std::nullopt},
        {BlockType::numbered, "Numbered list", "Ordered list", {"numbered", "numbers", "ordered", "123"}, std::nullopt},
        {BlockType::quote, "Quote", "Call out a quote", {"quote", "blockquote", "cite"}, std::nullopt},
        {BlockType::callout, "Callout", "Highlighted note", {"callout", "note", "tip", "alert", "box", "highlight"},
         QString::fromUtf8(defaultCalloutIcon)},
        {BlockType::divider, "Divider", "Horizontal rule", {"divider", "rule", "line", "separator", "hr"}, std::nullopt},
        {BlockType::code, "Code", "Code block", {"code", "snippet", "syntax", "mono"}, std::nullopt},
        {BlockType::table, "Table", "Rows and columns", {"table", "grid", "spreadsheet", "cells"}, std::nullopt},
        {BlockType::columns, "Columns", QString::fromUtf8("2\u20133 column layout"), {"columns", "layout", "split", "grid"},
         std::nullopt},
    };
    return items;
}

std::vector<SlashMenuItem> filterSlashItems(const QString& query) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return slashMenuItems();
    std::vector<SlashMenuItem> out;
    for (const SlashMenuItem& item : slashMenuItems()) {
        bool keep = item.title.toLower().contains(q) || item.description.toLower().contains(q);
        for (const QString& k : item.keywords) keep = keep || k.contains(q) || q.contains(k);
        if (keep) out.push_back(item);
    }
    return out;
}

std::vector<MentionPage> filterMentionPages(const std::vector<MentionPage>& pages, const QString& query) {
    const QString q = query.trimmed().toLower();
    std::vector<MentionPage> out;
    for (const MentionPage& page : pages) {
        if (page.isMeeting) continue;
        if (!q.isEmpty() && !page.title.toLower().contains(q)) continue;
        out.push_back(page);
        if (int(out.size()) == mentionPickerLimit) break;
    }
    return out;
}

}  // namespace tamvo::editor

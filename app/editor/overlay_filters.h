#pragma once

#include "editor/editor_block.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tamvo::editor {

// One entry of the "/" menu: the block type it makes and the words that find it.
struct SlashMenuItem {
    BlockType type;
    QString title;
    QString description;
    QStringList keywords;
    std::optional<QString> calloutIcon;
};

const std::vector<SlashMenuItem>& slashMenuItems();
// The entries whose title or description contains the trimmed, lower-cased query, or one of whose
// keywords contains it or is contained in it; all of them for an empty query. In list order.
std::vector<SlashMenuItem> filterSlashItems(const QString& query);

// What the mention picker knows of a note.
struct MentionPage {
    QString id;
    QString title;
    QString icon;
    bool isMeeting = false;
};

constexpr int mentionPickerLimit = 12;
// At most 12 notes that are not meeting notes, whose title contains the trimmed, lower-cased query.
std::vector<MentionPage> filterMentionPages(const std::vector<MentionPage>& pages, const QString& query);

}  // namespace tamvo::editor

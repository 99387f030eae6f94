#pragma once

#include <QString>
#include <Qt>

#include <optional>

namespace tamvo {

enum class ScriptLean { rtl, ltr, neutral };

// The visible words of a markdown text: mentions, images, code and tags removed, links reduced to
// their text, one leading block marker dropped.
QString stripMarkdownAndTags(const QString& text);
// Which script has more characters.
ScriptLean scriptRatioLean(const QString& text);
// The script of the first strong character.
ScriptLean firstStrongScript(const QString& text);
// The direction of one block or line.
Qt::LayoutDirection resolveTextDirection(const QString& text,
                                         std::optional<Qt::LayoutDirection> documentDefault = std::nullopt);
// The direction of a whole document.
Qt::LayoutDirection detectDocumentTextDirection(const QString& text);
bool isRtlText(const QString& text);

}  // namespace tamvo

#pragma once

// The text-direction vote of App core, reduced to what block direction needs. App core will own the
// shared version; this one is kept to the same rules so the two can be folded together.

#include <QString>
#include <Qt>

#include <optional>

namespace tamvo::editor::textvote {

enum class ScriptLean { rtl, ltr, neutral };

QString stripMarkdownAndTags(const QString& text);
ScriptLean scriptRatioLean(const QString& text);
ScriptLean firstStrongScript(const QString& text);
Qt::LayoutDirection resolveTextDirection(const QString& text, std::optional<Qt::LayoutDirection> documentDefault = {});
Qt::LayoutDirection detectDocumentTextDirection(const QString& text);

}  // namespace tamvo::editor::textvote

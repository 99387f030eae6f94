#pragma once

#include "editor/editor_block.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tamvo::editor {

std::vector<EditorBlock> parseMarkdownToBlocks(const QString& markdown, const std::optional<QString>& title = {});
QString serializeBlocksToMarkdown(const std::vector<EditorBlock>& blocks);
QString serializeTableRows(const TableRows& rows);
QString serializeColumns(const QStringList& lanes);
QStringList splitTableRow(const QString& line);
bool isTableSeparatorRow(const QStringList& cells);

}  // namespace tamvo::editor

#pragma once

#include "editor/editor_block.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tamvo::editor {

std::vector<EditorBlock> parseMarkdownToBlocks(const QString& markdown, const std::optional<QString>& title = {});
QString serializeBlocksToMarkdown(const std::vector<EditorBlock>& blocks);

// Writes the bodies of one editor as its blocks change, as serializeBlocksToMarkdown does: a block
// equal to the one last written under its id is not written again, so a keystroke in a long note
// writes one block.
class BodyWriter {
public:
    QString write(const std::vector<EditorBlock>& blocks);

    // A long text of many lines as last escaped, line by line, so that after an edit only the lines
    // it touched are escaped again.
    struct EscapedLines {
        QString text;
        QString escaped;
        std::vector<int> lineStarts;
        std::vector<int> escapedStarts;
        int from = -1;
        bool quote = false;
    };

private:
    struct Written {
        EditorBlock block;
        QString markdown;
        EscapedLines lines;
    };
    QHash<QString, Written> _written;
};
QString serializeTableRows(const TableRows& rows);
QString serializeColumns(const QStringList& lanes);
QStringList splitTableRow(const QString& line);
bool isTableSeparatorRow(const QStringList& cells);

}  // namespace tamvo::editor

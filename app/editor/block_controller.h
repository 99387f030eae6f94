#pragma once

#include "editor/editor_block.h"

#include <QHash>
#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace tamvo::editor {

struct BlockSnapshot {
    std::vector<EditorBlock> blocks;
    std::optional<QString> focusedBlockId;
    std::optional<int> caretOffset;
    // How many bodies from elsewhere the blocks have been carried over (see followBody).
    int carried = 0;
};

// The undoable editing model of one note body. Blocks are values: the list and every snapshot are
// deep copies of each other, so a stored step can be restored any number of times.
class BlockController {
public:
    static constexpr std::size_t undoLimit = 100;

    explicit BlockController(std::vector<EditorBlock> blocks = {});
    ~BlockController();
    BlockController(BlockController&&) noexcept;
    BlockController& operator=(BlockController&&) noexcept;

    const std::vector<EditorBlock>& blocks() const { return _blocks; }
    const EditorBlock* block(const QString& id) const;
    std::optional<QString> focusedBlockId() const { return _focusedBlockId; }
    std::optional<int> caretOffset() const { return _caretOffset; }
    bool canUndo() const { return !_undo.empty(); }
    bool canRedo() const { return !_redo.empty(); }
    std::size_t undoDepth() const { return _undo.size(); }
    std::size_t redoDepth() const { return _redo.size(); }

    QString toMarkdown() const;

    void replaceAll(std::vector<EditorBlock> blocks);
    // A body that came from elsewhere (the stored note, or a merge with another device's edits): it
    // is no step of this editor. It takes the place of the blocks without an undo step, and every
    // step of the history is carried onto it, so undo and redo take back only the edits made here.
    // A step is carried when undo or redo reaches it, so following a long note with a long history
    // costs one reading of it. Blocks the body holds unchanged keep their ids.
    void followBody(std::vector<EditorBlock> blocks);
    // Typing: one undo step per run of edits in one block. A markdown prefix converts the block only
    // when the edit completed it and every character of it was typed in this editor, and never in code.
    void setInline(const QString& id, const AttributedText& text);
    // Splits the block, ends a list, or, on a line of "---" or "***" typed here, makes that line a
    // divider with an empty paragraph after it for what is typed next.
    void handleEnter(const QString& id, int caret);
    // Whether the block's text is a divider's marker ("---" or "***") that was typed in this editor:
    // Enter then makes the divider. A marker read from the body, or a line holding more, stays text.
    bool holdsTypedDivider(const QString& id) const;
    bool handleBackspaceAtStart(const QString& id);
    // A conversion to a type that shows no text (divider, table, columns) of a block that still holds
    // text keeps that block and inserts the new one after it. `command` is the "/" and the query typed
    // to choose the type: exactly that range is taken out of the text first, and when nothing follows
    // it, the blank that opened it too.
    void convertType(const QString& id, BlockType type, std::optional<QString> calloutIcon = {},
                     std::optional<std::pair<int, int>> command = {});
    void insertMention(const QString& id, int caret, const QString& noteId, std::optional<int> replaceFrom,
                       const QString& title);
    void reorder(int from, int to);
    void move(int index, int delta);
    void duplicate(int index);
    void deleteBlock(const QString& id);
    void addBelow(int index);
    void toggleTodo(const QString& id);
    std::optional<QString> adjacentBlockId(const QString& id, int delta) const;
    void recordSnapshot(std::optional<int> caret = {});
    bool undo();
    bool redo();

    // Edits the editor makes on a block's own fields; they record no undo step.
    void setCodeLang(const QString& id, std::optional<QString> lang);
    void setTableRows(const QString& id, TableRows rows);
    void setColumnMarkdowns(const QString& id, QStringList lanes);

private:
    std::vector<EditorBlock> _blocks;
    std::optional<QString> _focusedBlockId;
    std::optional<int> _caretOffset;
    std::deque<BlockSnapshot> _undo;
    std::deque<BlockSnapshot> _redo;
    // How many characters at the start of a block's text were typed (or pasted) while this controller
    // lived: a markdown prefix turns the block only when all of it was, never over text read from the body.
    QHash<QString, int> _typedLead;
    // The block whose typing the newest undo step began; any other operation ends the run.
    std::optional<QString> _typingBlock;
    mutable QHash<QString, int> _index;
    mutable bool _indexDirty = true;
    // The bodies from elsewhere that steps of the history have still to be carried over, with the
    // blocks each replaced: the oldest is the `_firstFollowed`-th followed.
    struct Followed;
    std::deque<std::unique_ptr<Followed>> _followed;
    int _firstFollowed = 0;
    int _bodiesFollowed = 0;

    int indexOf(const QString& id) const;
    void changed() { _indexDirty = true; }
    void focus(const EditorBlock& b, std::optional<int> caret);
    BlockSnapshot snapshot(std::optional<int> caret) const;
    // `at` is the block the step was made in: undo puts the caret back there.
    void pushUndo(std::optional<int> caret, const std::optional<QString>& at = std::nullopt);
    void recordSnapshotIn(const QString& id, std::optional<int> caret);
    void convertAt(int index, BlockType type, std::optional<QString> calloutIcon);
    void restore(const BlockSnapshot& s);
    // Brings a step over every body followed since it was recorded.
    void carry(BlockSnapshot& step) const;
    // Lets go of followed bodies that no step of the history has still to be carried over.
    void forgetCarried();
};

}  // namespace tamvo::editor

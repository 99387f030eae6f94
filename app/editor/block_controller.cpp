#include "editor/block_controller.h"

#include "editor/block_markdown.h"
#include "editor/note_merge.h"

#include <QSet>

#include <algorithm>

namespace tamvo::editor {

namespace {

bool isBlank(const AttributedText& t) { return t.plain.trimmed().isEmpty(); }

std::vector<EditorBlock> orOneParagraph(std::vector<EditorBlock> blocks) {
    if (blocks.empty()) blocks.push_back(createBlock(BlockType::paragraph));
    return blocks;
}

// A merge may bring one block twice (an older copy beside the new one): the later gets an id of its own.
void makeIdsUnique(std::vector<EditorBlock>& blocks) {
    QSet<QString> seen;
    seen.reserve(qsizetype(blocks.size()));
    for (EditorBlock& b : blocks) {
        if (seen.contains(b.id)) b.id = generateBlockId();
        seen.insert(b.id);
    }
}

}  // namespace

struct BlockController::Followed {
    std::vector<EditorBlock> before;
    std::vector<EditorBlock> after;
    std::unique_ptr<BlockRebase> rebase;
};

BlockController::BlockController(std::vector<EditorBlock> blocks) : _blocks(orOneParagraph(std::move(blocks))) {}
BlockController::~BlockController() = default;
BlockController::BlockController(BlockController&&) noexcept = default;
BlockController& BlockController::operator=(BlockController&&) noexcept = default;

int BlockController::indexOf(const QString& id) const {
    // Typing looks a block up on every keystroke; the index keeps that independent of the note's size.
    if (_indexDirty) {
        _index.clear();
        _index.reserve(qsizetype(_blocks.size()));
        for (int i = int(_blocks.size()) - 1; i >= 0; --i) _index.insert(_blocks[std::size_t(i)].id, i);
        _indexDirty = false;
    }
    return _index.value(id, -1);
}

const EditorBlock* BlockController::block(const QString& id) const {
    const int i = indexOf(id);
    return i < 0 ? nullptr : &_blocks[std::size_t(i)];
}

void BlockController::focus(const EditorBlock& b, std::optional<int> caret) {
    _focusedBlockId = b.id;
    _caretOffset = caret;
}

QString BlockController::toMarkdown() const { return serializeBlocksToMarkdown(_blocks); }

BlockSnapshot BlockController::snapshot(std::optional<int> caret) const {
    return BlockSnapshot{_blocks, _focusedBlockId, caret ? caret : _caretOffset, _bodiesFollowed};
}

void BlockController::carry(BlockSnapshot& step) const {
    for (; step.carried < _bodiesFollowed; ++step.carried)
        step.blocks = _followed[std::size_t(step.carried - _firstFollowed)]->rebase->apply(std::move(step.blocks));
}

void BlockController::forgetCarried() {
    int oldest = _bodiesFollowed;
    for (const std::deque<BlockSnapshot>* history : {&_undo, &_redo})
        for (const BlockSnapshot& step : *history) oldest = std::min(oldest, step.carried);
    while (_firstFollowed < oldest && !_followed.empty()) {
        _followed.pop_front();
        ++_firstFollowed;
    }
}

void BlockController::pushUndo(std::optional<int> caret, const std::optional<QString>& at) {
    BlockSnapshot step = snapshot(caret);
    if (at) step.focusedBlockId = at;
    _undo.push_back(std::move(step));
    if (_undo.size() > undoLimit) _undo.pop_front();
    _redo.clear();
    if (!_followed.empty()) forgetCarried();
}

void BlockController::recordSnapshot(std::optional<int> caret) {
    pushUndo(caret);
    _typingBlock.reset();
}

void BlockController::recordSnapshotIn(const QString& id, std::optional<int> caret) {
    pushUndo(caret, id);
    _typingBlock.reset();
}

void BlockController::restore(const BlockSnapshot& s) {
    _blocks = orOneParagraph(s.blocks);
    _focusedBlockId = s.focusedBlockId ? s.focusedBlockId : std::optional<QString>(_blocks.front().id);
    _caretOffset = s.caretOffset;
    // Restored text counts as not typed: undoing a prefix conversion and typing the blank again keeps it.
    _typedLead.clear();
    _typingBlock.reset();
    changed();
}

bool BlockController::undo() {
    if (_undo.empty()) return false;
    carry(_undo.back());
    _redo.push_back(snapshot(std::nullopt));
    const BlockSnapshot step = std::move(_undo.back());
    _undo.pop_back();
    restore(step);
    forgetCarried();
    return true;
}

bool BlockController::redo() {
    if (_redo.empty()) return false;
    carry(_redo.back());
    _undo.push_back(snapshot(std::nullopt));
    const BlockSnapshot step = std::move(_redo.back());
    _redo.pop_back();
    restore(step);
    forgetCarried();
    return true;
}

void BlockController::replaceAll(std::vector<EditorBlock> blocks) {
    recordSnapshot();
    _blocks = orOneParagraph(std::move(blocks));
    changed();
}

void BlockController::followBody(std::vector<EditorBlock> blocks) {
    blocks = orOneParagraph(std::move(blocks));
    // What stayed as it was keeps its id: its field, caret and place in the history with it.
    const std::vector<int> kept = matchBlocks(_blocks, blocks);
    QHash<QString, int> typed;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i] < 0) continue;
        EditorBlock& stays = blocks[std::size_t(kept[i])];
        stays.id = _blocks[i].id;
        if (const auto lead = _typedLead.constFind(stays.id); lead != _typedLead.constEnd()) typed.insert(stays.id, *lead);
    }
    makeIdsUnique(blocks);
    // Each step holds what this editor's edits since then changed from the blocks before: the same
    // changes are made on the new body once undo or redo reaches it.
    if (!_undo.empty() || !_redo.empty()) {
        auto followed = std::make_unique<Followed>();
        followed->before = std::move(_blocks);
        followed->after = blocks;
        followed->rebase = std::make_unique<BlockRebase>(followed->before, followed->after);
        _followed.push_back(std::move(followed));
        ++_bodiesFollowed;
    } else {
        _firstFollowed = ++_bodiesFollowed;
    }
    _blocks = std::move(blocks);
    _typedLead = std::move(typed);
    changed();
    if (_typingBlock && !block(*_typingBlock)) _typingBlock.reset();
}

void BlockController::setInline(const QString& id, const AttributedText& text) {
    const int i = indexOf(id);
    if (i < 0) return;
    EditorBlock& b = _blocks[std::size_t(i)];
    if (b.inline_ == text) return;
    const QString& before = b.inline_.plain;
    const QString& after = text.plain;
    // The edit as one replaced range: [at, at + removed) of the old text became `inserted` characters.
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype at = 0;
    while (at < shorter && before[at] == after[at]) ++at;
    qsizetype tail = 0;
    while (tail < shorter - at && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
    const int removed = int(before.size() - at - tail);
    const int inserted = int(after.size() - at - tail);
    const int typedBefore = _typedLead.value(id, 0);
    const int typed = at <= typedBefore ? int(at) + inserted + std::max(0, typedBefore - int(at) - removed) : typedBefore;
    MarkdownPrefix prefix = b.type == BlockType::code ? MarkdownPrefix{} : detectMarkdownPrefix(after);
    // A divider's marker turns the line on Enter, once the line is known to hold nothing more.
    if (prefix.type == BlockType::divider) prefix = MarkdownPrefix{};
    const MarkdownPrefix had = prefix.type ? detectMarkdownPrefix(before) : MarkdownPrefix{};
    const bool typedPrefix = prefix.type && prefix.removed <= typed && at <= prefix.removed &&
                             !(had.type == prefix.type && had.removed == prefix.removed);
    if (!typedPrefix) {
        if (_typingBlock != id) {
            pushUndo(int(at) + removed, id);
            _typingBlock = id;
        }
        _blocks[std::size_t(i)].inline_ = text;
        _typedLead.insert(id, typed);
        return;
    }
    // The step before this keystroke, so that undo gives back the typed prefix as text.
    recordSnapshotIn(id, int(at) + removed);
    EditorBlock& target = _blocks[std::size_t(i)];
    target.type = *prefix.type;
    if (target.type == BlockType::divider) {
        target.inline_ = AttributedText();
    } else {
        target.inline_ = text;
        target.inline_.replace(0, prefix.removed, QString());
    }
    if (target.type == BlockType::todo) target.checked = false;
    if (target.type == BlockType::numbered) target.listNumber = prefix.number;
    _typedLead.insert(id, typed - prefix.removed);
}

bool BlockController::holdsTypedDivider(const QString& id) const {
    const int i = indexOf(id);
    if (i < 0) return false;
    const EditorBlock& b = _blocks[std::size_t(i)];
    return b.type != BlockType::code && detectMarkdownPrefix(b.inline_.plain).type == BlockType::divider &&
           _typedLead.value(id, 0) >= b.inline_.length();
}

void BlockController::handleEnter(const QString& id, int caret) {
    const int i = indexOf(id);
    if (i < 0) return;
    const bool divider = holdsTypedDivider(id);
    recordSnapshotIn(id, caret);
    EditorBlock& b = _blocks[std::size_t(i)];
    if (divider) {
        b.type = BlockType::divider;
        b.inline_ = AttributedText();
        _typedLead.remove(id);
        _blocks.insert(_blocks.begin() + i + 1, createBlock(BlockType::paragraph));
        changed();
        focus(_blocks[std::size_t(i) + 1], 0);
        return;
    }
    const bool listLike = b.type == BlockType::bullet || b.type == BlockType::numbered || b.type == BlockType::todo ||
                          b.type == BlockType::quote;
    if (listLike && isBlank(b.inline_)) {
        b.type = BlockType::paragraph;
        focus(b, 0);
        return;
    }
    const int at = b.inline_.snapCaretAroundMention(std::clamp(caret, 0, b.inline_.length()), false);
    auto [first, second] = b.inline_.split(at);
    b.inline_ = std::move(first);
    const bool continues = b.type == BlockType::bullet || b.type == BlockType::numbered || b.type == BlockType::todo;
    EditorBlock next = createBlock(continues ? b.type : BlockType::paragraph, std::move(second));
    _blocks.insert(_blocks.begin() + i + 1, std::move(next));
    changed();
    focus(_blocks[std::size_t(i) + 1], 0);
}

bool BlockController::handleBackspaceAtStart(const QString& id) {
    const int i = indexOf(id);
    if (i < 0) return false;
    EditorBlock& b = _blocks[std::size_t(i)];
    if (b.type != BlockType::paragraph) {
        recordSnapshotIn(id, 0);
        _blocks[std::size_t(i)].type = BlockType::paragraph;
        focus(_blocks[std::size_t(i)], 0);
        return true;
    }
    if (i == 0) return false;
    const BlockType before = _blocks[std::size_t(i) - 1].type;
    if (!isBlank(b.inline_)) {
        // Tables and columns show no text of their own: joining into them would hide the paragraph.
        if (before == BlockType::divider || before == BlockType::table || before == BlockType::columns) return false;
        recordSnapshotIn(id, 0);
        EditorBlock& prev = _blocks[std::size_t(i) - 1];
        const int join = prev.inline_.length();
        prev.inline_.append(_blocks[std::size_t(i)].inline_);
        _blocks.erase(_blocks.begin() + i);
        changed();
        focus(_blocks[std::size_t(i) - 1], join);
        return true;
    }
    recordSnapshotIn(id, 0);
    _blocks.erase(_blocks.begin() + i);
    changed();
    const EditorBlock& prev = _blocks[std::size_t(i) - 1];
    focus(prev, prev.inline_.length());
    return true;
}

void BlockController::convertType(const QString& id, BlockType type, std::optional<QString> calloutIcon,
                                  std::optional<std::pair<int, int>> command) {
    const int i = indexOf(id);
    if (i < 0) return;
    recordSnapshot();
    EditorBlock& b = _blocks[std::size_t(i)];
    AttributedText text = b.inline_.copy();
    if (command) {
        int from = std::clamp(command->first, 0, text.length());
        const int to = std::clamp(command->second, from, text.length());
        // The command was typed after a blank at the end of the text: that blank goes with it.
        if (to == text.length() && from > 0 && text.plain[from - 1] == u' ') --from;
        text.deleteRange(from, to);
    }
    const bool showsNoText = type == BlockType::divider || type == BlockType::table || type == BlockType::columns;
    if (showsNoText && !isBlank(text) && b.type != type) {
        b.inline_ = std::move(text);
        _blocks.insert(_blocks.begin() + i + 1, createBlock(BlockType::paragraph));
        changed();
        convertAt(i + 1, type, calloutIcon);
        return;
    }
    b.inline_ = std::move(text);
    convertAt(i, type, calloutIcon);
}

void BlockController::convertAt(int index, BlockType type, std::optional<QString> calloutIcon) {
    EditorBlock& b = _blocks[std::size_t(index)];
    b.type = type;
    switch (type) {
    case BlockType::divider: b.inline_ = AttributedText(); break;
    case BlockType::callout: b.calloutIcon = calloutIcon.value_or(QString::fromUtf8(defaultCalloutIcon)); break;
    case BlockType::code: b.codeLang.reset(); break;
    case BlockType::todo: b.checked = false; break;
    case BlockType::numbered: b.listNumber.clear(); break;
    case BlockType::table:
        if (b.tableRows.empty())
            b.tableRows = {QStringList{QStringLiteral("Name"), QStringLiteral("Status")}, QStringList{QString(), QString()},
                           QStringList{QString(), QString()}};
        b.inline_ = AttributedText();
        break;
    case BlockType::columns:
        if (b.columnMarkdowns.isEmpty()) b.columnMarkdowns = QStringList{QString(), QString()};
        b.inline_ = AttributedText();
        break;
    default: break;
    }
    focus(b, b.inline_.length());
}

void BlockController::insertMention(const QString& id, int caret, const QString& noteId,
                                    std::optional<int> replaceFrom, const QString& title) {
    const int i = indexOf(id);
    if (i < 0) return;
    recordSnapshotIn(id, caret);
    EditorBlock& b = _blocks[std::size_t(i)];
    const int end = b.inline_.insertMention(caret, noteId, replaceFrom, title);
    b.inline_.insert(end, QStringLiteral(" "));
    focus(b, end + 1);
}

void BlockController::reorder(int from, int to) {
    const int n = int(_blocks.size());
    if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
    recordSnapshot();
    EditorBlock moved = std::move(_blocks[std::size_t(from)]);
    _blocks.erase(_blocks.begin() + from);
    _blocks.insert(_blocks.begin() + to, std::move(moved));
    changed();
    _focusedBlockId = _blocks[std::size_t(to)].id;
}

void BlockController::move(int index, int delta) {
    const int n = int(_blocks.size());
    if (index < 0 || index >= n || index + delta < 0 || index + delta >= n || delta == 0) return;
    reorder(index, index + delta);
}

void BlockController::duplicate(int index) {
    if (index < 0 || index >= int(_blocks.size())) return;
    recordSnapshot();
    EditorBlock copy = _blocks[std::size_t(index)];
    copy.id = generateBlockId();
    _blocks.insert(_blocks.begin() + index + 1, std::move(copy));
    changed();
    const EditorBlock& added = _blocks[std::size_t(index) + 1];
    focus(added, added.inline_.length());
}

void BlockController::deleteBlock(const QString& id) {
    const int i = indexOf(id);
    if (i < 0) return;
    recordSnapshot();
    if (_blocks.size() == 1) {
        _blocks = {createBlock(BlockType::paragraph)};
        changed();
        focus(_blocks.front(), 0);
        return;
    }
    _blocks.erase(_blocks.begin() + i);
    changed();
    const EditorBlock& target = _blocks[std::size_t(std::max(i - 1, 0))];
    focus(target, target.inline_.length());
}

void BlockController::addBelow(int index) {
    recordSnapshot();
    const int at = std::clamp(index + 1, 0, int(_blocks.size()));
    _blocks.insert(_blocks.begin() + at, createBlock(BlockType::paragraph));
    changed();
    focus(_blocks[std::size_t(at)], 0);
}

void BlockController::toggleTodo(const QString& id) {
    const int i = indexOf(id);
    if (i < 0 || _blocks[std::size_t(i)].type != BlockType::todo) return;
    recordSnapshot();
    _blocks[std::size_t(i)].checked = !_blocks[std::size_t(i)].checked;
}

std::optional<QString> BlockController::adjacentBlockId(const QString& id, int delta) const {
    const int i = indexOf(id);
    if (i < 0) return std::nullopt;
    const int j = i + delta;
    if (j < 0 || j >= int(_blocks.size())) return std::nullopt;
    return _blocks[std::size_t(j)].id;
}

void BlockController::setCodeLang(const QString& id, std::optional<QString> lang) {
    const int i = indexOf(id);
    if (i >= 0) _blocks[std::size_t(i)].codeLang = std::move(lang);
}

void BlockController::setTableRows(const QString& id, TableRows rows) {
    const int i = indexOf(id);
    if (i >= 0) _blocks[std::size_t(i)].tableRows = std::move(rows);
}

void BlockController::setColumnMarkdowns(const QString& id, QStringList lanes) {
    const int i = indexOf(id);
    if (i >= 0) _blocks[std::size_t(i)].columnMarkdowns = std::move(lanes);
}

}  // namespace tamvo::editor

// The block keys: the open menu's keys, undo and redo, mark and clipboard shortcuts, moves between
// blocks and around mentions, and Enter and Backspace that split, join or turn blocks.

#include "editor/block_editor_controller.h"

#include "editor/block_editor_shared.h"
#include "editor/block_markdown.h"

#include <Qt>

#include <algorithm>

namespace tamvo::editor {

namespace {

bool isBlank(const QString& s) { return s.trimmed().isEmpty(); }

// Whether a slash query names an entry by the start of a word of its title or of a keyword: only then
// does Enter without a highlighted entry choose the first one. Otherwise the "/" was text ("see /api")
// and Enter keeps its ordinary meaning.
bool namesSlashEntry(const QString& query) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return true;
    for (const SlashMenuItem& item : slashMenuItems()) {
        QStringList words = item.title.toLower().split(u' ', Qt::SkipEmptyParts);
        words += item.keywords;
        words += item.title.toLower();
        for (const QString& w : words)
            if (w.startsWith(q)) return true;
    }
    return false;
}

}  // namespace

bool isEmptyLineAtCaret(const QString& text, int caret) {
    if (isBlank(text)) return true;
    const int c = std::clamp(caret, 0, int(text.size()));
    const qsizetype from = c > 0 ? text.lastIndexOf(u'\n', c - 1) + 1 : 0;
    qsizetype to = text.indexOf(u'\n', c);
    if (to < 0) to = text.size();
    return QStringView(text).mid(from, to - from).trimmed().isEmpty();
}

void BlockEditorController::deleteMention(const QString& blockId, bool forward) {
    AttributedEditingController* f = field(blockId);
    _quiet = true;
    const bool deleted = f && f->tryDeleteMention(forward);
    _quiet = false;
    if (!deleted) return;
    _controller.setInline(blockId, f->attributed());
    _menu.reset();
    _menuIndex = -1;
    rebuild();
    emitChange();
}

bool BlockEditorController::handleKey(const QString& blockId, const KeyPress& key) {
    if (key.autoRepeat) return false;
    const bool enter = (key.key == Qt::Key_Return || key.key == Qt::Key_Enter) && !key.keypad;
    if (_menu) {
        if (key.key == Qt::Key_Escape) {
            closeMenu();
            return true;
        }
        const int n = menuEntryCount();
        if (n > 0) {
            if (key.key == Qt::Key_Down) {
                _menuIndex = _menuIndex < 0 ? 0 : (_menuIndex + 1) % n;
                rebuild();
                return true;
            }
            if (key.key == Qt::Key_Up) {
                _menuIndex = _menuIndex < 0 ? n - 1 : (_menuIndex + n - 1) % n;
                rebuild();
                return true;
            }
            const bool chooses = _menuIndex >= 0 || _menu->kind == MenuKind::mention || namesSlashEntry(_menu->query);
            if ((enter || key.key == Qt::Key_Tab) && !chooses) {
                _menu.reset();
                _menuIndex = -1;
                rebuild();
            } else if (enter || key.key == Qt::Key_Tab) {
                const int index = _menuIndex < 0 ? 0 : std::clamp(_menuIndex, 0, n - 1);
                if (_menu->kind == MenuKind::slash) {
                    selectSlash(slashEntries()[std::size_t(index)]);
                } else {
                    selectMention(mentionEntries()[std::size_t(index)]);
                }
                return true;
            }
        }
    }
    AttributedEditingController* f = field(blockId);
    const EditorBlock* block = _controller.block(blockId);
    if (!f || !block) return false;
    const TextSelection s = f->selection();
    const int caret = s.isValid() ? s.base : int(f->text().size());
    const int length = int(f->text().size());

    if (key.mod && key.key == Qt::Key_Z) {
        if (key.shift ? _controller.redo() : _controller.undo()) {
            _menu.reset();
            _menuIndex = -1;
            rebuildAndEmit();
            return true;
        }
    }
    if (key.mod && key.key == Qt::Key_Y && _controller.redo()) {
        _menu.reset();
        _menuIndex = -1;
        rebuildAndEmit();
        return true;
    }
    if (key.mod && !key.shift && !key.alt && (key.key == Qt::Key_B || key.key == Qt::Key_I || key.key == Qt::Key_E)) {
        toggleSelectionMark(blockId, key.key == Qt::Key_B   ? InlineAttrKind::bold
                                     : key.key == Qt::Key_I ? InlineAttrKind::italic
                                                            : InlineAttrKind::code);
        return true;
    }
    if (key.mod && key.shift && key.key == Qt::Key_X) {
        toggleSelectionMark(blockId, InlineAttrKind::strike);
        return true;
    }
    if (key.mod && !key.shift && key.key == Qt::Key_K) {
        std::optional<TextSelection> range = activeSelection(blockId);
        if (!range && s.isValid() && !s.isCollapsed()) range = s;
        if (range) {
            _toolbarBlockId = blockId;
            _toolbarSelection = range;
            _linkEditing = true;
            const auto linkAt = [&](int offset) -> std::optional<QString> {
                for (const InlineAttr& a : f->attributed().attrs)
                    if (a.kind == InlineAttrKind::link && a.start <= offset && offset < a.end) return a.url;
                return std::nullopt;
            };
            _linkUrl = linkAt(range->start());
            if (!_linkUrl) _linkUrl = linkAt(range->end() - 1);
            rebuild();
            return true;
        }
    }
    if (key.mod && !key.shift && key.key == Qt::Key_C && s.isValid() && !s.isCollapsed()) {
        if (const std::optional<ClipboardContent> content = copySelection(blockId)) {
            if (setClipboardContent) {
                setClipboardContent(*content);
            } else if (setClipboardText) {
                setClipboardText(content->plain);
            }
        }
        return true;
    }
    if (key.mod && !key.shift && key.key == Qt::Key_V && s.isValid()) {
        if (const std::optional<QString> internal = clipboardInternal ? clipboardInternal() : std::nullopt) {
            pasteInternal(blockId, *internal);
            return true;
        }
        const std::optional<QString> text = clipboardText ? clipboardText() : std::nullopt;
        if (text) pasteText(blockId, *text);
        return true;
    }
    if (key.mod && key.alt &&
        (key.key == Qt::Key_1 || key.key == Qt::Key_2 || key.key == Qt::Key_3 || key.key == Qt::Key_0)) {
        const BlockType type = key.key == Qt::Key_1   ? BlockType::h1
                               : key.key == Qt::Key_2 ? BlockType::h2
                               : key.key == Qt::Key_3 ? BlockType::h3
                                                      : BlockType::paragraph;
        _controller.convertType(blockId, type, std::nullopt);
        rebuildAndEmit();
        return true;
    }
    const bool collapsed = s.isValid() && s.isCollapsed();
    if (key.key == Qt::Key_Backspace && collapsed && f->attributed().mentionBeforeCaret(caret)) {
        deleteMention(blockId, false);
        return true;
    }
    // Only a caret at the start joins or converts the block; a selection there is deleted as text.
    if (key.key == Qt::Key_Backspace && collapsed && caret == 0 && _controller.handleBackspaceAtStart(blockId)) {
        _menu.reset();
        _menuIndex = -1;
        rebuildAndEmit();
        return true;
    }
    if (key.key == Qt::Key_Delete && collapsed && f->attributed().mentionAfterCaret(caret)) {
        deleteMention(blockId, true);
        return true;
    }
    const auto strictlyInsideMention = [&](int offset) -> std::optional<InlineAttr> {
        for (const InlineAttr& a : f->attributed().attrs)
            if (a.kind == InlineAttrKind::mention && a.start < offset && offset < a.end) return a;
        return std::nullopt;
    };
    if (key.key == Qt::Key_Left && collapsed && !key.shift && caret > 0) {
        if (const auto m = strictlyInsideMention(caret - 1)) {
            f->setSelection(TextSelection::caret(m->start));
            return true;
        }
    }
    if (key.key == Qt::Key_Right && collapsed && !key.shift && caret < length) {
        if (const auto m = strictlyInsideMention(caret + 1)) {
            f->setSelection(TextSelection::caret(m->end));
            return true;
        }
    }
    if (key.key == Qt::Key_Up && caret == 0) {
        if (const std::optional<QString> above = _controller.adjacentBlockId(blockId, -1)) {
            const EditorBlock* b = _controller.block(*above);
            focusBlock(*above, TextSelection::caret(int(b->content().size())));
            return true;
        }
    }
    if (key.key == Qt::Key_Down && caret == length) {
        if (const std::optional<QString> below = _controller.adjacentBlockId(blockId, 1)) {
            focusBlock(*below, TextSelection::caret(0));
            return true;
        }
    }
    // Mod+Home and Mod+End: the note's start and end, as in every editor, not the block's.
    if (key.mod && !key.shift && !key.alt && (key.key == Qt::Key_Home || key.key == Qt::Key_End)) {
        const std::vector<EditorBlock>& blocks = _controller.blocks();
        const bool home = key.key == Qt::Key_Home;
        const int n = int(blocks.size());
        for (int k = 0; k < n; ++k) {
            const EditorBlock& target = blocks[std::size_t(home ? k : n - 1 - k)];
            if (!showsTextField(target)) continue;
            focusBlock(target.id, TextSelection::caret(home ? 0 : int(target.content().size())));
            return true;
        }
    }
    // A line of "---" or "***" typed here becomes a divider, and what is typed next goes below it.
    if (enter && _controller.holdsTypedDivider(blockId)) {
        _controller.handleEnter(blockId, caret);
        _menu.reset();
        _menuIndex = -1;
        rebuildAndEmit();
        return true;
    }
    if (enter && key.shift) {
        _controller.handleEnter(blockId, caret);
        _menu.reset();
        _menuIndex = -1;
        rebuildAndEmit();
        return true;
    }
    if (enter && !key.shift && isEmptyLineAtCaret(f->text(), caret)) {
        const QString& text = f->text();
        const int c = std::clamp(caret, 0, length);
        if (c > 0 && text[c - 1] == u'\n' && !isBlank(text)) {
            AttributedText next = f->attributed().copy();
            next.deleteRange(c - 1, c);
            storeAndResync(blockId, next, TextSelection::caret(c - 1));
            _controller.handleEnter(blockId, c - 1);
        } else {
            _controller.handleEnter(blockId, c);
        }
        _menu.reset();
        _menuIndex = -1;
        rebuildAndEmit();
        return true;
    }
    return false;
}

}  // namespace tamvo::editor

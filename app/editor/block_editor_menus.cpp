// The "/" menu and the "@" picker: a typed sign opens them, their query follows the field, and a
// choice turns the block or inserts the mention.

#include "editor/block_editor_controller.h"

#include "editor/block_markdown.h"

#include <algorithm>

namespace tamvo::editor {

namespace {

// The menu sign typed by an edit from `before` to `after`: one "/" or "@" inserted at the caret, at
// the start of the text or after a blank. Only a sign typed now opens a menu; one that was already
// in the text (a path, an address, a saved line) never does.
std::optional<int> typedSign(const QString& before, const QString& after, int caret, QChar sign) {
    if (after.size() != before.size() + 1 || caret < 1 || caret > after.size()) return std::nullopt;
    const int i = caret - 1;
    if (after[i] != sign) return std::nullopt;
    if (QStringView(after).first(i) != QStringView(before).first(i) ||
        QStringView(after).mid(i + 1) != QStringView(before).mid(i))
        return std::nullopt;
    if (i > 0 && after[i - 1] != u' ') return std::nullopt;
    return i;
}

}  // namespace

std::vector<SlashMenuItem> BlockEditorController::slashEntries() const {
    return _menu && _menu->kind == MenuKind::slash ? filterSlashItems(_menu->query) : std::vector<SlashMenuItem>{};
}

std::vector<MentionPage> BlockEditorController::mentionEntries() const {
    return _menu && _menu->kind == MenuKind::mention ? filterMentionPages(_pages, _menu->query)
                                                      : std::vector<MentionPage>{};
}

int BlockEditorController::menuEntryCount() const {
    if (!_menu) return 0;
    return _menu->kind == MenuKind::slash ? int(slashEntries().size()) : int(mentionEntries().size());
}

void BlockEditorController::openMenu(OverlayMenu menu) {
    const bool same = _menu && _menu->kind == menu.kind && _menu->blockId == menu.blockId;
    _menu = std::move(menu);
    if (same && _menuIndex >= 0) {
        const int n = menuEntryCount();
        _menuIndex = n == 0 ? -1 : std::min(_menuIndex, n - 1);
    } else {
        _menuIndex = -1;
    }
    refresh();
}

void BlockEditorController::closeMenu() {
    if (!_menu) return;
    _menu.reset();
    _menuIndex = -1;
    refresh();
}

void BlockEditorController::onBlockChanged(const QString& blockId, const AttributedText& text) {
    if (_quiet) return;
    const EditorBlock* block = _controller.block(blockId);
    AttributedEditingController* f = field(blockId);
    if (!block || !f) return;
    // In code "/" and "@" are ordinary characters, and Enter stays a line break.
    const bool menus = blockOpensInlineMenus(block->type);
    const BlockType typeBefore = block->type;
    const QString before = block->content();
    _controller.setInline(blockId, text);
    block = _controller.block(blockId);
    // A typed markdown prefix turned the block's type and left the text without it.
    if (block->content() != f->text()) {
        _quiet = true;
        f->syncFrom(block->inline_);
        _quiet = false;
    }
    const bool sameType = block->type == typeBefore;
    if (menus && sameType) {
        const TextSelection s = f->selection();
        const int caret = s.isValid() && s.isCollapsed() ? s.extent : -1;
        const QString& plain = block->content();
        for (const QChar sign : {QChar(u'/'), QChar(u'@')}) {
            if (const std::optional<int> i = typedSign(before, plain, caret, sign)) {
                openMenu(OverlayMenu{sign == u'/' ? MenuKind::slash : MenuKind::mention, blockId, QString(), *i, true});
                emitChange();
                return;
            }
        }
        if (_menu && _menu->typed && _menu->blockId == blockId && followTypedMenu(blockId)) {
            _changedOnly = blockId;
            refresh();
            _changedOnly.reset();
            emitChange();
            return;
        }
    }
    // Typing changes this block only, and its field is in step already: no other field needs a look.
    _menu.reset();
    _menuIndex = -1;
    if (sameType) _changedOnly = blockId;
    refresh();
    _changedOnly.reset();
    emitChange();
}

bool BlockEditorController::followTypedMenu(const QString& blockId) {
    if (!_menu || !_menu->typed || _menu->blockId != blockId || !_menu->replaceFrom) return false;
    const AttributedEditingController* f = field(blockId);
    const int from = *_menu->replaceFrom;
    const QChar sign = _menu->kind == MenuKind::slash ? u'/' : u'@';
    const int limit = _menu->kind == MenuKind::slash ? slashQueryLimit : mentionQueryLimit;
    bool open = f && f->selection().isValid() && f->selection().isCollapsed();
    QString query;
    if (open) {
        const QString& text = f->text();
        const int caret = f->selection().extent;
        open = from < text.size() && text[from] == sign && caret > from;
        if (open) query = text.mid(from + 1, caret - from - 1);
        // "a / b" or "@ home" is prose: a command or a name follows its sign directly.
        open = open && !query.contains(u'\n') && query.size() < limit && !(!query.isEmpty() && query.front().isSpace());
    }
    if (!open) {
        _menu.reset();
        _menuIndex = -1;
        return false;
    }
    if (query != _menu->query) openMenu(OverlayMenu{_menu->kind, blockId, query, from, true});
    return true;
}

void BlockEditorController::selectSlash(const SlashMenuItem& item) {
    if (!_menu) return;
    const QString blockId = _menu->blockId;
    // Exactly the "/" and its query go, and only while they still stand where they were typed.
    std::optional<std::pair<int, int>> command;
    if (const EditorBlock* b = _controller.block(blockId); b && _menu->replaceFrom) {
        const int from = *_menu->replaceFrom;
        const QString typed = u'/' + _menu->query;
        if (QStringView(b->content()).mid(from).startsWith(typed)) command = std::pair(from, from + int(typed.size()));
    }
    _controller.convertType(blockId, item.type, item.calloutIcon, command);
    _menu.reset();
    _menuIndex = -1;
    rebuildAndEmit();
}

void BlockEditorController::selectMention(const MentionPage& page) {
    if (!_menu) return;
    const OverlayMenu menu = *_menu;
    const AttributedEditingController* f = field(menu.blockId);
    int end = !f ? 0 : f->selection().isValid() ? f->selection().end() : int(f->text().size());
    // A caret moved before the "@" while the picker was open: the "@" and its query are what is
    // replaced, never the words between the caret and the "@".
    if (f && menu.replaceFrom && end < *menu.replaceFrom) end = int(f->text().size());
    _controller.insertMention(menu.blockId, end, page.id, menu.replaceFrom, page.title);
    closeOverlays();
    rebuildAndEmit();
}

}  // namespace tamvo::editor

#include "editor/block_editor_controller.h"

#include "editor/block_markdown.h"

#include <Qt>

#include <algorithm>

namespace tamvo::editor {

const char* const internalClipboardMime = "application/x-tamvo-note-inline";

namespace {

bool isBlank(const QString& s) { return s.trimmed().isEmpty(); }

// Dividers, tables and columns show no text field of their own.
bool showsTextField(const EditorBlock& b) {
    return b.type != BlockType::divider && b.type != BlockType::table && b.type != BlockType::columns;
}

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

QString normalizeLinkInput(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return t;
    if (t.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
        t.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive))
        return t;
    return QStringLiteral("https://") + t;
}

BlockEditorController::BlockEditorController(const QString& markdown, const QString& title)
    : _title(title), _controller(readBody(markdown)) {
    _lastMarkdown = bodyMarkdown();
    _sourceText = _lastMarkdown;
    syncControllers();
}

BlockEditorController::~BlockEditorController() {
    for (auto& [id, field] : _fields) {
        field->onChanged = nullptr;
        field->onNotify = nullptr;
    }
}

std::vector<EditorBlock> BlockEditorController::readBody(const QString& markdown) {
    std::vector<EditorBlock> blocks = parseMarkdownToBlocks(markdown);
    _titleHeading.clear();
    if (!_title.isEmpty() && blocks.size() >= 2 && blocks.front().type == BlockType::h1 &&
        blocks.front().content().trimmed().toLower() == _title.trimmed().toLower()) {
        _titleHeading = serializeBlocksToMarkdown({blocks.front()});
        blocks.erase(blocks.begin());
    }
    return blocks;
}

QString BlockEditorController::bodyMarkdown() const {
    const QString rest = _writer.write(_controller.blocks());
    if (_titleHeading.isEmpty()) return rest;
    return rest.isEmpty() ? _titleHeading : _titleHeading + QStringLiteral("\n\n") + rest;
}

AttributedEditingController* BlockEditorController::field(const QString& blockId) const {
    const auto it = _fields.find(blockId);
    return it == _fields.end() ? nullptr : it->second.get();
}

void BlockEditorController::syncControllers() {
    std::set<QString> live;
    for (const EditorBlock& b : _controller.blocks()) {
        live.insert(b.id);
        auto it = _fields.find(b.id);
        if (it == _fields.end()) {
            auto field = std::make_unique<AttributedEditingController>(b.inline_);
            const QString id = b.id;
            field->onChanged = [this, id](const AttributedText& text) { onBlockChanged(id, text); };
            field->onNotify = [this, id] { onSelectionTick(id); };
            field->onMentionTap = [this](const QString& noteId) {
                if (onOpenNote) onOpenNote(noteId);
            };
            _fields.emplace(b.id, std::move(field));
            continue;
        }
        AttributedEditingController& field = *it->second;
        if (field.attributed() == b.inline_ && field.text() == b.content()) continue;
        if (field.text() == b.content() && field.attributed().plain == b.content()) {
            field.replaceAttributed(b.inline_);
        } else if (field.text() != b.content()) {
            _quiet = true;
            field.syncFrom(b.inline_);
            _quiet = false;
        }
    }
    for (auto it = _fields.begin(); it != _fields.end();) {
        if (live.count(it->first)) {
            ++it;
            continue;
        }
        if (_focusedField == it->first) _focusedField.reset();
        it = _fields.erase(it);
    }
}

void BlockEditorController::rebuild() {
    syncControllers();
    if (onRebuild) onRebuild();
}

void BlockEditorController::focusBlock(const QString& blockId, TextSelection selection) {
    AttributedEditingController* f = field(blockId);
    if (!f) return;
    const int n = int(f->text().size());
    selection = {std::clamp(selection.base, 0, n), std::clamp(selection.extent, 0, n)};
    _focusRequest = FocusRequest{blockId, selection};
    // A block without a text field of its own: the keyboard stays where it was.
    const EditorBlock* b = _controller.block(blockId);
    if (b && showsTextField(*b)) _focusedField = blockId;
    f->setSelection(selection);
}

void BlockEditorController::rebuildAndEmit() {
    syncControllers();
    if (const std::optional<QString> id = _controller.focusedBlockId()) {
        if (const EditorBlock* b = _controller.block(*id)) {
            const int caret = _controller.caretOffset().value_or(int(b->content().size()));
            focusBlock(*id, TextSelection::caret(caret));
        }
    }
    if (onRebuild) onRebuild();
    emitChange();
}

void BlockEditorController::emitChange() {
    QString markdown = bodyMarkdown();
    if (markdown == _lastMarkdown) return;
    _lastMarkdown = markdown;
    _sourceText = markdown;
    if (onChanged) onChanged(markdown);
}

void BlockEditorController::load(const QString& markdown) {
    _controller = BlockController(readBody(markdown));
    _lastMarkdown = bodyMarkdown();
    _sourceText = _lastMarkdown;
    closeOverlays();
    _focusRequest.reset();
    syncControllers();
}

void BlockEditorController::closeOverlays() {
    _menu.reset();
    _menuIndex = -1;
    _toolbarBlockId.reset();
    _toolbarSelection.reset();
    _linkEditing = false;
    _linkUrl.reset();
}

void BlockEditorController::setMarkdown(const QString& markdown) {
    if (markdown != _lastMarkdown) replaceBody(markdown, true);
}

void BlockEditorController::followMarkdown(const QString& markdown) {
    if (markdown != _lastMarkdown) replaceBody(markdown, false);
}

void BlockEditorController::replaceBody(const QString& markdown, bool undoable) {
    // The block holding the caret, to put the caret back in the same text of the new body.
    struct Kept {
        std::size_t index;
        QString id;
        QString content;
        TextSelection selection;
    };
    std::optional<Kept> kept;
    if (_focusedField) {
        const std::vector<EditorBlock>& blocks = _controller.blocks();
        for (std::size_t i = 0; i < blocks.size(); ++i)
            if (blocks[i].id == *_focusedField) kept = Kept{i, blocks[i].id, blocks[i].content(), field(blocks[i].id)->selection()};
    }
    if (undoable) {
        _controller.replaceAll(readBody(markdown));
    } else {
        _controller.followBody(readBody(markdown));
    }
    _lastMarkdown = bodyMarkdown();
    _sourceText = _lastMarkdown;
    _menu.reset();
    _menuIndex = -1;
    syncControllers();
    if (kept) {
        const std::vector<EditorBlock>& blocks = _controller.blocks();
        // The block itself when it stayed as it was, else the nearest block with the same text, else
        // the block at the same place.
        std::optional<std::size_t> found;
        if (const EditorBlock* same = _controller.block(kept->id); same && same->content() == kept->content) {
            found = std::size_t(std::find_if(blocks.begin(), blocks.end(), [&](const EditorBlock& b) { return b.id == kept->id; }) -
                                blocks.begin());
        }
        for (std::size_t d = 0; d < blocks.size() && !found; ++d) {
            for (const std::size_t i : {kept->index + d, kept->index - d}) {
                if (i < blocks.size() && blocks[i].content() == kept->content && showsTextField(blocks[i])) {
                    found = i;
                    break;
                }
            }
        }
        if (!found && kept->index < blocks.size() && showsTextField(blocks[kept->index])) found = kept->index;
        if (found) focusBlock(blocks[*found].id, kept->selection);
    }
    if (onRebuild) onRebuild();
}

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

void BlockEditorController::setFieldFocused(const QString& blockId, bool focused) {
    if (focused) {
        _focusedField = blockId;
    } else if (_focusedField == blockId) {
        _focusedField.reset();
    }
    onSelectionTick(blockId);
}

// A tick arrives from inside a field's edit, before the edit reaches its block: the fields are not
// synchronised here, or the field would be set back to the block's older text.
void BlockEditorController::refresh() {
    if (onRebuild) onRebuild();
}

void BlockEditorController::onSelectionTick(const QString& blockId) {
    if (_quiet) return;
    AttributedEditingController* f = field(blockId);
    if (!f) return;
    // A caret moved away from the query closes its menu; an edit is followed when it arrives.
    const EditorBlock* block = _controller.block(blockId);
    if (_menu && _menu->typed && _menu->blockId == blockId && block && f->text() == block->content() &&
        !followTypedMenu(blockId))
        refresh();
    const bool focused = _focusedField == blockId;
    const TextSelection s = f->selection();
    if (focused && s.isValid() && !s.isCollapsed()) {
        if (_toolbarBlockId == blockId && _toolbarSelection == s) return;
        _toolbarSelection = s;
        _toolbarBlockId = blockId;
        refresh();
    } else if (_toolbarBlockId == blockId && focused && !_linkEditing) {
        _toolbarBlockId.reset();
        _toolbarSelection.reset();
        _linkEditing = false;
        _linkUrl.reset();
        refresh();
    }
}

std::optional<TextSelection> BlockEditorController::activeSelection(const QString& blockId) const {
    const AttributedEditingController* f = field(blockId);
    if (!f) return std::nullopt;
    const TextSelection s = f->selection();
    if (s.isValid() && !s.isCollapsed()) return s;
    if (_toolbarBlockId == blockId && _toolbarSelection && !_toolbarSelection->isCollapsed() &&
        _toolbarSelection->end() <= f->text().size())
        return _toolbarSelection;
    return std::nullopt;
}

std::set<InlineAttrKind> BlockEditorController::activeMarksForToolbar() const {
    if (!_toolbarBlockId) return {};
    const AttributedEditingController* f = field(*_toolbarBlockId);
    if (!f) return {};
    std::set<InlineAttrKind> marks = f->pendingMarks();
    std::optional<TextSelection> range = activeSelection(*_toolbarBlockId);
    if (!range && f->selection().isValid()) range = f->selection();
    if (range) {
        const std::set<InlineAttrKind> shown = f->attributed().activeMarks(range->start(), range->end());
        marks.insert(shown.begin(), shown.end());
    }
    return marks;
}

void BlockEditorController::storeAndResync(const QString& blockId, const AttributedText& text,
                                           std::optional<TextSelection> selection) {
    _controller.setInline(blockId, text);
    AttributedEditingController* f = field(blockId);
    const EditorBlock* b = _controller.block(blockId);
    if (!f || !b) return;
    _quiet = true;
    f->syncFrom(b->inline_, selection);
    _quiet = false;
}

void BlockEditorController::toggleSelectionMark(const QString& blockId, InlineAttrKind kind) {
    AttributedEditingController* f = field(blockId);
    if (!f) return;
    std::optional<TextSelection> range = activeSelection(blockId);
    if (!range && f->selection().isValid()) range = f->selection();
    if (!range) return;
    if (range->isCollapsed()) {
        f->togglePendingMark(kind);
        focusBlock(blockId, *range);
        rebuild();
        return;
    }
    AttributedText next = f->attributed().copy();
    next.toggleMark(range->start(), range->end(), kind);
    storeAndResync(blockId, next, *range);
    _toolbarSelection = f->selection();
    emitChange();
    rebuild();
}

void BlockEditorController::applySelectionFormat(SelectionFormat format, const QString& linkUrl) {
    if (!_toolbarBlockId) return;
    const QString blockId = *_toolbarBlockId;
    AttributedEditingController* f = field(blockId);
    if (!f) return;
    std::optional<TextSelection> range = activeSelection(blockId);
    if (!range && f->selection().isValid()) range = f->selection();
    if (!range) return;
    focusBlock(blockId, *range);
    switch (format) {
    case SelectionFormat::bold: toggleSelectionMark(blockId, InlineAttrKind::bold); return;
    case SelectionFormat::italic: toggleSelectionMark(blockId, InlineAttrKind::italic); return;
    case SelectionFormat::strike: toggleSelectionMark(blockId, InlineAttrKind::strike); return;
    case SelectionFormat::code: toggleSelectionMark(blockId, InlineAttrKind::code); return;
    case SelectionFormat::link: break;
    }
    if (range->isCollapsed()) return;
    AttributedText next = f->attributed().copy();
    if (linkUrl.isEmpty()) {
        next.clearLink(range->start(), range->end());
    } else {
        next.applyLink(range->start(), range->end(), linkUrl);
    }
    storeAndResync(blockId, next, *range);
    _toolbarSelection = f->selection();
    _linkEditing = false;
    _linkUrl.reset();
    emitChange();
    rebuild();
}

void BlockEditorController::mentionFromSelection() {
    if (!_toolbarBlockId) return;
    const QString blockId = *_toolbarBlockId;
    AttributedEditingController* f = field(blockId);
    const std::optional<TextSelection> range = activeSelection(blockId);
    if (!f || !range) return;
    focusBlock(blockId, *range);
    openMenu(OverlayMenu{MenuKind::mention, blockId, f->text().mid(range->start(), range->end() - range->start()).trimmed(),
                         range->start()});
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

void BlockEditorController::pasteText(const QString& blockId, const QString& text) {
    if (text.isEmpty()) return;
    // Code holds its text as it is: "a**2 + b**2" pasted there keeps its asterisks.
    const EditorBlock* b = _controller.block(blockId);
    const bool literal = b && b->type == BlockType::code;
    pasteAttributed(blockId, !literal && AttributedText::looksLikeMarkdown(text) ? AttributedText::fromMarkdown(text)
                                                                                 : AttributedText::fromPlain(text));
}

void BlockEditorController::pasteInternal(const QString& blockId, const QString& internal) {
    if (internal.isEmpty()) return;
    const AttributedText read = AttributedText::fromMarkdown(internal);
    const EditorBlock* b = _controller.block(blockId);
    // Into code go the characters that were copied, without their marks.
    pasteAttributed(blockId, b && b->type == BlockType::code ? AttributedText::fromPlain(read.plain) : read);
}

std::optional<ClipboardContent> BlockEditorController::copySelection(const QString& blockId) const {
    const AttributedEditingController* f = field(blockId);
    if (!f) return std::nullopt;
    const TextSelection s = f->selection();
    if (!s.isValid() || s.isCollapsed()) return std::nullopt;
    const AttributedText part = f->attributed().slice(s.start(), s.end());
    const QString markdown = part.toMarkdown();
    // Text without marks goes as it is: escaped markers would show their backslashes elsewhere.
    return ClipboardContent{part.attrs.empty() ? part.plain : markdown, markdown, markdown};
}

void BlockEditorController::pasteAttributed(const QString& blockId, const AttributedText& read) {
    AttributedEditingController* f = field(blockId);
    if (!f || read.plain.isEmpty()) return;
    const TextSelection s = f->selection();
    if (!s.isValid()) return;
    AttributedText next = f->attributed().copy();
    next.deleteRange(s.start(), s.end());
    const int inserted = read.length();
    next.insertAttributed(s.start(), read);
    _controller.setInline(blockId, next);
    const EditorBlock* b = _controller.block(blockId);
    _quiet = true;
    if (b && b->content() == next.plain) {
        f->syncFrom(b->inline_, TextSelection::caret(s.start() + inserted));
    } else if (b) {
        f->syncFrom(b->inline_);
    }
    _quiet = false;
    _menu.reset();
    _menuIndex = -1;
    rebuild();
    emitChange();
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

void BlockEditorController::toggleTodo(const QString& blockId) {
    _controller.toggleTodo(blockId);
    rebuild();
    emitChange();
}

void BlockEditorController::clickBelowLastBlock() {
    const std::vector<EditorBlock>& blocks = _controller.blocks();
    const EditorBlock& last = blocks.back();
    if (!showsTextField(last)) {
        addBelow(int(blocks.size()) - 1);
        return;
    }
    focusBlock(last.id, TextSelection::caret(int(last.content().size())));
    rebuild();
}

void BlockEditorController::addBelow(int index) {
    _controller.addBelow(index);
    rebuildAndEmit();
}

void BlockEditorController::deleteBlock(const QString& blockId) {
    _controller.deleteBlock(blockId);
    rebuildAndEmit();
}

void BlockEditorController::duplicate(int index) {
    _controller.duplicate(index);
    rebuildAndEmit();
}

void BlockEditorController::turnInto(const QString& blockId, BlockType type) {
    _controller.convertType(blockId, type, type == BlockType::callout ? std::optional(QString::fromUtf8(defaultCalloutIcon))
                                                                      : std::nullopt);
    rebuildAndEmit();
}

void BlockEditorController::setCodeLang(const QString& blockId, const QString& lang) {
    _controller.setCodeLang(blockId, lang.isEmpty() ? std::nullopt : std::optional(lang));
    rebuild();
    emitChange();
}

void BlockEditorController::setTableRows(const QString& blockId, TableRows rows) {
    _controller.setTableRows(blockId, std::move(rows));
    rebuild();
    emitChange();
}

void BlockEditorController::setColumnMarkdowns(const QString& blockId, QStringList lanes) {
    _controller.setColumnMarkdowns(blockId, std::move(lanes));
    rebuild();
    emitChange();
}

void BlockEditorController::reorder(int from, int to) {
    _controller.reorder(from, to);
    rebuildAndEmit();
}

void BlockEditorController::move(int index, int delta) {
    _controller.move(index, delta);
    rebuildAndEmit();
}

void BlockEditorController::setSourceMode(bool on) {
    if (on == _sourceMode) return;
    if (on) {
        _sourceText = bodyMarkdown();
        _linkEditing = false;
        _linkUrl.reset();
        _sourceMode = true;
        rebuild();
        return;
    }
    _controller.replaceAll(readBody(_sourceText));
    _sourceMode = false;
    rebuild();
    emitChange();
}

void BlockEditorController::setSourceText(const QString& text) {
    _sourceText = text;
    _lastMarkdown = text;
    if (onChanged) onChanged(text);
}

void BlockEditorController::setPages(std::vector<MentionPage> pages) { _pages = std::move(pages); }

bool BlockEditorController::dragEnabled() const { return !_menu && !_toolbarBlockId; }

std::optional<FocusRequest> BlockEditorController::takeFocusRequest() {
    return std::exchange(_focusRequest, std::nullopt);
}

}  // namespace tamvo::editor

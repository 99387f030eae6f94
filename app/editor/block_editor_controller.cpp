// The body and its blocks: reading and writing the markdown, one text field per block, the
// rebuilds and emissions every change ends with, focus requests and the source view.

#include "editor/block_editor_controller.h"

#include "editor/block_editor_shared.h"
#include "editor/block_markdown.h"

#include <algorithm>
#include <utility>

namespace tamvo::editor {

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

// A tick arrives from inside a field's edit, before the edit reaches its block: the fields are not
// synchronised here, or the field would be set back to the block's older text.
void BlockEditorController::refresh() {
    if (onRebuild) onRebuild();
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

#pragma once

#include "editor/attributed_editing_controller.h"
#include "editor/block_controller.h"
#include "editor/block_markdown.h"
#include "editor/overlay_filters.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tamvo::editor {

// One key press as the block editor sees it. `key` is a Qt::Key; `mod` is Control or Meta.
struct KeyPress {
    int key = 0;
    bool mod = false;
    bool shift = false;
    bool alt = false;
    bool keypad = false;
    bool autoRepeat = false;
};

enum class MenuKind { slash, mention };

struct OverlayMenu {
    MenuKind kind = MenuKind::slash;
    QString blockId;
    QString query;
    // Where the typed "/" or "@" stands (or the start of the selection a mention replaces): a choice
    // replaces the text from here to the end of the query.
    std::optional<int> replaceFrom;
    // Opened by typing its sign: the query is what stands between the sign and the caret, and the menu
    // closes once the caret leaves it.
    bool typed = false;
};

enum class SelectionFormat { bold, italic, strike, code, link };

// What a copy puts on the clipboard, one form per type.
struct ClipboardContent {
    QString plain;
    QString markdown;
    QString internal;
};

// The clipboard type of the editor's own form.
extern const char* const internalClipboardMime;

// Where the keyboard focus and caret go once the rows of the last operation exist.
struct FocusRequest {
    QString blockId;
    TextSelection selection;
    bool operator==(const FocusRequest&) const = default;
};

// The editing logic of a note body, without widgets: the blocks with their undo history, one text
// controller per block, the "/" menu and the "@" picker, the selection toolbar's state, block keys,
// copy and paste, and the source view. Its views draw from it and hand it keys, edits and choices;
// every change of the body reaches `onChanged` as the complete new markdown.
// Its code lies in block_editor_*.cpp, one file per job: the body and its fields, the menus, the
// selection toolbar, copy and paste, the keys, the row actions.
class BlockEditorController {
public:
    static constexpr int slashQueryLimit = 30;
    static constexpr int mentionQueryLimit = 40;

    explicit BlockEditorController(const QString& markdown, const QString& title = {});
    BlockEditorController(const BlockEditorController&) = delete;
    BlockEditorController& operator=(const BlockEditorController&) = delete;
    ~BlockEditorController();

    // The owner's side.
    std::function<void(const QString& markdown)> onChanged;
    std::function<void(const QString& noteId)> onOpenNote;
    std::function<void(const QString& text)> setClipboardText;
    // The clipboard's plain text, or none when it holds no text.
    std::function<std::optional<QString>()> clipboardText;
    // A copy within the app: the plain text, the inline markdown and the editor's own form (inline
    // markdown with every literal marker escaped), which a paste reads back exactly. When set, copying
    // goes here instead of `setClipboardText`.
    std::function<void(const ClipboardContent&)> setClipboardContent;
    // The editor's own form on the clipboard, or none when the clipboard's content came from elsewhere.
    std::function<std::optional<QString>()> clipboardInternal;
    // Runs after every change that the views must show.
    std::function<void()> onRebuild;
    // While `onRebuild` runs for typing in one block that kept its type, that block: no other block's
    // text, type or place changed. None when anything may have changed.
    std::optional<QString> changedOnly() const { return _changedOnly; }

    // A body from the owner: ignored when it is the last one emitted or accepted.
    void setMarkdown(const QString& markdown);
    // A body from the owner that came from elsewhere (the stored note moved on, or was merged with
    // another device's edits): ignored as above. It is no undo step: the history is carried onto it,
    // so undo takes back only the edits made here, and blocks it left as they were keep their fields.
    void followMarkdown(const QString& markdown);
    // Starts over on `markdown` as if the controller had been made with it: no undo step, no
    // emission, no menu; the views make their rows anew.
    void load(const QString& markdown);
    void setPages(std::vector<MentionPage> pages);
    const std::vector<MentionPage>& pages() const { return _pages; }

    const BlockController& blocks() const { return _controller; }
    AttributedEditingController* field(const QString& blockId) const;
    const QString& lastMarkdown() const { return _lastMarkdown; }
    const std::optional<OverlayMenu>& menu() const { return _menu; }
    int menuIndex() const { return _menuIndex; }
    std::vector<SlashMenuItem> slashEntries() const;
    std::vector<MentionPage> mentionEntries() const;
    int menuEntryCount() const;

    std::optional<QString> toolbarBlockId() const { return _toolbarBlockId; }
    std::optional<TextSelection> toolbarSelection() const { return _toolbarSelection; }
    bool linkEditing() const { return _linkEditing; }
    std::optional<QString> linkUrl() const { return _linkUrl; }
    std::set<InlineAttrKind> activeMarksForToolbar() const;
    // Dragging rows is offered only while no menu is open and no toolbar shown.
    bool dragEnabled() const;

    // The focus and caret an operation asked for; the view applies them after its next layout.
    std::optional<FocusRequest> takeFocusRequest();
    void setFieldFocused(const QString& blockId, bool focused);
    std::optional<QString> focusedBlockId() const { return _focusedField; }

    // Returns whether the key was handled; a key not handled goes on to the text field.
    bool handleKey(const QString& blockId, const KeyPress& key);
    // Text pasted over the field's selection: read as inline markdown when it looks like it, kept in
    // the one block whatever line breaks it holds.
    void pasteText(const QString& blockId, const QString& text);
    // A paste of the editor's own form: the text with its marks, every character as it was copied.
    void pasteInternal(const QString& blockId, const QString& internal);
    // What copying the field's selection puts on the clipboard; none for an empty selection.
    std::optional<ClipboardContent> copySelection(const QString& blockId) const;
    void selectSlash(const SlashMenuItem& item);
    void selectMention(const MentionPage& page);
    void applySelectionFormat(SelectionFormat format, const QString& linkUrl = {});
    void mentionFromSelection();
    void closeMenu();

    // Row actions.
    void toggleTodo(const QString& blockId);
    void addBelow(int index);
    // A click below the last block: the caret goes to the end of its text, or, when it shows no text
    // field (a table, columns, a divider), into a new paragraph after it.
    void clickBelowLastBlock();
    void deleteBlock(const QString& blockId);
    void duplicate(int index);
    void turnInto(const QString& blockId, BlockType type);
    void setCodeLang(const QString& blockId, const QString& lang);
    void setTableRows(const QString& blockId, TableRows rows);
    void setColumnMarkdowns(const QString& blockId, QStringList lanes);
    void reorder(int from, int to);
    void move(int index, int delta);

    // The source view: the body as raw markdown.
    bool sourceMode() const { return _sourceMode; }
    const QString& sourceText() const { return _sourceText; }
    void setSourceMode(bool on);
    void setSourceText(const QString& text);

private:
    QString _title;
    // A first heading that repeats the note's title is shown by the title field, not as a block; it
    // stays in the body as it was read, so no save takes it away.
    QString _titleHeading;
    BlockController _controller;
    // Writes the body again on every change: only what changed is written anew.
    mutable BodyWriter _writer;
    std::vector<MentionPage> _pages;
    std::map<QString, std::unique_ptr<AttributedEditingController>> _fields;
    QString _lastMarkdown;
    QString _sourceText;
    bool _sourceMode = false;
    std::optional<OverlayMenu> _menu;
    int _menuIndex = -1;
    std::optional<QString> _toolbarBlockId;
    std::optional<TextSelection> _toolbarSelection;
    bool _linkEditing = false;
    std::optional<QString> _linkUrl;
    std::optional<FocusRequest> _focusRequest;
    std::optional<QString> _focusedField;

    std::vector<EditorBlock> readBody(const QString& markdown);
    void replaceBody(const QString& markdown, bool undoable);
    QString bodyMarkdown() const;
    void syncControllers();
    void rebuild();
    void refresh();
    void rebuildAndEmit();
    void emitChange();
    void onBlockChanged(const QString& blockId, const AttributedText& text);
    // The open typed menu of the block follows its field: a new query up to the caret, or closed when
    // the sign is gone, a line break came in, the query grew too long or the caret left it. True
    // while it stays open.
    bool followTypedMenu(const QString& blockId);
    void onSelectionTick(const QString& blockId);
    void openMenu(OverlayMenu menu);
    // No menu, no toolbar, no link row, without a rebuild.
    void closeOverlays();
    std::optional<TextSelection> activeSelection(const QString& blockId) const;
    void toggleSelectionMark(const QString& blockId, InlineAttrKind kind);
    void storeAndResync(const QString& blockId, const AttributedText& text, std::optional<TextSelection> selection);
    void deleteMention(const QString& blockId, bool forward);
    void pasteAttributed(const QString& blockId, const AttributedText& read);
    void focusBlock(const QString& blockId, TextSelection selection);
    bool _quiet = false;
    std::optional<QString> _changedOnly;
};

// Whether the line holding the caret, or the whole text, is blank.
bool isEmptyLineAtCaret(const QString& text, int caret);
// What the toolbar's link row applies: the trimmed text, with "https://" put in front unless it starts
// with "http://" or "https://" in any case; empty (which removes links) when only blanks were typed.
QString normalizeLinkInput(const QString& text);

}  // namespace tamvo::editor

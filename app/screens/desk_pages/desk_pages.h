#pragma once

#include "api/models/workspace_models.h"
#include "routes/app_route.h"
#include "screens/desk_pages/desk_page_context.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace tamvo {

class TamvoClient;

// What the note editor is given by the note route body.
struct NoteEditorInputs {
    WorkspaceNote note;
    std::vector<WorkspaceNote> notes;  // the desk's whole notes list, for mentions
    std::shared_ptr<const TamvoClient> client;
    std::function<void()> back;
    std::function<void(QString)> openNote;
    std::function<void(WorkspaceNote)> afterSave;
    std::function<void(QString)> afterDelete;
};

// The note editor as the body shows it: built once per note id, then given new inputs in place.
struct NoteEditorFactory {
    std::function<QWidget*(const NoteEditorInputs&, QWidget* parent)> build;
    // Optional: new inputs for the editor of the same note.
    std::function<void(QWidget* editor, const NoteEditorInputs&)> update;
};

// The route to page registry: each screen registers the builder of its route kind; a kind without
// one shows a plain page saying the screen is not available yet.
class DeskPages {
public:
    using Builder = std::function<QWidget*(const AppRoute&, DeskPageContext&)>;
    // The settings frame around a pane's page.
    using SettingsFrameBuilder = std::function<QWidget*(SettingsPaneTarget, QWidget* pane, DeskPageContext&)>;

    DeskPages() = delete;

    static void registerBuilder(RouteKind kind, Builder builder);
    static void unregisterBuilder(RouteKind kind);
    static bool hasBuilder(RouteKind kind);
    static void registerNoteEditor(NoteEditorFactory factory);
    static const NoteEditorFactory* noteEditor();
    static void registerSettingsFrame(SettingsFrameBuilder builder);
    static const SettingsFrameBuilder& settingsFrame();
    // Forgets every registration.
    static void clear();

    // The screen a route kind shows, as the "not available" page names it.
    static QString screenName(RouteKind kind);
    static inline const QString kNoteEditorName = QStringLiteral("Note editor");
    static QString unavailableText(const QString& screen);
};

// The page of `route`: the registered builder's, the built-in pages of the note route, the
// not-found route and the settings frame, else the "not available" page. Parented to
// context.parent().
QWidget* buildRoutePage(const AppRoute& route, DeskPageContext& context);

}  // namespace tamvo

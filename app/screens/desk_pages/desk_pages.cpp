#include "screens/desk_pages/desk_pages.h"

#include "screens/desk_pages/desk_note_route_body.h"
#include "screens/desk_pages/not_found_page.h"
#include "screens/desk_pages/settings_layout.h"
#include "screens/desk_pages/unavailable_page.h"

#include <QHash>

namespace tamvo {

namespace {

struct Registry {
    QHash<RouteKind, DeskPages::Builder> builders;
    std::optional<NoteEditorFactory> noteEditor;
    DeskPages::SettingsFrameBuilder settingsFrame;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// The pane's own page inside the settings frame.
QWidget* settingsPage(const SettingsPaneRoute& route, DeskPageContext& context) {
    const DeskPages::Builder* pane = nullptr;
    if (auto found = registry().builders.constFind(route.kind()); found != registry().builders.cend()) pane = &*found;
    auto* layout = new SettingsLayout(route.pane(), context.parent());
    DeskPageContext inner(context.coordinator(), context.desk(), layout);
    inner.setPostFrame(context.postFrame());
    QWidget* page = pane ? (*pane)(route, inner) : new UnavailablePage(DeskPages::screenName(route.kind()), layout);
    if (const auto& frame = registry().settingsFrame) page = frame(route.pane(), page, inner);
    layout->setPage(page);
    return layout;
}

}  // namespace

void DeskPages::registerBuilder(RouteKind kind, Builder builder) { registry().builders.insert(kind, std::move(builder)); }

void DeskPages::unregisterBuilder(RouteKind kind) { registry().builders.remove(kind); }

bool DeskPages::hasBuilder(RouteKind kind) { return registry().builders.contains(kind); }

void DeskPages::registerNoteEditor(NoteEditorFactory factory) { registry().noteEditor = std::move(factory); }

const NoteEditorFactory* DeskPages::noteEditor() { return registry().noteEditor ? &*registry().noteEditor : nullptr; }

void DeskPages::registerSettingsFrame(SettingsFrameBuilder builder) { registry().settingsFrame = std::move(builder); }

const DeskPages::SettingsFrameBuilder& DeskPages::settingsFrame() { return registry().settingsFrame; }

void DeskPages::clear() { registry() = Registry{}; }

QString DeskPages::screenName(RouteKind kind) {
    switch (kind) {
    case RouteKind::Home: return QStringLiteral("Home");
    case RouteKind::Tasks: return QStringLiteral("Tasks");
    case RouteKind::Automations: return QStringLiteral("Automations");
    case RouteKind::AssistantActivity: return QStringLiteral("Assistant activity");
    case RouteKind::Reminders: return QStringLiteral("Reminders");
    case RouteKind::Meetings: return QStringLiteral("Meetings");
    case RouteKind::MeetingDetail: return QStringLiteral("Meeting details");
    case RouteKind::Notes: return QStringLiteral("Notes");
    case RouteKind::DeskNote: return QStringLiteral("Note");
    case RouteKind::Graph: return QStringLiteral("Knowledge graph");
    case RouteKind::History: return QStringLiteral("Dictation history");
    case RouteKind::SettingsYou: return QStringLiteral("You settings");
    case RouteKind::SettingsMemory: return QStringLiteral("Memory settings");
    case RouteKind::SettingsDictionary: return QStringLiteral("Dictionary settings");
    case RouteKind::SettingsDictate: return QStringLiteral("Dictate settings");
    case RouteKind::SettingsRewrite: return QStringLiteral("Rewrite settings");
    case RouteKind::SettingsMeetings: return QStringLiteral("Meetings settings");
    case RouteKind::SettingsShortcuts: return QStringLiteral("Shortcuts settings");
    case RouteKind::SettingsUpdates: return QStringLiteral("Updates settings");
    case RouteKind::SignIn: return QStringLiteral("Sign in");
    case RouteKind::AuthCallback: return QStringLiteral("Sign-in callback");
    case RouteKind::NotFound: return QStringLiteral("Not found");
    }
    return QStringLiteral("This page");
}

QString DeskPages::unavailableText(const QString& screen) {
    return QStringLiteral("The %1 page is not available in this build yet.").arg(screen);
}

QWidget* buildRoutePage(const AppRoute& route, DeskPageContext& context) {
    if (const auto* pane = dynamic_cast<const SettingsPaneRoute*>(&route)) return settingsPage(*pane, context);
    if (auto found = registry().builders.constFind(route.kind()); found != registry().builders.cend())
        return (*found)(route, context);
    if (const auto* note = dynamic_cast<const DeskNoteRoute*>(&route))
        return new DeskNoteRouteBody(note->noteId(), context);
    if (const auto* notFound = dynamic_cast<const NotFoundRoute*>(&route))
        return new NotFoundPage(notFound->uri(), context.coordinator(), context.parent());
    return new UnavailablePage(DeskPages::screenName(route.kind()), context.parent());
}

}  // namespace tamvo

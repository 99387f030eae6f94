#include "screens/boards/desk_command_palette.h"

#include "native/session_controller.h"
#include "routes/desk_controller.h"
#include "screens/boards/command_palette.h"

#include <QPointer>

namespace tamvo {

QWidget* buildDeskCommandPalette(DeskController& desk, QWidget* parent) {
    const QPointer<DeskController> controller(&desk);
    PaletteActions actions;
    actions.close = [controller] {
        if (controller) controller->closeCommandPalette();
    };
    actions.openNote = [controller](QString id) {
        if (!controller) return;
        controller->focusEditorWhenOpened(id);
        controller->openPage(std::move(id));
    };
    actions.go = [controller](QString key) {
        if (controller) controller->go(std::move(key));
    };
    actions.createPage = [controller] {
        if (controller) controller->createPage();
    };
    return new CommandPalette(desk.session().client(), std::move(actions), parent);
}

}  // namespace tamvo

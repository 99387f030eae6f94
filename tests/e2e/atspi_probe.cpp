// Reads another application's user interface through the accessibility bus, as a screen reader
// would: the end-to-end tests use it to see what the desk shows and to press its buttons.
//
//   tamvo-atspi-probe dump  <application>
//   tamvo-atspi-probe find  <application> <text>    exit 0 when an element's name or text holds <text>
//   tamvo-atspi-probe showing <application> <text>  the same, for elements on screen only
//   tamvo-atspi-probe press <application> <name>    runs the first action of the element named <name>
//   tamvo-atspi-probe type <application> <name> <text>  sets the text of the editable element named <name>
//   tamvo-atspi-probe where <application> <text>   prints "x y", the screen centre of the first showing
//                                                  element whose name or text is <text>, for a click
//   tamvo-atspi-probe box <application> <text>     prints "x y width height", the screen rectangle of
//                                                  that element, for a look at its pixels
//   tamvo-atspi-probe focused <application>        prints "[role] name | description" of the element
//                                                  that has the keyboard focus; exit 1 when none has
//   tamvo-atspi-probe unnamed <application>        lists the showing controls a screen reader could not
//                                                  name (no name at all); exit 1 when there is one
#include <atspi/atspi.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

struct Element {
    std::string role;
    std::string name;
    std::string text;
};

std::string take(gchar* value) {
    std::string out = value ? value : "";
    g_free(value);
    return out;
}

bool hasState(AtspiAccessible* node, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    if (!states) return false;
    const bool has = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return has;
}

// The roles of what a user operates: each needs a name a screen reader can say.
bool isControl(AtspiRole role) {
    switch (role) {
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_COMBO_BOX:
    case ATSPI_ROLE_SPIN_BUTTON:
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_LINK:
    case ATSPI_ROLE_PAGE_TAB:
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
        return true;
    default:
        return false;
    }
}

bool isShowing(AtspiAccessible* node) {
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    if (!states) return false;
    const bool showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    g_object_unref(states);
    return showing;
}

Element describe(AtspiAccessible* node) {
    Element e;
    GError* error = nullptr;
    e.name = take(atspi_accessible_get_name(node, &error));
    g_clear_error(&error);
    e.role = take(atspi_accessible_get_role_name(node, &error));
    g_clear_error(&error);
    if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
        const gint count = atspi_text_get_character_count(text, &error);
        g_clear_error(&error);
        if (count > 0) e.text = take(atspi_text_get_text(text, 0, count, &error));
        g_clear_error(&error);
        g_object_unref(text);
    }
    return e;
}

// Visits the tree depth first; the visitor answers true to stop.
bool walk(AtspiAccessible* node, int depth, const std::function<bool(AtspiAccessible*, const Element&, int)>& visit) {
    if (!node || depth > 64) return false;
    if (visit(node, describe(node), depth)) return true;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(node, &error);
    if (error) {
        g_clear_error(&error);
        return false;
    }
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
        g_clear_error(&error);
        const bool stop = walk(child, depth + 1, visit);
        if (child) g_object_unref(child);
        if (stop) return true;
    }
    return false;
}

// The focused element below `node`, looking only into what shows (the focus is never elsewhere), so
// that a large tree is searched fast; a new reference, or null.
AtspiAccessible* focusedBelow(AtspiAccessible* node, int depth) {
    if (!node || depth > 64) return nullptr;
    if (hasState(node, ATSPI_STATE_FOCUSED)) return static_cast<AtspiAccessible*>(g_object_ref(node));
    if (depth > 1 && !isShowing(node)) return nullptr;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(node, &error);
    if (error) {
        g_clear_error(&error);
        return nullptr;
    }
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
        g_clear_error(&error);
        AtspiAccessible* found = focusedBelow(child, depth + 1);
        if (child) g_object_unref(child);
        if (found) return found;
    }
    return nullptr;
}

AtspiAccessible* application(const char* name) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, &error);
    g_clear_error(&error);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(desktop, i, &error);
        g_clear_error(&error);
        if (!child) continue;
        if (take(atspi_accessible_get_name(child, nullptr)) == name) return child;
        g_object_unref(child);
    }
    return nullptr;
}

int usage() {
    std::fprintf(stderr,
                 "usage: tamvo-atspi-probe dump|find|showing|press|type|where|box|focused|unnamed <application> [name] [text]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    if ((command == "find" || command == "showing" || command == "press" || command == "where" ||
         command == "box") && argc < 4)
        return usage();
    if (command == "type" && argc < 5) return usage();
    if (atspi_init() > 1) {
        std::fprintf(stderr, "tamvo-atspi-probe: no accessibility bus\n");
        return 2;
    }
    AtspiAccessible* app = application(argv[2]);
    if (!app) {
        std::fprintf(stderr, "tamvo-atspi-probe: %s is not on the accessibility bus\n", argv[2]);
        return 1;
    }
    int status = 1;
    if (command == "dump") {
        walk(app, 0, [](AtspiAccessible*, const Element& e, int depth) {
            std::printf("%*s[%s] %s%s%s\n", depth * 2, "", e.role.c_str(), e.name.c_str(), e.text.empty() ? "" : " | ",
                        e.text.c_str());
            return false;
        });
        status = 0;
    } else if (command == "find" || command == "showing") {
        const std::string wanted = argv[3];
        const bool onScreenOnly = command == "showing";
        walk(app, 0, [&](AtspiAccessible* node, const Element& e, int) {
            if (e.name.find(wanted) == std::string::npos && e.text.find(wanted) == std::string::npos) return false;
            if (onScreenOnly && !isShowing(node)) return false;
            std::printf("[%s] %s%s%s\n", e.role.c_str(), e.name.c_str(), e.text.empty() ? "" : " | ", e.text.c_str());
            status = 0;
            return false;
        });
    } else if (command == "press") {
        const std::string wanted = argv[3];
        walk(app, 0, [&](AtspiAccessible* node, const Element& e, int) {
            if (e.name != wanted) return false;
            AtspiAction* action = atspi_accessible_get_action_iface(node);
            if (!action) return false;
            GError* error = nullptr;
            const bool done = atspi_action_do_action(action, 0, &error);
            if (error) std::fprintf(stderr, "tamvo-atspi-probe: %s\n", error->message);
            g_clear_error(&error);
            g_object_unref(action);
            status = done ? 0 : 1;
            return true;
        });
    } else if (command == "where" || command == "box") {
        const bool whole = command == "box";
        const std::string wanted = argv[3];
        walk(app, 0, [&](AtspiAccessible* node, const Element& e, int) {
            if ((e.name != wanted && e.text != wanted) || !isShowing(node)) return false;
            AtspiComponent* component = atspi_accessible_get_component_iface(node);
            if (!component) return false;
            GError* error = nullptr;
            AtspiRect* box = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
            g_clear_error(&error);
            g_object_unref(component);
            if (!box) return false;
            if (whole)
                std::printf("%d %d %d %d\n", box->x, box->y, box->width, box->height);
            else
                std::printf("%d %d\n", box->x + box->width / 2, box->y + box->height / 2);
            g_free(box);
            status = 0;
            return true;
        });
    } else if (command == "type") {
        const std::string wanted = argv[3];
        const std::string text = argv[4];
        walk(app, 0, [&](AtspiAccessible* node, const Element& e, int) {
            if (e.name != wanted) return false;
            AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(node);
            if (!editable) return false;
            GError* error = nullptr;
            const bool done = atspi_editable_text_set_text_contents(editable, text.c_str(), &error);
            if (error) std::fprintf(stderr, "tamvo-atspi-probe: %s\n", error->message);
            g_clear_error(&error);
            g_object_unref(editable);
            status = done ? 0 : 1;
            return true;
        });
    } else if (command == "focused") {
        if (AtspiAccessible* node = focusedBelow(app, 0)) {
            const Element e = describe(node);
            const std::string description = take(atspi_accessible_get_description(node, nullptr));
            std::printf("[%s] %s%s%s\n", e.role.c_str(), e.name.c_str(), description.empty() ? "" : " | ",
                        description.c_str());
            g_object_unref(node);
            status = 0;
        }
    } else if (command == "unnamed") {
        status = 0;
        walk(app, 0, [&](AtspiAccessible* node, const Element& e, int) {
            if (!isShowing(node)) return false;
            const AtspiRole role = atspi_accessible_get_role(node, nullptr);
            // Text fields are controls as well: the editable ones.
            const bool field = (role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_PARAGRAPH) &&
                               hasState(node, ATSPI_STATE_EDITABLE);
            if (!isControl(role) && !field) return false;
            if (!e.name.empty()) return false;
            // A text field that says what it holds or asks for through its text is still unnamed.
            std::printf("[%s] (no name)%s%s\n", e.role.c_str(), e.text.empty() ? "" : " holding: ", e.text.c_str());
            status = 1;
            return false;
        });
    } else {
        status = usage();
    }
    g_object_unref(app);
    return status;
}

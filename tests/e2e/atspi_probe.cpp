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
//   tamvo-atspi-probe caret <application>          prints the caret offset of the element that has the
//                                                  keyboard focus on a line, then its text; exit 1 when
//                                                  none has or it shows no text
//   tamvo-atspi-probe unnamed <application>        lists the showing controls a screen reader could not
//                                                  name (no name at all); exit 1 when there is one
//   tamvo-atspi-probe stop <application>           prints "<path> [role] name | description" of the
//                                                  focused element: the path tells apart two stops
//                                                  that read the same
//   tamvo-atspi-probe audit <application>          lists what a screen reader user could not tell or
//                                                  use among the showing elements: a focusable one
//                                                  without a name, controls of one name not told apart by
//                                                  a description where they are siblings or stand at the
//                                                  same place in alike rows of one list, a text field
//                                                  named only by its placeholder, a row of a tree that
//                                                  is no tree item, an expandable element that is
//                                                  neither a tree item nor a button, or lacks its
//                                                  expand or collapse action; exit 1 when there is one
//   tamvo-atspi-probe under <application> <name>   prints "[role] name" of each showing element that
//                                                  says something (a control, or a leaf with a name
//                                                  or text) and lies partly under the element named
//                                                  <name>, a floating button; exit 1 when there is one
//   tamvo-atspi-probe states <application> <name>  prints "[role] state state ..." of each showing
//                                                  element named <name>: a choice (radio button,
//                                                  check box, toggle) says whether it is checked
#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The tree is read in waves: every question about one level of the tree goes out before the first
// answer is awaited, so a walk costs a few round trips a level instead of several a node; a desk
// of a thousand elements is read in a fraction of a second even on a busy machine, and the app
// answers in batches instead of waking for every question.
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr int kDeepest = 64;
constexpr int kCallTimeoutMs = 30000;
// Questions in flight at once: enough to fill a wave, few enough that no queue runs over.
constexpr size_t kInFlight = 256;

struct Node {
    std::string bus;
    std::string path;
    int depth = 0;
    bool childrenRead = false;
    std::vector<size_t> children;
    std::vector<std::pair<std::string, std::string>> childRefs;
    uint32_t states[2] = {0, 0};
    std::string name;
    std::string description;
    std::vector<std::string> actions;
    std::string role;
    uint32_t roleId = 0;
    std::vector<std::string> interfaces;
    std::string text;
    int32_t characters = 0;

    bool has(AtspiStateType state) const {
        const unsigned bit = unsigned(state);
        return bit < 64 && (states[bit / 32] >> (bit % 32)) & 1u;
    }
    bool implements(const char* iface) const {
        for (const std::string& i : interfaces)
            if (i == iface) return true;
        return false;
    }
};

// Method calls sent together and answered together.
class Wave {
public:
    using Reader = std::function<void(DBusMessageIter*)>;
    explicit Wave(DBusConnection* bus) : _bus(bus) {}
    ~Wave() { finish(); }

    // Sends the call; `read` gets the answer's arguments, and is not called when the call fails.
    void call(const Node& n, const char* iface, const char* method, Reader read,
              const std::function<void(DBusMessageIter*)>& args = {}) {
        DBusMessage* message = dbus_message_new_method_call(n.bus.c_str(), n.path.c_str(), iface, method);
        if (!message) return;
        if (args) {
            DBusMessageIter in;
            dbus_message_iter_init_append(message, &in);
            args(&in);
        }
        DBusPendingCall* pending = nullptr;
        if (dbus_connection_send_with_reply(_bus, message, &pending, kCallTimeoutMs) && pending)
            _calls.emplace_back(pending, std::move(read));
        dbus_message_unref(message);
        if (_calls.size() >= kInFlight) finish();
    }
    // A property of the node's interface `iface`.
    void property(const Node& n, const char* iface, const char* name, Reader read) {
        const std::string i = iface;
        const std::string p = name;
        call(n, kProperties, "Get",
             [read](DBusMessageIter* out) {
                 if (dbus_message_iter_get_arg_type(out) != DBUS_TYPE_VARIANT) return;
                 DBusMessageIter value;
                 dbus_message_iter_recurse(out, &value);
                 read(&value);
             },
             [i, p](DBusMessageIter* in) {
                 const char* a = i.c_str();
                 const char* b = p.c_str();
                 dbus_message_iter_append_basic(in, DBUS_TYPE_STRING, &a);
                 dbus_message_iter_append_basic(in, DBUS_TYPE_STRING, &b);
             });
    }
    // Awaits every answer, in the order the calls went out.
    void finish() {
        auto calls = std::move(_calls);
        _calls.clear();
        for (auto& [pending, read] : calls) {
            dbus_pending_call_block(pending);
            if (DBusMessage* reply = dbus_pending_call_steal_reply(pending)) {
                DBusMessageIter out;
                if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
                    if (dbus_message_iter_init(reply, &out)) read(&out);
                } else if (_errors) {
                    _errors(reply);
                }
                dbus_message_unref(reply);
            }
            dbus_pending_call_unref(pending);
        }
    }
    void onError(std::function<void(DBusMessage*)> errors) { _errors = std::move(errors); }

private:
    DBusConnection* _bus;
    std::vector<std::pair<DBusPendingCall*, Reader>> _calls;
    std::function<void(DBusMessage*)> _errors;
};

std::string stringAt(DBusMessageIter* it) {
    if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_STRING && dbus_message_iter_get_arg_type(it) != DBUS_TYPE_OBJECT_PATH)
        return {};
    const char* value = nullptr;
    dbus_message_iter_get_basic(it, &value);
    return value ? value : "";
}

// What a walk needs to know of each element.
struct Wanted {
    bool names = false;
    bool descriptions = false;
    bool roles = false;
    bool actions = false;
    bool roleIds = false;
    bool states = false;
    bool interfaces = false;
    bool texts = false;
    // Children of an element whose states rule it out are not read (0 = every element is read).
    std::function<bool(const Node&)> descend;
};

class Tree {
public:
    Tree(DBusConnection* bus, std::string appBus, std::string rootPath) : _bus(bus) {
        Node root;
        root.bus = std::move(appBus);
        root.path = std::move(rootPath);
        nodes.push_back(std::move(root));
    }

    void read(const Wanted& wanted) {
        std::vector<size_t> level{0};
        while (!level.empty()) {
            {
                Wave wave(_bus);
                for (const size_t index : level) ask(wave, index, wanted, nodes[index].depth < kDeepest);
            }
            if (wanted.texts) readTexts(level);
            std::vector<size_t> next;
            for (const size_t index : level) {
                if (!nodes[index].childrenRead || (wanted.descend && !wanted.descend(nodes[index]))) continue;
                auto refs = std::move(nodes[index].childRefs);
                for (auto& [bus, path] : refs) {
                    // A missing child is passed over, as a reader passes over a null reference.
                    if (path.empty() || path == kNullPath) continue;
                    Node child;
                    child.bus = bus.empty() ? nodes[index].bus : bus;
                    child.path = path;
                    child.depth = nodes[index].depth + 1;
                    nodes[index].children.push_back(nodes.size());
                    next.push_back(nodes.size());
                    nodes.push_back(std::move(child));
                }
            }
            level = std::move(next);
        }
    }

    // Reads more of the given elements (their children stay as they are), for what only the
    // elements a walk picks out need.
    void fill(const std::vector<size_t>& which, const Wanted& wanted) {
        {
            Wave wave(_bus);
            for (const size_t index : which) ask(wave, index, wanted, false);
        }
        if (wanted.texts) readTexts(which);
    }

    // The elements `pick` answers true for.
    std::vector<size_t> matching(const std::function<bool(const Node&)>& pick) const {
        std::vector<size_t> out;
        for (size_t i = 0; i < nodes.size(); ++i)
            if (pick(nodes[i])) out.push_back(i);
        return out;
    }

    // Depth first, in the order of the children; the visitor answers true to stop.
    bool walk(const std::function<bool(const Node&)>& visit, size_t index = 0) const {
        if (visit(nodes[index])) return true;
        for (const size_t child : nodes[index].children)
            if (walk(visit, child)) return true;
        return false;
    }

    std::vector<Node> nodes;

private:
    void ask(Wave& wave, size_t index, const Wanted& wanted, bool children) {
        const Node& n = nodes[index];
        const auto at = [this, index]() -> Node& { return nodes[index]; };
        if (wanted.names) wave.property(n, kAccessible, "Name", [at](DBusMessageIter* v) { at().name = stringAt(v); });
        if (wanted.descriptions)
            wave.property(n, kAccessible, "Description", [at](DBusMessageIter* v) { at().description = stringAt(v); });
        if (wanted.actions)
            // Asked of every element: one without actions answers an error, which leaves the list empty.
            wave.call(n, kAction, "GetActions", [at](DBusMessageIter* out) {
                if (dbus_message_iter_get_arg_type(out) != DBUS_TYPE_ARRAY) return;
                DBusMessageIter items;
                dbus_message_iter_recurse(out, &items);
                while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT) {
                    DBusMessageIter action;
                    dbus_message_iter_recurse(&items, &action);
                    at().actions.push_back(stringAt(&action));
                    dbus_message_iter_next(&items);
                }
            });
        if (wanted.roles) wave.call(n, kAccessible, "GetRoleName", [at](DBusMessageIter* out) { at().role = stringAt(out); });
        if (wanted.roleIds)
            wave.call(n, kAccessible, "GetRole", [at](DBusMessageIter* out) {
                if (dbus_message_iter_get_arg_type(out) == DBUS_TYPE_UINT32) dbus_message_iter_get_basic(out, &at().roleId);
            });
        if (wanted.states)
            wave.call(n, kAccessible, "GetState", [at](DBusMessageIter* out) {
                if (dbus_message_iter_get_arg_type(out) != DBUS_TYPE_ARRAY) return;
                DBusMessageIter items;
                dbus_message_iter_recurse(out, &items);
                for (int i = 0; i < 2 && dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_UINT32; ++i) {
                    dbus_message_iter_get_basic(&items, &at().states[i]);
                    dbus_message_iter_next(&items);
                }
            });
        if (wanted.interfaces || wanted.texts)
            wave.call(n, kAccessible, "GetInterfaces", [at](DBusMessageIter* out) {
                if (dbus_message_iter_get_arg_type(out) != DBUS_TYPE_ARRAY) return;
                DBusMessageIter items;
                dbus_message_iter_recurse(out, &items);
                while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRING) {
                    at().interfaces.push_back(stringAt(&items));
                    dbus_message_iter_next(&items);
                }
            });
        if (children)
            wave.call(n, kAccessible, "GetChildren", [at](DBusMessageIter* out) {
                if (dbus_message_iter_get_arg_type(out) != DBUS_TYPE_ARRAY) return;
                Node& node = at();
                node.childrenRead = true;
                DBusMessageIter items;
                dbus_message_iter_recurse(out, &items);
                while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT) {
                    DBusMessageIter ref;
                    dbus_message_iter_recurse(&items, &ref);
                    const std::string bus = stringAt(&ref);
                    dbus_message_iter_next(&ref);
                    node.childRefs.emplace_back(bus, stringAt(&ref));
                    dbus_message_iter_next(&items);
                }
            });
    }

    void readTexts(const std::vector<size_t>& level) {
        {
            Wave wave(_bus);
            for (const size_t index : level) {
                if (!nodes[index].implements(kText)) continue;
                wave.property(nodes[index], kText, "CharacterCount", [this, index](DBusMessageIter* v) {
                    if (dbus_message_iter_get_arg_type(v) == DBUS_TYPE_INT32) dbus_message_iter_get_basic(v, &nodes[index].characters);
                });
            }
        }
        Wave wave(_bus);
        for (const size_t index : level) {
            if (nodes[index].characters <= 0) continue;
            const int32_t end = nodes[index].characters;
            wave.call(
                nodes[index], kText, "GetText", [this, index](DBusMessageIter* out) { nodes[index].text = stringAt(out); },
                [end](DBusMessageIter* in) {
                    const int32_t start = 0;
                    dbus_message_iter_append_basic(in, DBUS_TYPE_INT32, &start);
                    dbus_message_iter_append_basic(in, DBUS_TYPE_INT32, &end);
                });
        }
    }

    DBusConnection* _bus;
};

// One call to the element, awaited; `read` gets the answer, errors are printed.
bool ask(DBusConnection* bus, const Node& n, const char* iface, const char* method, Wave::Reader read,
         const std::function<void(DBusMessageIter*)>& args = {}) {
    bool answered = false;
    Wave wave(bus);
    wave.onError([](DBusMessage* reply) {
        const char* why = nullptr;
        if (!dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &why, DBUS_TYPE_INVALID) || !why)
            why = dbus_message_get_error_name(reply);
        std::fprintf(stderr, "tamvo-atspi-probe: %s\n", why ? why : "the call failed");
    });
    wave.call(
        n, iface, method,
        [&](DBusMessageIter* out) {
            answered = true;
            read(out);
        },
        args);
    wave.finish();
    return answered;
}

bool booleanAt(DBusMessageIter* it) {
    dbus_bool_t value = FALSE;
    if (dbus_message_iter_get_arg_type(it) == DBUS_TYPE_BOOLEAN) dbus_message_iter_get_basic(it, &value);
    return value;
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

std::string take(gchar* value) {
    std::string out = value ? value : "";
    g_free(value);
    return out;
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
#if defined(__SANITIZE_ADDRESS__)
        // libatspi keeps a copy of the name it read past the last reference to the accessible;
        // that copy is the library's, not a leak of the probe's.
        __lsan_disable();
#endif
        const std::string childName = take(atspi_accessible_get_name(child, nullptr));
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
        if (childName == name) return child;
        g_object_unref(child);
    }
    return nullptr;
}

// "[role] name | description", as a reader says an element.
std::string line(const Node& n) {
    return "[" + n.role + "] " + n.name + (n.description.empty() ? "" : " | " + n.description);
}

// The states a screen reader tells of a choice, a tree item and a control.
std::string stateNames(const Node& n) {
    static const std::pair<AtspiStateType, const char*> told[] = {
        {ATSPI_STATE_FOCUSABLE, "focusable"}, {ATSPI_STATE_FOCUSED, "focused"},     {ATSPI_STATE_CHECKABLE, "checkable"},
        {ATSPI_STATE_CHECKED, "checked"},     {ATSPI_STATE_PRESSED, "pressed"},     {ATSPI_STATE_SELECTED, "selected"},
        {ATSPI_STATE_EXPANDABLE, "expandable"}, {ATSPI_STATE_EXPANDED, "expanded"}, {ATSPI_STATE_COLLAPSED, "collapsed"},
        {ATSPI_STATE_ENABLED, "enabled"},
    };
    std::string out;
    for (const auto& [state, name] : told)
        if (n.has(state)) out += std::string(" ") + name;
    return out;
}

// A text as a field's name or hint reads it: without the spaces around it and the dots or ellipsis
// a placeholder ends with ("Search reminders..." reads as "Search reminders").
std::string hintText(std::string text) {
    const std::string ellipsis = "\xe2\x80\xa6";
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        while (!text.empty() && (text.back() == ' ' || text.back() == '.')) {
            text.pop_back();
            trimmed = true;
        }
        if (text.size() >= ellipsis.size() && text.compare(text.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0) {
            text.resize(text.size() - ellipsis.size());
            trimmed = true;
        }
    }
    const size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

// Controls a user operates that read the same need descriptions that tell them apart where a
// reader meets them as alike: siblings, or controls at the same place in alike rows of one list
// (each row's Edit, Delete or Use), whose ways down from the list pass the same roles.
void alikeFaults(const Tree& tree, const std::function<bool(const Node&)>& shows,
                 const std::function<void(const char*, const Node&)>& fault) {
    const size_t count = tree.nodes.size();
    constexpr size_t kNone = size_t(-1);
    std::vector<size_t> parent(count, kNone);
    for (size_t i = 0; i < count; ++i)
        for (const size_t child : tree.nodes[i].children) parent[child] = i;
    std::map<std::string, std::vector<size_t>> byName;
    for (size_t i = 1; i < count; ++i) {
        const Node& n = tree.nodes[i];
        if (shows(n) && !n.name.empty() && (isControl(AtspiRole(n.roleId)) || n.has(ATSPI_STATE_FOCUSABLE)))
            byName[n.name].push_back(i);
    }
    std::set<size_t> flagged;
    for (const auto& [name, alike] : byName) {
        for (size_t a = 0; a < alike.size(); ++a)
            for (size_t b = a + 1; b < alike.size(); ++b) {
                const Node& x = tree.nodes[alike[a]];
                const Node& y = tree.nodes[alike[b]];
                if (!x.description.empty() && !y.description.empty() && x.description != y.description) continue;
                // The ways up from each to the nearest element that holds both.
                std::vector<size_t> upX{alike[a]};
                while (parent[upX.back()] != kNone) upX.push_back(parent[upX.back()]);
                std::vector<size_t> upY{alike[b]};
                while (parent[upY.back()] != kNone) upY.push_back(parent[upY.back()]);
                size_t common = 0;
                while (common < upX.size() && common < upY.size() &&
                       upX[upX.size() - 1 - common] == upY[upY.size() - 1 - common])
                    ++common;
                const size_t stepsX = upX.size() - common;
                const size_t stepsY = upY.size() - common;
                if (stepsX != stepsY || stepsX == 0) continue;
                bool sameWay = true;
                for (size_t k = 0; k < stepsX && sameWay; ++k)
                    sameWay = tree.nodes[upX[k]].roleId == tree.nodes[upY[k]].roleId;
                if (!sameWay) continue;
                const char* what = stepsX == 1 ? "siblings of one name not told apart" : "controls of one name in alike rows not told apart";
                for (const size_t index : {alike[a], alike[b]})
                    if (flagged.insert(index).second) fault(what, tree.nodes[index]);
            }
    }
}

// The rules a screen reader user needs kept, over the showing elements; each fault is printed.
int audit(Tree& tree) {
    Wanted wanted{.names = true, .descriptions = true, .roleIds = true, .states = true};
    // What does not show is not looked into; the windows (depth 1) are, to find those that show.
    wanted.descend = [](const Node& n) { return n.depth <= 1 || n.has(ATSPI_STATE_SHOWING); };
    tree.read(wanted);
    const auto shows = [](const Node& n) { return n.has(ATSPI_STATE_SHOWING); };
    // Role names and actions only where a rule needs them: what may be a tree's row.
    std::vector<size_t> rows;
    std::vector<bool> inTree(tree.nodes.size(), false);
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
        const Node& n = tree.nodes[i];
        const AtspiRole role = AtspiRole(n.roleId);
        if (inTree[i] || role == ATSPI_ROLE_TREE || role == ATSPI_ROLE_TREE_TABLE)
            for (const size_t child : n.children) inTree[child] = true;
        const bool row = inTree[i] && n.has(ATSPI_STATE_FOCUSABLE);
        if (shows(n) && (row || n.has(ATSPI_STATE_EXPANDABLE))) rows.push_back(i);
    }
    tree.fill(rows, {.roles = true, .actions = true});
    std::vector<std::pair<const char*, size_t>> faults;
    const auto fault = [&](const char* what, const Node& n) { faults.emplace_back(what, size_t(&n - tree.nodes.data())); };
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
        const Node& n = tree.nodes[i];
        if (!shows(n) || i == 0) continue;
        const AtspiRole role = AtspiRole(n.roleId);
        if (n.has(ATSPI_STATE_FOCUSABLE) && n.name.empty()) fault("focusable without a name", n);
        const bool treeItem = n.role == "tree item";
        if (inTree[i] && n.has(ATSPI_STATE_FOCUSABLE) && !treeItem) fault("row of a tree that is no tree item", n);
        // A list that drops down (a combo box, a menu) expands too, in its own way.
        if (n.has(ATSPI_STATE_EXPANDABLE) && role != ATSPI_ROLE_COMBO_BOX && role != ATSPI_ROLE_MENU) {
            // A button that shows or hides what follows it (a disclosure) is the other kind.
            const bool disclosure = role == ATSPI_ROLE_PUSH_BUTTON || role == ATSPI_ROLE_TOGGLE_BUTTON;
            if (!treeItem && !disclosure) fault("expandable but neither a tree item nor a button", n);
            const char* wantedAction = n.has(ATSPI_STATE_EXPANDED) ? "collapse" : "expand";
            bool offered = false;
            for (const std::string& action : n.actions) offered = offered || action == wantedAction;
            if (!offered) fault(n.has(ATSPI_STATE_EXPANDED) ? "expanded without a collapse action" : "collapsed without an expand action", n);
        }
        // A field says what it is for; its placeholder only shows an example or a hint, which the
        // toolkit reads out as the field's description.
        const bool field = role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_PARAGRAPH ||
                           role == ATSPI_ROLE_PASSWORD_TEXT;
        if (field && n.has(ATSPI_STATE_EDITABLE) && !n.name.empty() && !n.description.empty() &&
            hintText(n.name) == hintText(n.description))
            fault("field named only by its placeholder", n);
    }
    alikeFaults(tree, shows, fault);
    // Each fault with where it is: the nearest ancestors that have a name.
    std::vector<size_t> parent(tree.nodes.size(), 0);
    for (size_t i = 0; i < tree.nodes.size(); ++i)
        for (const size_t child : tree.nodes[i].children) parent[child] = i;
    std::vector<size_t> named;
    for (const auto& [what, index] : faults) {
        named.push_back(index);
        for (size_t up = parent[index]; up != 0; up = parent[up]) named.push_back(up);
    }
    tree.fill(named, {.roles = true});
    for (const auto& [what, index] : faults) {
        std::string where;
        int told = 0;
        for (size_t up = parent[index]; up != 0 && told < 3; up = parent[up]) {
            if (tree.nodes[up].name.empty()) continue;
            where += " < " + line(tree.nodes[up]);
            ++told;
        }
        // An element without a name is found by what it holds.
        std::string holding;
        if (tree.nodes[index].name.empty())
            tree.walk(
                [&](const Node& n) {
                    if (n.name.empty()) return false;
                    holding = " holding " + n.name;
                    return true;
                },
                index);
        std::printf("%s: %s%s%s\n", what, line(tree.nodes[index]).c_str(), holding.c_str(), where.c_str());
    }
    return faults.empty() ? 0 : 1;
}

// The element's rectangle on the screen, when it has one.
std::optional<std::array<int32_t, 4>> extentsOf(DBusConnection* bus, const Node& n) {
    std::array<int32_t, 4> box{0, 0, 0, 0};
    bool got = false;
    ask(
        bus, n, "org.a11y.atspi.Component", "GetExtents",
        [&](DBusMessageIter* out) {
            if (dbus_message_iter_get_arg_type(out) != DBUS_TYPE_STRUCT) return;
            DBusMessageIter fields;
            dbus_message_iter_recurse(out, &fields);
            for (int i = 0; i < 4 && dbus_message_iter_get_arg_type(&fields) == DBUS_TYPE_INT32; ++i) {
                dbus_message_iter_get_basic(&fields, &box[i]);
                dbus_message_iter_next(&fields);
                got = i == 3;
            }
        },
        [](DBusMessageIter* in) {
            const uint32_t screen = ATSPI_COORD_TYPE_SCREEN;
            dbus_message_iter_append_basic(in, DBUS_TYPE_UINT32, &screen);
        });
    if (!got) return std::nullopt;
    return box;
}

// What shows under the element named `name` (see the usage).
int under(DBusConnection* bus, Tree& tree, const std::string& name) {
    Wanted wanted{.names = true, .roleIds = true, .states = true, .interfaces = true, .texts = true};
    wanted.descend = [](const Node& n) { return n.depth <= 1 || n.has(ATSPI_STATE_SHOWING); };
    tree.read(wanted);
    const size_t count = tree.nodes.size();
    std::vector<size_t> parent(count, size_t(-1));
    for (size_t i = 0; i < count; ++i)
        for (const size_t child : tree.nodes[i].children) parent[child] = i;
    const auto showsBox = [](const Node& n) { return n.has(ATSPI_STATE_SHOWING) && n.implements("org.a11y.atspi.Component"); };
    size_t target = 0;
    for (size_t i = 1; i < count && !target; ++i)
        if (tree.nodes[i].name == name && showsBox(tree.nodes[i])) target = i;
    if (!target) {
        std::fprintf(stderr, "tamvo-atspi-probe: nothing named %s shows\n", name.c_str());
        return 2;
    }
    const std::optional<std::array<int32_t, 4>> over = extentsOf(bus, tree.nodes[target]);
    if (!over) return 2;
    const auto related = [&](size_t a, size_t b) {
        for (size_t up = a; up != size_t(-1); up = parent[up])
            if (up == b) return true;
        return false;
    };
    // What of an element shows: its rectangle cut by those of everything that holds it (a row
    // scrolled away reports the place it would have, below its list's edge).
    std::map<size_t, std::optional<std::array<int32_t, 4>>> seen;
    std::function<std::optional<std::array<int32_t, 4>>(size_t)> shown = [&](size_t i) -> std::optional<std::array<int32_t, 4>> {
        if (const auto found = seen.find(i); found != seen.end()) return found->second;
        std::optional<std::array<int32_t, 4>> box;
        if (showsBox(tree.nodes[i])) box = extentsOf(bus, tree.nodes[i]);
        if (box && tree.nodes[i].depth > 1 && parent[i] != size_t(-1)) {
            const std::optional<std::array<int32_t, 4>> holder = shown(parent[i]);
            if (holder) {
                const auto& [x, y, w, h] = *box;
                const auto& [hx, hy, hw, hh] = *holder;
                const int32_t left = std::max(x, hx), top = std::max(y, hy);
                const int32_t right = std::min(x + w, hx + hw), bottom = std::min(y + h, hy + hh);
                box = std::array<int32_t, 4>{left, top, std::max(0, right - left), std::max(0, bottom - top)};
            }
        }
        seen[i] = box;
        return box;
    };
    int status = 0;
    for (size_t i = 1; i < count; ++i) {
        const Node& n = tree.nodes[i];
        if (i == target || !showsBox(n) || (n.name.empty() && n.text.empty())) continue;
        if (!n.children.empty() && !isControl(AtspiRole(n.roleId))) continue;
        if (related(i, target) || related(target, i)) continue;
        const std::optional<std::array<int32_t, 4>> box = shown(i);
        if (!box) continue;
        const auto& [x, y, w, h] = *box;
        const auto& [ox, oy, ow, oh] = *over;
        if (w <= 0 || h <= 0 || x >= ox + ow || ox >= x + w || y >= oy + oh || oy >= y + h) continue;
        tree.fill({i}, {.roles = true});
        std::printf("[%s] %s%s%s at %d,%d %dx%d\n", n.role.c_str(), n.name.c_str(), n.text.empty() ? "" : " | ", n.text.c_str(), x,
                    y, w, h);
        status = 1;
    }
    return status;
}

int usage() {
    std::fprintf(stderr,
                 "usage: tamvo-atspi-probe dump|find|showing|press|type|where|box|focused|caret|unnamed|stop|audit|under|states <application> [name] [text]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    if ((command == "find" || command == "showing" || command == "press" || command == "where" ||
         command == "box" || command == "under") && argc < 4)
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
    const AtspiObject* object = ATSPI_OBJECT(app);
    DBusConnection* bus = object->app && object->app->bus ? object->app->bus : atspi_get_a11y_bus();
    Tree tree(bus, object->app ? object->app->bus_name : "", object->path ? object->path : "");
    g_object_unref(app);
    if (!bus || tree.nodes[0].bus.empty() || tree.nodes[0].path.empty()) {
        std::fprintf(stderr, "tamvo-atspi-probe: %s has no address on the accessibility bus\n", argv[2]);
        return 1;
    }
    const auto showing = [](const Node& n) { return n.has(ATSPI_STATE_SHOWING); };
    int status = 1;
    if (command == "dump") {
        tree.read({.names = true, .roles = true, .texts = true});
        tree.walk([](const Node& n) {
            std::printf("%*s[%s] %s%s%s\n", n.depth * 2, "", n.role.c_str(), n.name.c_str(), n.text.empty() ? "" : " | ",
                        n.text.c_str());
            return false;
        });
        status = 0;
    } else if (command == "find" || command == "showing") {
        const std::string wanted = argv[3];
        const bool onScreenOnly = command == "showing";
        tree.read({.names = true, .texts = true});
        const auto holds = [&](const Node& n) {
            return n.name.find(wanted) != std::string::npos || n.text.find(wanted) != std::string::npos;
        };
        tree.fill(tree.matching(holds), {.roles = true, .states = onScreenOnly});
        tree.walk([&](const Node& n) {
            if (!holds(n)) return false;
            if (onScreenOnly && !showing(n)) return false;
            std::printf("[%s] %s%s%s\n", n.role.c_str(), n.name.c_str(), n.text.empty() ? "" : " | ", n.text.c_str());
            status = 0;
            return false;
        });
    } else if (command == "press" || command == "type") {
        const std::string wanted = argv[3];
        const bool typing = command == "type";
        const char* iface = typing ? "org.a11y.atspi.EditableText" : "org.a11y.atspi.Action";
        tree.read({.names = true, .interfaces = true});
        tree.walk([&](const Node& n) {
            if (n.name != wanted || !n.implements(iface)) return false;
            bool done = false;
            const std::string text = typing ? argv[4] : "";
            ask(
                bus, n, iface, typing ? "SetTextContents" : "DoAction", [&](DBusMessageIter* out) { done = booleanAt(out); },
                [&](DBusMessageIter* in) {
                    if (typing) {
                        const char* value = text.c_str();
                        dbus_message_iter_append_basic(in, DBUS_TYPE_STRING, &value);
                    } else {
                        const int32_t first = 0;
                        dbus_message_iter_append_basic(in, DBUS_TYPE_INT32, &first);
                    }
                });
            status = done ? 0 : 1;
            return true;
        });
    } else if (command == "where" || command == "box") {
        const bool whole = command == "box";
        const std::string wanted = argv[3];
        tree.read({.names = true, .interfaces = true, .texts = true});
        const auto is = [&](const Node& n) { return n.name == wanted || n.text == wanted; };
        tree.fill(tree.matching(is), {.states = true});
        tree.walk([&](const Node& n) {
            if (!is(n) || !showing(n)) return false;
            if (!n.implements("org.a11y.atspi.Component")) return false;
            const std::optional<std::array<int32_t, 4>> extents = extentsOf(bus, n);
            if (!extents) return false;
            const std::array<int32_t, 4>& box = *extents;
            if (whole)
                std::printf("%d %d %d %d\n", box[0], box[1], box[2], box[3]);
            else
                std::printf("%d %d\n", box[0] + box[2] / 2, box[1] + box[3] / 2);
            status = 0;
            return true;
        });
    } else if (command == "focused" || command == "caret") {
        // Only what shows is looked into (the focus is never elsewhere), so a large tree is searched fast.
        Wanted wanted{.states = true};
        wanted.descend = [](const Node& n) {
            return !n.has(ATSPI_STATE_FOCUSED) && (n.depth <= 1 || n.has(ATSPI_STATE_SHOWING));
        };
        tree.read(wanted);
        const Node* focused = nullptr;
        tree.walk([&](const Node& n) {
            if (n.has(ATSPI_STATE_FOCUSED)) {
                focused = &n;
                return true;
            }
            return false;
        });
        if (focused && command == "caret") {
            Tree one(bus, focused->bus, focused->path);
            one.fill({0}, {.texts = true});
            const Node& n = one.nodes[0];
            int32_t caret = -1;
            Wave wave(bus);
            if (n.implements(kText))
                wave.property(n, kText, "CaretOffset", [&](DBusMessageIter* v) {
                    if (dbus_message_iter_get_arg_type(v) == DBUS_TYPE_INT32) dbus_message_iter_get_basic(v, &caret);
                });
            wave.finish();
            if (caret >= 0) {
                std::printf("%d\n%s\n", caret, n.text.c_str());
                status = 0;
            }
        } else if (focused) {
            Tree one(bus, focused->bus, focused->path);
            one.fill({0}, {.names = true, .roles = true, .texts = true});
            std::string description;
            Wave wave(bus);
            wave.property(*focused, kAccessible, "Description", [&](DBusMessageIter* v) { description = stringAt(v); });
            wave.finish();
            const Node& n = one.nodes[0];
            std::printf("[%s] %s%s%s\n", n.role.c_str(), n.name.c_str(), description.empty() ? "" : " | ",
                        description.c_str());
            status = 0;
        }
    } else if (command == "unnamed") {
        status = 0;
        const auto unnamed = [&](const Node& n) {
            if (!showing(n)) return false;
            const AtspiRole role = AtspiRole(n.roleId);
            // Text fields are controls as well: the editable ones.
            const bool field = (role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_PARAGRAPH) && n.has(ATSPI_STATE_EDITABLE);
            return (isControl(role) || field) && n.name.empty();
        };
        tree.read({.names = true, .roleIds = true, .states = true});
        tree.fill(tree.matching(unnamed), {.roles = true, .texts = true});
        tree.walk([&](const Node& n) {
            if (!unnamed(n)) return false;
            // A text field that says what it holds or asks for through its text is still unnamed.
            std::printf("[%s] (no name)%s%s\n", n.role.c_str(), n.text.empty() ? "" : " holding: ", n.text.c_str());
            status = 1;
            return false;
        });
    } else if (command == "stop") {
        Wanted wanted{.states = true};
        wanted.descend = [](const Node& n) {
            return !n.has(ATSPI_STATE_FOCUSED) && (n.depth <= 1 || n.has(ATSPI_STATE_SHOWING));
        };
        tree.read(wanted);
        const std::vector<size_t> focused = tree.matching([](const Node& n) { return n.has(ATSPI_STATE_FOCUSED); });
        if (!focused.empty()) {
            tree.fill({focused.front()}, {.names = true, .descriptions = true, .roles = true});
            const Node& n = tree.nodes[focused.front()];
            std::printf("%s %s\n", n.path.c_str(), line(n).c_str());
            status = 0;
        }
    } else if (command == "states") {
        const std::string wanted = argv[3];
        Wanted read{.names = true, .states = true};
        read.descend = [](const Node& n) { return n.depth <= 1 || n.has(ATSPI_STATE_SHOWING); };
        tree.read(read);
        const auto is = [&](const Node& n) { return n.name == wanted && showing(n); };
        tree.fill(tree.matching(is), {.roles = true});
        tree.walk([&](const Node& n) {
            if (!is(n)) return false;
            std::printf("[%s]%s\n", n.role.c_str(), stateNames(n).c_str());
            status = 0;
            return false;
        });
    } else if (command == "audit") {
        status = audit(tree);
    } else if (command == "under") {
        status = under(bus, tree, argv[3]);
    } else {
        status = usage();
    }
    return status;
}

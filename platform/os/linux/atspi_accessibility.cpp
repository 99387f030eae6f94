#include "os/linux/atspi_accessibility.h"

#include "os/linux/linux_permissions.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QRectF>

#include <algorithm>
#include <map>
#include <unordered_map>

namespace tamvo::os {

namespace {

Q_LOGGING_CATEGORY(lcAtSpi, "tamvo.atspi")

const QString kRegistryService = QStringLiteral("org.a11y.atspi.Registry");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kNullPath = QStringLiteral("/org/a11y/atspi/null");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kText = QStringLiteral("org.a11y.atspi.Text");
const QString kEditableText = QStringLiteral("org.a11y.atspi.EditableText");
const QString kComponent = QStringLiteral("org.a11y.atspi.Component");
const QString kValue = QStringLiteral("org.a11y.atspi.Value");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// How long one call may take before the application counts as not answering, and how long such
// an application is then left alone.
constexpr int kCallTimeoutMs = 1000;
constexpr std::chrono::milliseconds kHungPause{5000};
// Bounds of the walks that look for the focus and for windows.
constexpr int kFocusWalkNodes = 3000;
constexpr int kFocusWalkDepth = 48;
constexpr int kFocusWalkChildren = 400;
constexpr int kParentWalk = 64;
constexpr int kHitTestDepth = 64;

// AT-SPI role and state numbers, as atspi-constants defines them.
enum Role : uint {
    roleInvalid = 0, roleRootPane = 46, roleUnknown = 67,
    roleAlert = 2, roleCheckBox = 7, roleCheckMenuItem = 8, roleComboBox = 11, roleDialog = 16, roleFiller = 20,
    roleFrame = 23, roleHtmlContainer = 25, roleIcon = 26, roleImage = 27, roleLabel = 29, roleList = 31,
    roleListItem = 32, roleMenu = 33, roleMenuBar = 34, roleMenuItem = 35, rolePageTab = 37, rolePageTabList = 38,
    rolePanel = 39, rolePasswordText = 40, rolePopupMenu = 41, roleProgressBar = 42, rolePushButton = 43,
    roleRadioButton = 44, roleRadioMenuItem = 45, roleScrollBar = 48, roleScrollPane = 49, roleSlider = 51,
    roleSpinButton = 52, roleSplitPane = 53, roleTable = 55, roleTableCell = 56, roleTerminal = 60, roleText = 61,
    roleToggleButton = 62, roleToolBar = 63, roleTree = 65, roleTreeTable = 66, roleWindow = 69, roleParagraph = 73,
    roleApplication = 75, roleEntry = 79, roleCaption = 81, roleDocumentFrame = 82, roleHeading = 83, rolePage = 84,
    roleSection = 85, roleForm = 87, roleLink = 88, roleTableRow = 90, roleTreeItem = 91, roleDocumentSpreadsheet = 92,
    roleDocumentPresentation = 93, roleDocumentText = 94, roleDocumentWeb = 95, roleDocumentEmail = 96,
    roleListBox = 98, roleGrouping = 99, roleBlockQuote = 105, roleArticle = 109, roleLandmark = 110, roleStatic = 116,
    rolePushButtonMenu = 129,
};

enum State : int {
    stateActive = 1, stateDefunct = 6, stateEditable = 7, stateEnabled = 8, stateFocused = 12, stateMultiLine = 17,
    stateSensitive = 24, stateShowing = 25, stateManagesDescendants = 31, stateReadOnly = 43,
};

struct Ref {
    QString service;
    QString path;
    bool isNull() const { return service.isEmpty() || path.isEmpty() || path == kNullPath; }
    QString key() const { return service + QLatin1Char('\n') + path; }
    bool operator==(const Ref&) const = default;
};

struct States {
    quint64 bits = 0;
    bool has(int state) const { return state >= 0 && state < 64 && (bits >> state) & 1; }
};

// A call's answer: its arguments, or the status it failed with.
struct Answer {
    QList<QVariant> arguments;
    std::optional<AxStatus> error;
    bool ok() const { return !error; }
    QVariant first() const { return arguments.isEmpty() ? QVariant() : arguments.front(); }
};

AxResult failed(AxStatus status) { return AxResult{std::monostate{}, AxError{status}}; }
AxResult value(AxValue v) { return AxResult{std::move(v), std::nullopt}; }

// A QDBusArgument out of a variant, unwrapping a D-Bus variant first.
QDBusArgument argumentOf(const QVariant& v) {
    if (v.canConvert<QDBusVariant>()) {
        const QVariant inner = v.value<QDBusVariant>().variant();
        if (inner.canConvert<QDBusArgument>()) return inner.value<QDBusArgument>();
    }
    return v.value<QDBusArgument>();
}

QVariant plain(const QVariant& v) {
    if (v.canConvert<QDBusVariant>()) return v.value<QDBusVariant>().variant();
    return v;
}

Ref readRef(const QVariant& v) {
    const QDBusArgument arg = argumentOf(v);
    if (arg.currentType() != QDBusArgument::StructureType) return {};
    Ref ref;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> ref.service >> path;
    arg.endStructure();
    ref.path = path.path();
    return ref;
}

QList<Ref> readRefs(const QVariant& v) {
    const QDBusArgument arg = argumentOf(v);
    QList<Ref> refs;
    if (arg.currentType() != QDBusArgument::ArrayType) return refs;
    arg.beginArray();
    while (!arg.atEnd()) {
        Ref ref;
        QDBusObjectPath path;
        arg.beginStructure();
        arg >> ref.service >> path;
        arg.endStructure();
        ref.path = path.path();
        refs.append(ref);
    }
    arg.endArray();
    return refs;
}

// Index `i` of a text measured in code points, as UTF-16 units, and back; out-of-range indices clamp.
qint64 codePointsToUtf16(const QString& text, qint64 index) {
    qint64 units = 0;
    for (qint64 seen = 0; seen < index && units < text.size(); ++seen)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size() && text.at(units + 1).isLowSurrogate()) ? 2 : 1;
    return units;
}

qint64 utf16ToCodePoints(const QString& text, qint64 units) {
    qint64 points = 0;
    for (qint64 i = 0; i < units && i < text.size(); ++points)
        i += (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
    return points;
}

QString axRole(uint role, const States& states) {
    switch (role) {
    case roleEntry: case rolePasswordText:
        return QStringLiteral("AXTextField");
    case roleText:
        return states.has(stateMultiLine) ? QStringLiteral("AXTextArea") : QStringLiteral("AXTextField");
    case roleDocumentText: case roleTerminal:
        return QStringLiteral("AXTextArea");
    case roleParagraph:
        return states.has(stateEditable) ? QStringLiteral("AXTextArea") : QStringLiteral("AXParagraph");
    case roleDocumentWeb: return QStringLiteral("AXWebArea");
    case roleHtmlContainer: return QStringLiteral("AXHTMLContent");
    case roleDocumentFrame: case roleDocumentSpreadsheet: case roleDocumentPresentation: case roleDocumentEmail:
        return QStringLiteral("AXDocument");
    case rolePage: return QStringLiteral("AXPage");
    case roleScrollPane: return QStringLiteral("AXScrollArea");
    case roleLabel: case roleStatic: case roleCaption: return QStringLiteral("AXStaticText");
    case roleHeading: return QStringLiteral("AXHeading");
    case rolePanel: case roleFiller: case roleSection: case roleGrouping: case roleForm: case roleBlockQuote:
    case roleArticle: case roleLandmark:
        return QStringLiteral("AXGroup");
    case roleSplitPane: return QStringLiteral("AXSplitGroup");
    case rolePageTabList: return QStringLiteral("AXTabGroup");
    case rolePageTab: return QStringLiteral("AXRadioButton");
    case roleFrame: case roleWindow: case roleDialog: case roleAlert: return QStringLiteral("AXWindow");
    case roleApplication: return QStringLiteral("AXApplication");
    case rolePushButton: case roleToggleButton: case rolePushButtonMenu: return QStringLiteral("AXButton");
    case roleCheckBox: return QStringLiteral("AXCheckBox");
    case roleRadioButton: return QStringLiteral("AXRadioButton");
    case roleComboBox: return QStringLiteral("AXComboBox");
    case roleList: case roleListBox: return QStringLiteral("AXList");
    case roleListItem: case roleTreeItem: case roleTableRow: return QStringLiteral("AXRow");
    case roleTableCell: return QStringLiteral("AXCell");
    case roleTable: case roleTreeTable: return QStringLiteral("AXTable");
    case roleTree: return QStringLiteral("AXOutline");
    case roleMenuBar: return QStringLiteral("AXMenuBar");
    case roleMenu: case rolePopupMenu: return QStringLiteral("AXMenu");
    case roleMenuItem: case roleCheckMenuItem: case roleRadioMenuItem: return QStringLiteral("AXMenuItem");
    case roleLink: return QStringLiteral("AXLink");
    case roleImage: case roleIcon: return QStringLiteral("AXImage");
    case roleSlider: return QStringLiteral("AXSlider");
    case roleSpinButton: return QStringLiteral("AXIncrementor");
    case roleProgressBar: return QStringLiteral("AXProgressIndicator");
    case roleScrollBar: return QStringLiteral("AXScrollBar");
    case roleToolBar: return QStringLiteral("AXToolbar");
    default: return QStringLiteral("AXUnknown");
    }
}

// Real time: the calls' own time-outs are real time, and this runs on a worker's thread, away
// from the main thread's clock.
std::chrono::nanoseconds steadyNow() { return std::chrono::steady_clock::now().time_since_epoch(); }

bool isWindowRole(uint role) { return role == roleFrame || role == roleWindow || role == roleDialog || role == roleAlert; }

// Roles whose name is a label, not text the user wrote or selected: describe() may show it.
bool nameIsLabel(uint role) {
    switch (role) {
    case roleApplication: case roleFrame: case roleWindow: case roleDialog: case rolePushButton: case roleToggleButton:
    case roleCheckBox: case roleRadioButton: case roleMenu: case roleMenuBar: case roleMenuItem: case roleToolBar:
    case rolePageTab: case rolePageTabList:
        return true;
    default: return false;
    }
}

AxStatus statusOfError(const QString& name) {
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
        name == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
        return AxStatus::invalidElement;
    if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
        name == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
        name == QLatin1String("org.freedesktop.DBus.Error.TimedOut"))
        return AxStatus::cannotComplete;
    if (name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
        name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
        name == QLatin1String("org.freedesktop.DBus.Error.UnknownProperty"))
        return AxStatus::attributeUnsupported;
    if (name == QLatin1String("org.freedesktop.DBus.Error.InvalidArgs")) return AxStatus::illegalArgument;
    return AxStatus::failure;
}

}  // namespace

struct AtSpiAccessibility::Private {
    struct Entry {
        Ref ref;
        std::optional<QStringList> interfaces;
    };

    // The text of an element with the unit its offsets count in.
    struct TextState {
        QString text;
        bool utf16Offsets = false;
        qint64 toUtf16(qint64 native) const { return utf16Offsets ? std::clamp<qint64>(native, 0, text.size()) : codePointsToUtf16(text, native); }
        qint64 toNative(qint64 units) const { return utf16Offsets ? units : utf16ToCodePoints(text, units); }
        qint64 nativeLength(const QString& s) const { return utf16Offsets ? s.size() : s.toUcs4().size(); }
    };

    AtSpiAccessibility* q = nullptr;
    LinuxPermissions permissions;
    QString connectionName;
    std::optional<QDBusConnection> bus;
    std::optional<std::chrono::nanoseconds> lastConnectAttempt;

    std::unordered_map<AxElement, Entry> elements;
    std::map<QString, AxElement> handles;
    AxElement nextHandle = 2;
    static constexpr AxElement desktopHandle = 1;

    std::map<QString, qint64> pids;
    std::map<QString, QString> toolkits;
    std::map<QString, std::chrono::nanoseconds> hungSince;
    std::optional<Ref> focus;
    std::map<QString, QString> lastFocusOfService;

    // --- the bus ---

    bool connected() {
        if (bus && bus->isConnected()) return true;
        const auto now = steadyNow();
        if (lastConnectAttempt && now - *lastConnectAttempt < std::chrono::seconds(2)) return false;
        lastConnectAttempt = now;
        QString address = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
        if (address.isEmpty()) {
            QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                              QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
            const QDBusMessage reply = QDBusConnection::sessionBus().call(ask, QDBus::Block, 3000);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                address = reply.arguments().front().toString();
        }
        if (address.isEmpty()) {
            qCWarning(lcAtSpi) << "the accessibility bus is not available";
            return false;
        }
        if (bus) QDBusConnection::disconnectFromBus(connectionName);
        bus = QDBusConnection::connectToBus(address, connectionName);
        if (!bus->isConnected()) {
            qCWarning(lcAtSpi) << "could not connect to the accessibility bus";
            return false;
        }
        listen();
        return true;
    }

    // Focus events and applications leaving the bus. Applications send state changes only while
    // someone registered for them.
    void listen() {
        bus->connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"), q,
                     SLOT(onStateChanged(QDBusMessage)));
        bus->connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), q,
                     SLOT(onNameOwnerChanged(QString, QString, QString)));
        const QString event = QStringLiteral("object:state-changed:focused");
        QDBusMessage reg = QDBusMessage::createMethodCall(kRegistryService, QStringLiteral("/org/a11y/atspi/registry"),
                                                          QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        reg.setArguments({event, QStringList(), QString()});
        if (bus->call(reg, QDBus::Block, 2000).type() == QDBusMessage::ErrorMessage) {
            reg.setArguments({event});  // registries before the properties argument
            bus->call(reg, QDBus::Block, 2000);
        }
    }

    std::optional<qint64> pidOf(const QString& service) {
        if (service == kRegistryService) return std::nullopt;
        if (const auto it = pids.find(service); it != pids.end()) return it->second;
        if (!connected()) return std::nullopt;
        QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("GetConnectionUnixProcessID"));
        ask.setArguments({service});
        const QDBusMessage reply = bus->call(ask, QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        const qint64 pid = reply.arguments().front().toLongLong();
        pids[service] = pid;
        return pid;
    }

    bool isOwnProcess(const QString& service) {
        const auto pid = pidOf(service);
        return pid && *pid == QCoreApplication::applicationPid();
    }

    Answer call(const Ref& ref, const QString& interface, const QString& method, const QVariantList& arguments = {}) {
        if (ref.isNull()) return {{}, AxStatus::invalidElement};
        if (!connected()) return {{}, AxStatus::cannotComplete};
        const auto now = steadyNow();
        if (const auto it = hungSince.find(ref.service); it != hungSince.end()) {
            if (now - it->second < kHungPause) return {{}, AxStatus::cannotComplete};
            hungSince.erase(it);
        }
        // This process serves its own tree on the thread that would wait here.
        if (ref.service != kRegistryService && isOwnProcess(ref.service)) return {{}, AxStatus::cannotComplete};
        QDBusMessage message = QDBusMessage::createMethodCall(ref.service, ref.path, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = bus->call(message, QDBus::Block, kCallTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage) return {reply.arguments(), std::nullopt};
        const AxStatus status = reply.type() == QDBusMessage::ErrorMessage ? statusOfError(reply.errorName()) : AxStatus::failure;
        if (status == AxStatus::cannotComplete) hungSince[ref.service] = steadyNow();
        return {{}, status};
    }

    Answer property(const Ref& ref, const QString& interface, const QString& name) {
        return call(ref, kProperties, QStringLiteral("Get"), {interface, name});
    }

    // --- handles ---

    AxElement handleOf(const Ref& ref) {
        if (ref.isNull()) return 0;
        if (ref.service == kRegistryService && ref.path == kRootPath) return desktopHandle;
        const QString key = ref.key();
        if (const auto it = handles.find(key); it != handles.end()) return it->second;
        const AxElement handle = nextHandle++;
        handles[key] = handle;
        elements[handle] = Entry{ref, std::nullopt};
        return handle;
    }

    std::optional<Ref> refOf(AxElement handle) {
        if (handle == desktopHandle) return Ref{kRegistryService, kRootPath};
        const auto it = elements.find(handle);
        if (it == elements.end()) return std::nullopt;
        return it->second.ref;
    }

    void forgetService(const QString& service) {
        for (auto it = elements.begin(); it != elements.end();) {
            if (it->second.ref.service == service) {
                handles.erase(it->second.ref.key());
                it = elements.erase(it);
            } else {
                ++it;
            }
        }
        pids.erase(service);
        toolkits.erase(service);
        hungSince.erase(service);
        lastFocusOfService.erase(service);
        if (focus && focus->service == service) focus.reset();
    }

    // --- element facts ---

    std::optional<QStringList> interfaces(const Ref& ref) {
        const AxElement handle = handleOf(ref);
        auto it = elements.find(handle);
        if (it != elements.end() && it->second.interfaces) return it->second.interfaces;
        const Answer answer = call(ref, kAccessible, QStringLiteral("GetInterfaces"));
        if (!answer.ok()) return std::nullopt;
        const QStringList list = answer.first().toStringList();
        it = elements.find(handle);
        if (it != elements.end()) it->second.interfaces = list;
        return list;
    }

    bool implements(const Ref& ref, const QString& interface) {
        const auto list = interfaces(ref);
        return list && list->contains(interface);
    }

    std::optional<uint> role(const Ref& ref) {
        const Answer answer = call(ref, kAccessible, QStringLiteral("GetRole"));
        if (!answer.ok()) return std::nullopt;
        return answer.first().toUInt();
    }

    std::optional<States> states(const Ref& ref) {
        const Answer answer = call(ref, kAccessible, QStringLiteral("GetState"));
        if (!answer.ok()) return std::nullopt;
        QList<uint> words;
        const QDBusArgument arg = argumentOf(answer.first());
        arg >> words;
        States s;
        for (int i = 0; i < words.size() && i < 2; ++i) s.bits |= quint64(words.at(i)) << (32 * i);
        return s;
    }

    QList<Ref> children(const Ref& ref) {
        const Answer answer = call(ref, kAccessible, QStringLiteral("GetChildren"));
        if (answer.ok()) return readRefs(answer.first());
        // Bridges without GetChildren answer one child at a time.
        QList<Ref> list;
        const Answer count = property(ref, kAccessible, QStringLiteral("ChildCount"));
        if (!count.ok()) return list;
        const int n = std::min(plain(count.first()).toInt(), 10000);
        for (int i = 0; i < n; ++i) {
            const Answer child = call(ref, kAccessible, QStringLiteral("GetChildAtIndex"), {i});
            if (child.ok()) list.append(readRef(child.first()));
        }
        return list;
    }

    std::optional<Ref> parent(const Ref& ref) {
        const Answer answer = property(ref, kAccessible, QStringLiteral("Parent"));
        if (!answer.ok()) return std::nullopt;
        return readRef(answer.first());
    }

    // A plain container directly below the application is one of its windows (toolkits give a
    // top-level widget without a window class a generic role).
    bool isTopLevel(const Ref& ref, uint r) {
        if (r != rolePanel && r != roleFiller && r != roleUnknown && r != roleInvalid && r != roleRootPane) return false;
        const auto up = parent(ref);
        return up && isApplication(*up);
    }

    static Ref applicationOf(const Ref& ref) { return Ref{ref.service, kRootPath}; }
    static bool isApplication(const Ref& ref) { return ref.path == kRootPath && ref.service != kRegistryService; }

    std::optional<Answer> textFailure(const Ref& ref) {
        if (!implements(ref, kText)) return Answer{{}, AxStatus::attributeUnsupported};
        // Secure fields keep their text to themselves.
        if (role(ref) == rolePasswordText) return Answer{{}, AxStatus::attributeUnsupported};
        return std::nullopt;
    }

    QString toolkitOf(const QString& service) {
        if (const auto it = toolkits.find(service); it != toolkits.end()) return it->second;
        const Answer answer = property(Ref{service, kRootPath}, QStringLiteral("org.a11y.atspi.Application"), QStringLiteral("ToolkitName"));
        const QString name = answer.ok() ? plain(answer.first()).toString() : QString();
        toolkits[service] = name;
        return name;
    }

    std::optional<TextState> text(const Ref& ref) {
        const Answer all = call(ref, kText, QStringLiteral("GetText"), {0, -1});
        if (!all.ok()) return std::nullopt;
        TextState state;
        state.text = all.first().toString();
        const Answer count = property(ref, kText, QStringLiteral("CharacterCount"));
        const qint64 characters = count.ok() ? plain(count.first()).toLongLong() : -1;
        const qint64 points = state.text.toUcs4().size();
        if (characters == points) state.utf16Offsets = false;
        else if (characters == state.text.size()) state.utf16Offsets = true;
        else state.utf16Offsets = toolkitOf(ref.service).compare(QLatin1String("Qt"), Qt::CaseInsensitive) == 0;
        return state;
    }

    // The first selection in the element's own units; a caret gives an empty one at the caret.
    std::optional<std::pair<qint64, qint64>> selection(const Ref& ref) {
        const Answer count = call(ref, kText, QStringLiteral("GetNSelections"));
        if (!count.ok()) return std::nullopt;
        if (count.first().toInt() > 0) {
            const Answer range = call(ref, kText, QStringLiteral("GetSelection"), {0});
            if (!range.ok() || range.arguments.size() < 2) return std::nullopt;
            qint64 start = range.arguments.at(0).toLongLong();
            qint64 end = range.arguments.at(1).toLongLong();
            if (end < start) std::swap(start, end);
            return std::pair{start, end};
        }
        const Answer caret = property(ref, kText, QStringLiteral("CaretOffset"));
        const qint64 at = caret.ok() ? std::max<qint64>(0, plain(caret.first()).toLongLong()) : 0;
        return std::pair{at, at};
    }

    // --- focus ---

    // Depth-first search below `ref` for an element in the focused state, within the walk bounds.
    std::optional<Ref> findFocused(const Ref& ref, int depth, int& budget) {
        if (budget-- <= 0 || depth > kFocusWalkDepth) return std::nullopt;
        const auto s = states(ref);
        if (!s) return std::nullopt;
        if (depth > 0 && s->has(stateFocused)) return ref;
        if (depth > 0 && !s->has(stateShowing)) return std::nullopt;
        const QList<Ref> kids = children(ref);
        for (int i = 0; i < kids.size() && i < kFocusWalkChildren; ++i) {
            if (kids.at(i).isNull()) continue;
            if (auto found = findFocused(kids.at(i), depth + 1, budget)) return found;
        }
        return std::nullopt;
    }

    QList<Ref> applications() {
        QList<Ref> apps;
        const Answer answer = call(Ref{kRegistryService, kRootPath}, kAccessible, QStringLiteral("GetChildren"));
        if (!answer.ok()) return apps;
        for (const Ref& app : readRefs(answer.first())) {
            if (!app.isNull() && !isOwnProcess(app.service)) apps.append(app);
        }
        return apps;
    }

    QList<Ref> windows(const Ref& app, bool activeOnly) {
        QList<Ref> list;
        for (const Ref& window : children(app)) {
            if (window.isNull()) continue;
            const auto s = states(window);
            if (!s) continue;
            if (activeOnly ? s->has(stateActive) : s->has(stateShowing)) list.append(window);
        }
        return list;
    }

    bool stillFocused(const Ref& ref) {
        const auto s = states(ref);
        return s && s->has(stateFocused) && !s->has(stateDefunct);
    }

    // The focus of one application, or (app empty) of the desktop.
    std::optional<Ref> focusedElement(const std::optional<Ref>& app) {
        if (focus && (!app || focus->service == app->service) && stillFocused(*focus)) return focus;
        const QList<Ref> apps = app ? QList<Ref>{*app} : applications();
        for (const bool activeOnly : {true, false}) {
            for (const Ref& a : apps) {
                for (const Ref& window : windows(a, activeOnly)) {
                    int budget = kFocusWalkNodes;
                    if (auto found = findFocused(window, 0, budget)) return found;
                }
            }
        }
        // An application in the background keeps the element it last focused.
        if (app) {
            if (const auto it = lastFocusOfService.find(app->service); it != lastFocusOfService.end()) {
                const Ref last{app->service, it->second};
                if (const auto s = states(last); s && !s->has(stateDefunct)) return last;
            }
        }
        return std::nullopt;
    }

    std::optional<Ref> activeWindow(const Ref& app) {
        const QList<Ref> active = windows(app, true);
        if (!active.isEmpty()) return active.front();
        return std::nullopt;
    }

    // The top-level element (a child of the application) that holds `ref`.
    std::optional<Ref> windowOf(const Ref& ref) {
        Ref current = ref;
        for (int i = 0; i < kParentWalk; ++i) {
            if (isApplication(current) || current.service == kRegistryService) return std::nullopt;
            const auto up = parent(current);
            if (!up) return std::nullopt;
            if (isApplication(*up)) return current;
            if (up->isNull() || up->service == kRegistryService) {
                const auto r = role(current);
                return r && isWindowRole(*r) ? std::optional<Ref>(current) : std::nullopt;
            }
            current = *up;
        }
        return std::nullopt;
    }

    // --- hit tests ---

    std::optional<QRectF> extents(const Ref& ref) {
        if (!implements(ref, kComponent)) return std::nullopt;
        const Answer answer = call(ref, kComponent, QStringLiteral("GetExtents"), {uint(0)});
        if (!answer.ok()) return std::nullopt;
        const QDBusArgument arg = argumentOf(answer.first());
        int x = 0, y = 0, w = 0, h = 0;
        arg.beginStructure();
        arg >> x >> y >> w >> h;
        arg.endStructure();
        return QRectF(x, y, w, h);
    }

    Ref deepestAt(const Ref& start, QPointF point) {
        Ref current = start;
        for (int i = 0; i < kHitTestDepth; ++i) {
            if (!implements(current, kComponent)) break;
            const Answer answer = call(current, kComponent, QStringLiteral("GetAccessibleAtPoint"),
                                       {int(point.x()), int(point.y()), uint(0)});
            if (!answer.ok()) break;
            const Ref next = readRef(answer.first());
            if (next.isNull() || next == current) break;
            current = next;
        }
        return current;
    }

    AxResult hitTest(const Ref& root, QPointF point) {
        QList<Ref> apps;
        if (root.service == kRegistryService) apps = applications();
        else if (isApplication(root)) apps = {root};
        else {
            const auto frame = extents(root);
            if (!frame) return failed(AxStatus::attributeUnsupported);
            if (!frame->contains(point)) return failed(AxStatus::noValue);
            return value(handleOf(deepestAt(root, point)));
        }
        // The active window first, as it is the one on top where windows overlap.
        for (const bool activeOnly : {true, false}) {
            for (const Ref& app : apps) {
                for (const Ref& window : windows(app, activeOnly)) {
                    const auto frame = extents(window);
                    if (frame && frame->contains(point)) return value(handleOf(deepestAt(window, point)));
                }
            }
        }
        return failed(AxStatus::noValue);
    }

    // --- attribute reads ---

    AxResult elementValue(const std::optional<Ref>& ref) {
        if (!ref || ref->isNull()) return failed(AxStatus::noValue);
        return value(handleOf(*ref));
    }

    AxResult fail(const Answer& answer) { return failed(answer.error.value_or(AxStatus::failure)); }

    AxResult read(const Ref& ref, const QString& name) {
        const bool desktop = ref.service == kRegistryService;
        if (desktop) {
            if (name == QLatin1String("AXRole")) return value(QStringLiteral("AXSystemWide"));
            if (name == QLatin1String("AXFocusedUIElement")) return elementValue(focusedElement(std::nullopt));
            if (name == QLatin1String("AXFocusedApplication")) {
                const auto f = focusedElement(std::nullopt);
                return elementValue(f ? std::optional<Ref>(applicationOf(*f)) : std::nullopt);
            }
            if (name == QLatin1String("AXChildren")) {
                QList<AxElement> list;
                for (const Ref& app : applications()) list.append(handleOf(app));
                return value(list);
            }
            return failed(AxStatus::attributeUnsupported);
        }

        if (name == QLatin1String("AXRole")) {
            const auto r = role(ref);
            if (!r) return failed(AxStatus::invalidElement);
            if (isTopLevel(ref, *r)) return value(QStringLiteral("AXWindow"));
            const auto s = states(ref);
            return value(axRole(*r, s.value_or(States{})));
        }
        if (name == QLatin1String("AXTitle") || name == QLatin1String("AXDescription")) {
            const Answer answer = property(ref, kAccessible, name == QLatin1String("AXTitle") ? QStringLiteral("Name") : QStringLiteral("Description"));
            if (!answer.ok()) return fail(answer);
            return value(plain(answer.first()).toString());
        }
        if (name == QLatin1String("AXParent")) {
            if (isApplication(ref)) return failed(AxStatus::noValue);
            const auto up = parent(ref);
            if (!up) return failed(AxStatus::invalidElement);
            if (up->service == kRegistryService) return failed(AxStatus::noValue);
            return elementValue(up);
        }
        if (name == QLatin1String("AXChildren")) {
            QList<AxElement> list;
            for (const Ref& child : children(ref)) {
                if (!child.isNull()) list.append(handleOf(child));
            }
            return value(list);
        }
        if (name == QLatin1String("AXWindow") || name == QLatin1String("AXTopLevelUIElement")) return elementValue(windowOf(ref));
        if (name == QLatin1String("AXFocusedUIElement")) return elementValue(focusedElement(applicationOf(ref)));
        if (name == QLatin1String("AXFocusedWindow")) {
            if (!isApplication(ref)) return failed(AxStatus::attributeUnsupported);
            return elementValue(activeWindow(ref));
        }
        if (name == QLatin1String("AXMainWindow")) {
            if (!isApplication(ref)) return failed(AxStatus::attributeUnsupported);
            if (auto active = activeWindow(ref)) return elementValue(active);
            const QList<Ref> showing = windows(ref, false);
            return elementValue(showing.isEmpty() ? std::nullopt : std::optional<Ref>(showing.front()));
        }
        if (name == QLatin1String("AXWindows")) {
            QList<AxElement> list;
            for (const Ref& window : windows(ref, false)) list.append(handleOf(window));
            return value(list);
        }
        if (name == QLatin1String("AXFocused") || name == QLatin1String("AXEnabled")) {
            const auto s = states(ref);
            if (!s) return failed(AxStatus::invalidElement);
            if (name == QLatin1String("AXFocused")) return value(s->has(stateFocused));
            return value(s->has(stateEnabled) || s->has(stateSensitive));
        }
        if (name == QLatin1String("AXPosition") || name == QLatin1String("AXSize")) {
            if (!implements(ref, kComponent)) return failed(AxStatus::attributeUnsupported);
            const auto frame = extents(ref);
            if (!frame) return failed(AxStatus::cannotComplete);
            if (name == QLatin1String("AXPosition")) return value(frame->topLeft());
            return value(frame->size());
        }
        if (name == QLatin1String("AXValue")) return readValue(ref);
        if (name == QLatin1String("AXSelectedText")) {
            if (auto failure = textFailure(ref)) return fail(*failure);
            const auto range = selection(ref);
            if (!range) return failed(AxStatus::cannotComplete);
            if (range->first == range->second) return value(QString());
            const Answer answer = call(ref, kText, QStringLiteral("GetText"), {int(range->first), int(range->second)});
            if (!answer.ok()) return fail(answer);
            return value(answer.first().toString());
        }
        if (name == QLatin1String("AXSelectedTextRange")) {
            if (auto failure = textFailure(ref)) return fail(*failure);
            const auto range = selection(ref);
            const auto t = text(ref);
            if (!range || !t) return failed(AxStatus::cannotComplete);
            const qint64 start = t->toUtf16(range->first);
            const qint64 end = t->toUtf16(range->second);
            return value(AxRange{start, end - start});
        }
        if (name == QLatin1String("AXNumberOfCharacters")) {
            if (auto failure = textFailure(ref)) return fail(*failure);
            const auto t = text(ref);
            if (!t) return failed(AxStatus::cannotComplete);
            return value(double(t->text.size()));
        }
        // Text-marker ranges, the switches that ask browsers for their full tree, and everything
        // else AT-SPI has no counterpart for.
        return failed(AxStatus::attributeUnsupported);
    }

    AxResult readValue(const Ref& ref) {
        if (implements(ref, kText)) {
            if (auto failure = textFailure(ref)) return fail(*failure);
            const auto t = text(ref);
            if (!t) return failed(AxStatus::cannotComplete);
            return value(t->text);
        }
        if (implements(ref, kValue)) {
            const Answer answer = property(ref, kValue, QStringLiteral("CurrentValue"));
            if (!answer.ok()) return fail(answer);
            return value(plain(answer.first()).toDouble());
        }
        // Static text without a text interface shows its text as its name.
        if (const auto r = role(ref); r && (*r == roleLabel || *r == roleStatic)) {
            const Answer answer = property(ref, kAccessible, QStringLiteral("Name"));
            if (!answer.ok()) return fail(answer);
            return value(plain(answer.first()).toString());
        }
        return failed(AxStatus::attributeUnsupported);
    }

    AxResult readParameterized(const Ref& ref, const QString& name, const AxValue& parameter) {
        if (name != QLatin1String("AXStringForRange")) return failed(AxStatus::parameterizedAttributeUnsupported);
        const AxRange* range = std::get_if<AxRange>(&parameter);
        if (!range) return failed(AxStatus::illegalArgument);
        if (auto failure = textFailure(ref)) {
            return failed(failure->error == AxStatus::attributeUnsupported ? AxStatus::parameterizedAttributeUnsupported
                                                                           : failure->error.value_or(AxStatus::failure));
        }
        const auto t = text(ref);
        if (!t) return failed(AxStatus::cannotComplete);
        if (range->location < 0 || range->length < 0 || range->location + range->length > t->text.size())
            return failed(AxStatus::illegalArgument);
        return value(t->text.mid(range->location, range->length));
    }

    // --- attribute writes ---

    std::optional<AxError> error(AxStatus status) { return AxError{status}; }
    std::optional<AxError> verdict(const Answer& answer) {
        if (!answer.ok()) return AxError{*answer.error};
        if (!answer.arguments.isEmpty() && !answer.first().toBool()) return AxError{AxStatus::failure};
        return std::nullopt;
    }

    // Whether the application lets the user edit the element at all.
    std::optional<AxError> editable(const Ref& ref) {
        if (!implements(ref, kEditableText) || !implements(ref, kText)) return error(AxStatus::attributeUnsupported);
        const auto s = states(ref);
        if (!s) return error(AxStatus::invalidElement);
        if (!s->has(stateEditable) || s->has(stateReadOnly)) return error(AxStatus::failure);
        return std::nullopt;
    }

    std::optional<AxError> write(const Ref& ref, const QString& name, const AxValue& v) {
        if (ref.service == kRegistryService) return error(AxStatus::attributeUnsupported);
        if (name == QLatin1String("AXSelectedText")) {
            const QString* replacement = std::get_if<QString>(&v);
            if (!replacement) return error(AxStatus::illegalArgument);
            if (auto refused = editable(ref)) return refused;
            const auto range = selection(ref);
            const auto t = text(ref);
            if (!range || !t) return error(AxStatus::cannotComplete);
            if (range->second > range->first) {
                if (auto refused = verdict(call(ref, kEditableText, QStringLiteral("DeleteText"), {int(range->first), int(range->second)})))
                    return refused;
            }
            if (!replacement->isEmpty()) {
                // The length counts in the element's units: UTF-16 for Qt, bytes for the ATK bridge.
                const int length = t->utf16Offsets ? int(replacement->size()) : int(replacement->toUtf8().size());
                if (auto refused = verdict(call(ref, kEditableText, QStringLiteral("InsertText"), {int(range->first), *replacement, length})))
                    return refused;
            }
            // The caret goes after the insertion, as after typing; where it cannot, the text is in anyway.
            call(ref, kText, QStringLiteral("SetCaretOffset"), {int(range->first + t->nativeLength(*replacement))});
            return std::nullopt;
        }
        if (name == QLatin1String("AXValue")) {
            const QString* replacement = std::get_if<QString>(&v);
            if (!replacement) return error(AxStatus::illegalArgument);
            if (auto refused = editable(ref)) return refused;
            return verdict(call(ref, kEditableText, QStringLiteral("SetTextContents"), {*replacement}));
        }
        if (name == QLatin1String("AXSelectedTextRange")) {
            const AxRange* range = std::get_if<AxRange>(&v);
            if (!range) return error(AxStatus::illegalArgument);
            if (!implements(ref, kText)) return error(AxStatus::attributeUnsupported);
            const auto t = text(ref);
            if (!t) return error(AxStatus::cannotComplete);
            if (range->location < 0 || range->length < 0 || range->location + range->length > t->text.size())
                return error(AxStatus::illegalArgument);
            const int start = int(t->toNative(range->location));
            const int end = int(t->toNative(range->location + range->length));
            if (start == end) return verdict(call(ref, kText, QStringLiteral("SetCaretOffset"), {start}));
            const Answer count = call(ref, kText, QStringLiteral("GetNSelections"));
            if (!count.ok()) return AxError{*count.error};
            if (count.first().toInt() > 0) return verdict(call(ref, kText, QStringLiteral("SetSelection"), {0, start, end}));
            return verdict(call(ref, kText, QStringLiteral("AddSelection"), {start, end}));
        }
        if (name == QLatin1String("AXFocused")) {
            const bool* on = std::get_if<bool>(&v);
            if (!on) return error(AxStatus::illegalArgument);
            if (!*on || !implements(ref, kComponent)) return error(AxStatus::attributeUnsupported);
            return verdict(call(ref, kComponent, QStringLiteral("GrabFocus")));
        }
        return error(AxStatus::attributeUnsupported);
    }
};

AtSpiAccessibility::AtSpiAccessibility() : d(std::make_unique<Private>()) {
    d->q = this;
    d->connectionName = QStringLiteral("tamvo-atspi-%1").arg(quintptr(this), 0, 16);
}

AtSpiAccessibility::~AtSpiAccessibility() {
    if (d->bus) {
        d->bus.reset();
        QDBusConnection::disconnectFromBus(d->connectionName);
    }
}

bool AtSpiAccessibility::isTrusted() const { return d->permissions.isAccessibilityTrusted(); }

AxElement AtSpiAccessibility::systemWideElement() { return Private::desktopHandle; }

AxElement AtSpiAccessibility::applicationElement(qint64 pid) {
    if (pid <= 0) return 0;
    for (const Ref& app : d->applications()) {
        if (d->pidOf(app.service) == pid) return d->handleOf(app);
    }
    return 0;
}

AxResult AtSpiAccessibility::elementAtPosition(AxElement root, QPointF point) {
    const auto ref = d->refOf(root);
    if (!ref) return failed(AxStatus::invalidElement);
    return d->hitTest(*ref, point);
}

AxResult AtSpiAccessibility::attribute(AxElement element, const QString& name) {
    const auto ref = d->refOf(element);
    if (!ref) return failed(AxStatus::invalidElement);
    return d->read(*ref, name);
}

AxResult AtSpiAccessibility::parameterizedAttribute(AxElement element, const QString& name, const AxValue& parameter) {
    const auto ref = d->refOf(element);
    if (!ref) return failed(AxStatus::invalidElement);
    return d->readParameterized(*ref, name, parameter);
}

std::optional<AxError> AtSpiAccessibility::setAttribute(AxElement element, const QString& name, const AxValue& value) {
    const auto ref = d->refOf(element);
    if (!ref) return AxError{AxStatus::invalidElement};
    return d->write(*ref, name, value);
}

std::optional<qint64> AtSpiAccessibility::processId(AxElement element) {
    const auto ref = d->refOf(element);
    if (!ref || ref->service == kRegistryService) return std::nullopt;
    return d->pidOf(ref->service);
}

QString AtSpiAccessibility::describe(AxElement element) {
    const auto ref = d->refOf(element);
    if (!ref) return QStringLiteral("<gone #%1>").arg(element);
    if (ref->service == kRegistryService) return QStringLiteral("AXSystemWide");
    const auto r = d->role(*ref);
    if (!r) return QStringLiteral("<gone #%1>").arg(element);
    const QString roleName = d->isTopLevel(*ref, *r) ? QStringLiteral("AXWindow") : axRole(*r, d->states(*ref).value_or(States{}));
    if (nameIsLabel(*r) || roleName == QLatin1String("AXWindow")) {
        const Answer name = d->property(*ref, kAccessible, QStringLiteral("Name"));
        const QString title = name.ok() ? plain(name.first()).toString() : QString();
        if (!title.isEmpty()) return QStringLiteral("%1 \"%2\" #%3").arg(roleName, title).arg(element);
    }
    return QStringLiteral("%1 #%2").arg(roleName).arg(element);
}

void AtSpiAccessibility::onStateChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2 || args.at(0).toString() != QLatin1String("focused")) return;
    const Ref ref{message.service(), message.path()};
    if (ref.isNull()) return;
    if (args.at(1).toInt() != 0) {
        d->focus = ref;
        d->lastFocusOfService[ref.service] = ref.path;
    } else if (d->focus == ref) {
        d->focus.reset();
    }
}

void AtSpiAccessibility::onNameOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
    if (newOwner.isEmpty() && name.startsWith(QLatin1Char(':'))) d->forgetService(name);
}

}  // namespace tamvo::os

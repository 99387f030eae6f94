#include "os/linux/x11_selection_reader.h"

#include "os/linux/x11_selections.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QSet>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace tamvo::os {

namespace {

Q_LOGGING_CATEGORY(lcSelectionReader, "tamvo.selection")

using SteadyTime = std::chrono::steady_clock::time_point;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}

// The GetProperty replies come in pieces of at most this many 32-bit units.
constexpr uint32_t kPropertyPiece = 1u << 20;

// Targets of the selection protocol itself, and those naming server resources, which are no
// representation of the contents that could be kept.
bool isProtocolTarget(const QByteArray& name) {
    static const QSet<QByteArray> names = {
        "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY",
        "PIXMAP",  "BITMAP",   "DRAWABLE",  "COLORMAP",     "WINDOW", "ATOM",             "INTEGER",
        // The toolkit reads this one as "text/uri-list", which such owners offer beside it.
        "text/x-moz-url",
    };
    return names.contains(name);
}

}  // namespace

struct X11SelectionReader::Request {
    enum class Kind { all, text };
    Kind kind = Kind::text;
    X11Selection selection = X11Selection::clipboard;
    SteadyTime deadline;

    std::mutex mutex;
    bool done = false;
    bool abandoned = false;
    std::optional<QList<PasteboardEntry>> entries;
    std::optional<QString> text;
    // Fired on the main thread once the answer is in.
    SleepCanceller finished;
};

// The thread's own connection to the X server and what a read does on it.
class X11SelectionReader::Connection {
public:
    explicit Connection(int stopFd) : _stopFd(stopFd) {
        int screenNumber = 0;
        _connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(_connection)) return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(_connection));
        for (int skip = screenNumber; skip > 0 && screens.rem > 1; --skip) xcb_screen_next(&screens);
        _root = screens.data ? screens.data->root : XCB_WINDOW_NONE;
    }
    ~Connection() { xcb_disconnect(_connection); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool usable() const { return _root != XCB_WINDOW_NONE && !xcb_connection_has_error(_connection); }

    // Runs `request` to its answer; false when the owner did not answer before its deadline.
    bool serve(Request& request) {
        const xcb_atom_t selection =
            request.selection == X11Selection::primary ? xcb_atom_t(XCB_ATOM_PRIMARY) : atom("CLIPBOARD");
        const Reply<xcb_get_selection_owner_reply_t> owner =
            reply(xcb_get_selection_owner_reply(_connection, xcb_get_selection_owner(_connection, selection), nullptr));
        if (!owner) return false;
        // Nobody holds it: nothing to wait for.
        if (owner->owner == XCB_WINDOW_NONE) {
            if (request.kind == Request::Kind::all) request.entries.emplace();
            return true;
        }
        // A window of each read's own: an owner that answers after the read gave up writes to a
        // window that is gone.
        _window = xcb_generate_id(_connection);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(_connection, XCB_COPY_FROM_PARENT, _window, _root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        _selection = selection;
        _deadline = request.deadline;
        _late = false;
        if (request.kind == Request::Kind::all) request.entries = readAll();
        else request.text = readText();
        xcb_destroy_window(_connection, _window);
        xcb_flush(_connection);
        _window = XCB_WINDOW_NONE;
        return !_late && usable();
    }

private:
    struct Converted {
        xcb_atom_t type = XCB_ATOM_NONE;
        uint8_t format = 0;
        QByteArray data;
    };

    xcb_atom_t atom(const QByteArray& name) {
        if (const auto found = _atoms.constFind(name); found != _atoms.constEnd()) return *found;
        const Reply<xcb_intern_atom_reply_t> interned = reply(xcb_intern_atom_reply(
            _connection, xcb_intern_atom(_connection, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr));
        const xcb_atom_t value = interned ? interned->atom : xcb_atom_t(XCB_ATOM_NONE);
        if (value != XCB_ATOM_NONE) _atoms.insert(name, value);
        return value;
    }

    // The names of `atoms`, asked for all at once.
    QList<QByteArray> namesOf(const std::vector<xcb_atom_t>& atoms) {
        std::vector<xcb_get_atom_name_cookie_t> cookies;
        cookies.reserve(atoms.size());
        for (const xcb_atom_t a : atoms) cookies.push_back(xcb_get_atom_name(_connection, a));
        QList<QByteArray> names;
        for (const xcb_get_atom_name_cookie_t cookie : cookies) {
            const Reply<xcb_get_atom_name_reply_t> name = reply(xcb_get_atom_name_reply(_connection, cookie, nullptr));
            names.append(name ? QByteArray(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()))
                              : QByteArray());
        }
        return names;
    }

    // The next event, or null once the deadline passed, the object goes or the connection broke.
    Reply<xcb_generic_event_t> nextEvent() {
        for (;;) {
            if (xcb_generic_event_t* event = xcb_poll_for_event(_connection)) return reply(event);
            if (xcb_connection_has_error(_connection)) return reply<xcb_generic_event_t>(nullptr);
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(_deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                _late = true;
                return reply<xcb_generic_event_t>(nullptr);
            }
            pollfd fds[2] = {{xcb_get_file_descriptor(_connection), POLLIN, 0}, {_stopFd, POLLIN, 0}};
            if (::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR) {
                _late = true;
                return reply<xcb_generic_event_t>(nullptr);
            }
            if (fds[1].revents & POLLIN) {
                _late = true;
                return reply<xcb_generic_event_t>(nullptr);
            }
        }
    }

    // The whole value of the property, deleted once read.
    std::optional<Converted> takeProperty(xcb_atom_t property) {
        Converted read;
        for (uint32_t offset = 0;;) {
            const Reply<xcb_get_property_reply_t> piece = reply(xcb_get_property_reply(
                _connection,
                xcb_get_property(_connection, 1, _window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, kPropertyPiece),
                nullptr));
            if (!piece) return std::nullopt;
            read.type = piece->type;
            read.format = piece->format;
            // In bytes already, whatever the format.
            const int bytes = xcb_get_property_value_length(piece.get());
            read.data.append(static_cast<const char*>(xcb_get_property_value(piece.get())), bytes);
            if (piece->bytes_after == 0) break;
            offset += static_cast<uint32_t>(bytes) / 4;
        }
        return read;
    }

    // Asks the owner for `target` and waits for its answer: nothing when it refused or was late.
    std::optional<Converted> convert(xcb_atom_t target) {
        if (target == XCB_ATOM_NONE || _late) return std::nullopt;
        const xcb_atom_t property = atom("_TAMVO_SELECTION_READ");
        xcb_convert_selection(_connection, _window, _selection, target, property, XCB_CURRENT_TIME);
        xcb_flush(_connection);
        for (;;) {
            const Reply<xcb_generic_event_t> event = nextEvent();
            if (!event) return std::nullopt;
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) continue;
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
            if (notify->requestor != _window || notify->selection != _selection || notify->target != target) continue;
            if (notify->property == XCB_ATOM_NONE) return std::nullopt;
            break;
        }
        std::optional<Converted> answer = takeProperty(property);
        if (!answer || answer->type != atom("INCR")) return answer;
        // A large answer comes in pieces: each is a new value of the property, taken (deleted) to
        // ask for the next; an empty one ends it. Taking the INCR value above asked for the first.
        Converted whole;
        for (;;) {
            const Reply<xcb_generic_event_t> event = nextEvent();
            if (!event) return std::nullopt;
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (notify->window != _window || notify->atom != property || notify->state != XCB_PROPERTY_NEW_VALUE) continue;
            std::optional<Converted> piece = takeProperty(property);
            if (!piece) return std::nullopt;
            if (piece->data.isEmpty()) return whole;
            whole.type = piece->type;
            whole.format = piece->format;
            whole.data += piece->data;
        }
    }

    // The targets the owner offers, in its order; empty when it does not say.
    std::vector<xcb_atom_t> targets() {
        const std::optional<Converted> offered = convert(atom("TARGETS"));
        std::vector<xcb_atom_t> atoms;
        if (!offered || offered->format != 32) return atoms;
        const auto count = static_cast<std::size_t>(offered->data.size()) / sizeof(uint32_t);
        atoms.resize(count);
        std::memcpy(atoms.data(), offered->data.constData(), count * sizeof(uint32_t));
        return atoms;
    }

    // `data` of a text target, in UTF-8: STRING is Latin-1, and TEXT is what the answer's type says.
    std::optional<QByteArray> utf8Of(const Converted& converted) {
        if (converted.type == XCB_ATOM_STRING) return QString::fromLatin1(converted.data).toUtf8();
        if (converted.type == atom("UTF8_STRING") || converted.type == atom("text/plain;charset=utf-8") ||
            converted.type == atom("text/plain"))
            return converted.data;
        return std::nullopt;
    }

    // Text from the first of `candidates` that the owner offers (all of them when it does not
    // say what it offers) and answers.
    std::optional<QByteArray> firstText(const std::vector<xcb_atom_t>& offered, const std::vector<xcb_atom_t>& candidates) {
        for (const xcb_atom_t candidate : candidates) {
            if (!offered.empty() && std::find(offered.begin(), offered.end(), candidate) == offered.end()) continue;
            if (const std::optional<Converted> converted = convert(candidate)) {
                if (std::optional<QByteArray> text = utf8Of(*converted)) return text;
            }
            if (_late) return std::nullopt;
        }
        return std::nullopt;
    }

    std::vector<xcb_atom_t> textTargets() {
        return {atom("UTF8_STRING"), atom("text/plain;charset=utf-8"), XCB_ATOM_STRING, atom("TEXT"), atom("text/plain")};
    }

    std::optional<QString> readText() {
        const std::vector<xcb_atom_t> offered = targets();
        const std::optional<QByteArray> text = firstText(offered, textTargets());
        if (!text) return std::nullopt;
        return QString::fromUtf8(*text);
    }

    QList<PasteboardEntry> readAll() {
        const std::vector<xcb_atom_t> offered = targets();
        QList<PasteboardEntry> entries;
        if (_late) return entries;
        // The toolkit's plain text, from the best of the text targets.
        const xcb_atom_t textAtoms[] = {atom("UTF8_STRING"), XCB_ATOM_STRING, atom("TEXT")};
        const std::vector<xcb_atom_t> plainCandidates(std::begin(textAtoms), std::end(textAtoms));
        if (offered.empty()) {
            // An owner that does not say what it offers still may give text.
            if (std::optional<QByteArray> text = firstText({}, plainCandidates))
                entries.append({QStringLiteral("text/plain"), *text});
            return entries;
        }
        bool plainDone = false;
        const QList<QByteArray> names = namesOf(offered);
        QSet<QByteArray> seen;
        for (std::size_t i = 0; i < offered.size() && !_late; ++i) {
            const QByteArray& name = names[static_cast<qsizetype>(i)];
            if (name.isEmpty() || isProtocolTarget(name)) continue;
            if (std::find(std::begin(textAtoms), std::end(textAtoms), offered[i]) != std::end(textAtoms)) {
                if (std::exchange(plainDone, true)) continue;
                if (std::optional<QByteArray> text = firstText(offered, plainCandidates))
                    entries.append({QStringLiteral("text/plain"), *text});
                seen.insert("text/plain");
                continue;
            }
            if (seen.contains(name)) continue;
            seen.insert(name);
            if (const std::optional<Converted> converted = convert(offered[i]))
                entries.append({QString::fromLatin1(name), converted->data});
        }
        return entries;
    }

    xcb_connection_t* _connection = nullptr;
    xcb_window_t _root = XCB_WINDOW_NONE;
    int _stopFd = -1;
    QHash<QByteArray, xcb_atom_t> _atoms;
    // The read under way.
    xcb_window_t _window = XCB_WINDOW_NONE;
    xcb_atom_t _selection = XCB_ATOM_NONE;
    SteadyTime _deadline;
    bool _late = false;
};

X11SelectionReader::X11SelectionReader() : _stopFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

X11SelectionReader::~X11SelectionReader() {
    {
        const std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    if (_stopFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(_stopFd, &one, sizeof one);
    }
    if (_thread.joinable()) _thread.join();
    if (_stopFd >= 0) ::close(_stopFd);
}

int X11SelectionReader::begun() const {
    const std::lock_guard lock(const_cast<std::mutex&>(_mutex));
    return _begun;
}

void X11SelectionReader::submit(const std::shared_ptr<Request>& request) {
    {
        const std::lock_guard lock(_mutex);
        _queue.push_back(request);
        if (!_thread.joinable()) _thread = std::thread([this] { run(); });
    }
    _wake.notify_one();
}

void X11SelectionReader::run() {
    std::unique_ptr<Connection> connection;
    for (;;) {
        std::shared_ptr<Request> request;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
            if (_stopping) return;
            request = std::move(_queue.front());
            _queue.pop_front();
        }
        {
            const std::lock_guard lock(request->mutex);
            if (request->abandoned || std::chrono::steady_clock::now() >= request->deadline) continue;
        }
        {
            const std::lock_guard lock(_mutex);
            ++_begun;
        }
        if (!connection || !connection->usable()) connection = std::make_unique<Connection>(_stopFd);
        if (!connection->usable()) {
            qCWarning(lcSelectionReader) << "no connection to the X server: the selection is not read";
            continue;
        }
        if (!connection->serve(*request)) continue;
        {
            const std::lock_guard lock(request->mutex);
            request->done = true;
        }
        QMetaObject::invokeMethod(
            this, [finished = request->finished]() mutable { finished.cancel(); }, Qt::QueuedConnection);
    }
}

QCoro::Task<bool> X11SelectionReader::answered(std::shared_ptr<Request> request, Millis deadline) {
    {
        const std::lock_guard lock(request->mutex);
        if (request->done) co_return true;
    }
    co_await clock().sleepFor(deadline, request->finished);
    const std::lock_guard lock(request->mutex);
    if (!request->done) request->abandoned = true;
    co_return request->done;
}

QCoro::Task<std::optional<QList<PasteboardEntry>>> X11SelectionReader::readAll(X11Selection selection, Millis deadline) {
    auto request = std::make_shared<Request>();
    request->kind = Request::Kind::all;
    request->selection = selection;
    request->deadline = std::chrono::steady_clock::now() + deadline;
    submit(request);
    // Nothing of this object is touched once the wait begins: it may be gone when it ends.
    if (!co_await answered(request, deadline)) co_return std::nullopt;
    co_return std::move(request->entries);
}

QCoro::Task<PasteboardTextRead> X11SelectionReader::readText(X11Selection selection, Millis deadline) {
    auto request = std::make_shared<Request>();
    request->kind = Request::Kind::text;
    request->selection = selection;
    request->deadline = std::chrono::steady_clock::now() + deadline;
    submit(request);
    if (!co_await answered(request, deadline)) co_return PasteboardTextRead{};
    co_return PasteboardTextRead{true, std::move(request->text)};
}

}  // namespace tamvo::os

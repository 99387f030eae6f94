// tamvo-stall-probe: how long a running app's GUI thread leaves the display waiting, measured from
// outside. Every interval it sends a _NET_WM_PING to one of the app's windows; Qt answers a ping on
// the GUI thread, so the time to its answer is how long that thread was busy. A ping not yet
// answered counts as a stall for as long as it waits. See usage() for the options and the output.
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

const char* const usageText =
    "usage: tamvo-stall-probe (--pid PID | --window ID) [--seconds N] [--interval MS] [--goal MS] [--list MS]\n"
    "\n"
    "Measures the stalls of an application's GUI thread from outside while it runs, on the X display\n"
    "of $DISPLAY. Every interval (default 10 ms) it sends _NET_WM_PING to one window of the\n"
    "application; a Qt application answers on its GUI thread, so the wait for each answer is how long\n"
    "that thread was busy. A ping not answered yet counts as a stall until it is answered (or, at the\n"
    "end, for as long as it waited).\n"
    "\n"
    "  --pid PID      ping a window of this process (one whose _NET_WM_PID is PID and that takes\n"
    "                 _NET_WM_PING); waits for the process to make one. When its window goes, another\n"
    "                 of its windows is taken. The probe ends when the process ends.\n"
    "  --window ID    ping this window (decimal or 0x hexadecimal)\n"
    "  --seconds N    end after N seconds (fractions allowed); otherwise at SIGINT or SIGTERM\n"
    "  --interval MS  time between pings, 1 to 1000 ms (default 10)\n"
    "  --goal MS      also say whether the longest stall stayed under MS milliseconds\n"
    "  --list MS      also print every stall of MS milliseconds or more as it ends: when it began\n"
    "                 (the wall clock, to the millisecond, as a log line's time) and how long it lasted\n"
    "  --help         this text\n"
    "\n"
    "At the end it prints the longest stall with when it began (seconds after the first ping), the\n"
    "50th, 95th and 99th percentiles of the answer times, and one line for scripts:\n"
    "  stall_probe longest_ms=43.1 p50_ms=0.4 p95_ms=1.2 p99_ms=8.0 pings=5990 unanswered=0\n"
    "Exit status: 0 when it measured, 1 when it found no window to ping or lost the display,\n"
    "2 for a usage error.\n";

double wallNowMs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

double monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

struct Options {
    std::optional<pid_t> pid;
    std::optional<xcb_window_t> window;
    std::optional<double> seconds;
    double intervalMs = 10.0;
    std::optional<double> goalMs;
    std::optional<double> listMs;
};

std::optional<double> parseNumber(const char* text) {
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<Options> parseOptions(int argc, char** argv, bool& help) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            return options;
        }
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value) {
            std::fprintf(stderr, "tamvo-stall-probe: %s needs a value\n", arg.c_str());
            return std::nullopt;
        }
        ++i;
        // A number within [low, high], or the usage error that says what the option takes.
        const auto number = [&](double low, double high, const char* takes) -> std::optional<double> {
            const auto n = parseNumber(value);
            if (n && *n >= low && *n <= high) return n;
            std::fprintf(stderr, "tamvo-stall-probe: %s takes %s, not \"%s\"\n", arg.c_str(), takes, value);
            return std::nullopt;
        };
        constexpr double unbounded = 1e12;
        if (arg == "--pid") {
            const auto n = number(1, 4194304, "a process id");
            if (!n) return std::nullopt;
            if (*n != std::floor(*n)) {
                std::fprintf(stderr, "tamvo-stall-probe: --pid takes a process id, not \"%s\"\n", value);
                return std::nullopt;
            }
            options.pid = pid_t(*n);
        } else if (arg == "--window") {
            char* end = nullptr;
            errno = 0;
            const unsigned long id = std::strtoul(value, &end, 0);
            if (errno != 0 || *end != '\0' || id == 0 || id > 0xffffffffUL) {
                std::fprintf(stderr, "tamvo-stall-probe: --window takes a window id, not \"%s\"\n", value);
                return std::nullopt;
            }
            options.window = xcb_window_t(id);
        } else if (arg == "--seconds") {
            if (!(options.seconds = number(1e-3, unbounded, "a positive number"))) return std::nullopt;
        } else if (arg == "--interval") {
            const auto n = number(1, 1000, "1 to 1000 ms");
            if (!n) return std::nullopt;
            options.intervalMs = *n;
        } else if (arg == "--goal") {
            if (!(options.goalMs = number(1e-3, unbounded, "a positive number of ms"))) return std::nullopt;
        } else if (arg == "--list") {
            if (!(options.listMs = number(1e-3, unbounded, "a positive number of ms"))) return std::nullopt;
        } else {
            std::fprintf(stderr, "tamvo-stall-probe: unknown option %s\n", arg.c_str());
            return std::nullopt;
        }
    }
    if (options.pid.has_value() == options.window.has_value()) {
        std::fprintf(stderr, "tamvo-stall-probe: give either --pid or --window\n");
        return std::nullopt;
    }
    return options;
}

struct Reply {
    template <typename T>
    static std::unique_ptr<T, decltype(&std::free)> own(T* reply) {
        return {reply, &std::free};
    }
};

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    auto reply = Reply::own(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

class Probe {
public:
    Probe(xcb_connection_t* c, xcb_screen_t* screen, const Options& options)
        : _c(c), _root(screen->root), _options(options) {
        _wmProtocols = internAtom(c, "WM_PROTOCOLS");
        _netWmPing = internAtom(c, "_NET_WM_PING");
        _netWmPid = internAtom(c, "_NET_WM_PID");
        // Answers come to the root window with StructureNotify among their masks.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, _root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
    }

    // The window to ping: the one given, or one of the process's that takes pings.
    bool findTarget() {
        if (_options.window) {
            _target = *_options.window;
        } else {
            _target = XCB_WINDOW_NONE;
            std::vector<xcb_window_t> level{_root};
            while (!level.empty() && _target == XCB_WINDOW_NONE) {
                std::vector<xcb_query_tree_cookie_t> cookies;
                for (auto w : level) cookies.push_back(xcb_query_tree(_c, w));
                std::vector<xcb_window_t> next;
                for (auto cookie : cookies) {
                    auto tree = Reply::own(xcb_query_tree_reply(_c, cookie, nullptr));
                    if (!tree) continue;
                    const auto* children = xcb_query_tree_children(tree.get());
                    next.insert(next.end(), children, children + xcb_query_tree_children_length(tree.get()));
                }
                for (auto w : next) {
                    if (takesPingsFromUs(w)) {
                        _target = w;
                        break;
                    }
                }
                level = std::move(next);
            }
            if (_target == XCB_WINDOW_NONE) return false;
        }
        // Told when the window goes, so its pings in flight are not taken for a stall.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        auto error = Reply::own(xcb_request_check(
            _c, xcb_change_window_attributes_checked(_c, _target, XCB_CW_EVENT_MASK, &mask)));
        if (error) {
            _target = XCB_WINDOW_NONE;
            return false;
        }
        return true;
    }

    xcb_window_t target() const { return _target; }

    void ping(double nowMs) {
        if (_target == XCB_WINDOW_NONE) return;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = _target;
        event.type = _wmProtocols;
        event.data.data32[0] = _netWmPing;
        // The timestamp field stays CurrentTime: the answer is matched by the number in data32[3].
        event.data.data32[1] = XCB_CURRENT_TIME;
        event.data.data32[2] = _target;
        event.data.data32[3] = ++_sequence;
        xcb_send_event(_c, 0, _target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(_c);
        _inFlight.push_back({_sequence, nowMs});
        if (_firstPingMs < 0) _firstPingMs = nowMs;
    }

    // Reads what the display sent; false when the connection broke.
    bool readEvents(double nowMs) {
        while (auto* raw = xcb_poll_for_event(_c)) {
            auto event = Reply::own(raw);
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
                if (message->type == _wmProtocols && message->data.data32[0] == _netWmPing
                    && message->data.data32[2] == _target) {
                    answered(message->data.data32[3], nowMs);
                }
            } else if (type == XCB_DESTROY_NOTIFY) {
                const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get());
                if (destroyed->window == _target) windowGone();
            } else if (type == 0) {
                const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event.get());
                // A ping to a window that went before we heard of it.
                if (error->error_code == XCB_WINDOW && error->resource_id == _target) windowGone();
            }
        }
        return xcb_connection_has_error(_c) == 0;
    }

    void finish(double nowMs) {
        for (const auto& p : _inFlight) record(p.sentMs, nowMs);
        _unanswered = _inFlight.size();
        _inFlight.clear();
    }

    bool measuredAnything() const { return !_answerMs.empty(); }

    int report(double nowMs) const {
        if (_answerMs.empty()) {
            std::printf("tamvo-stall-probe: no ping was sent: no window of the application was found\n");
            std::fflush(stdout);
            return 1;
        }
        std::vector<double> sorted = _answerMs;
        std::sort(sorted.begin(), sorted.end());
        auto percentile = [&](double p) {
            const auto rank = size_t(std::ceil(p / 100.0 * double(sorted.size())));
            return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
        };
        std::printf("tamvo-stall-probe: %zu pings over %.1f s to window 0x%x, %zu unanswered at the end\n",
                    sorted.size(), (nowMs - _firstPingMs) / 1000.0, _lastTarget, _unanswered);
        std::printf("longest stall: %.1f ms, from %.2f s", _longestMs, (_longestAtMs - _firstPingMs) / 1000.0);
        if (_options.goalMs) {
            std::printf(" (goal: under %.0f ms) — %s", *_options.goalMs, _longestMs < *_options.goalMs ? "met" : "NOT met");
        }
        std::printf("\nanswer times: p50 %.1f ms, p95 %.1f ms, p99 %.1f ms\n", percentile(50), percentile(95),
                    percentile(99));
        std::printf("stall_probe longest_ms=%.1f p50_ms=%.1f p95_ms=%.1f p99_ms=%.1f pings=%zu unanswered=%zu\n",
                    _longestMs, percentile(50), percentile(95), percentile(99), sorted.size(), _unanswered);
        std::fflush(stdout);
        return 0;
    }

private:
    struct Pending {
        uint32_t sequence;
        double sentMs;
    };

    bool takesPingsFromUs(xcb_window_t w) {
        auto pidCookie = xcb_get_property(_c, 0, w, _netWmPid, XCB_ATOM_CARDINAL, 0, 1);
        auto protocolsCookie = xcb_get_property(_c, 0, w, _wmProtocols, XCB_ATOM_ATOM, 0, 32);
        auto pid = Reply::own(xcb_get_property_reply(_c, pidCookie, nullptr));
        auto protocols = Reply::own(xcb_get_property_reply(_c, protocolsCookie, nullptr));
        if (!pid || !protocols || xcb_get_property_value_length(pid.get()) != 4) return false;
        if (*static_cast<const uint32_t*>(xcb_get_property_value(pid.get())) != uint32_t(*_options.pid)) return false;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(protocols.get()));
        const int count = xcb_get_property_value_length(protocols.get()) / 4;
        return std::find(atoms, atoms + count, _netWmPing) != atoms + count;
    }

    void answered(uint32_t sequence, double nowMs) {
        const auto ping = std::find_if(_inFlight.begin(), _inFlight.end(),
                                       [&](const Pending& p) { return p.sequence == sequence; });
        if (ping == _inFlight.end()) return;
        record(ping->sentMs, nowMs);
        _inFlight.erase(ping);
    }

    void record(double sentMs, double nowMs) {
        const double waited = nowMs - sentMs;
        // One line a stall: the ping sent first into it waited longest, the later ones less.
        if (_options.listMs && waited >= *_options.listMs && sentMs > _listedUntilMs) {
            _listedUntilMs = nowMs;
            const double wallMs = wallNowMs() - (monotonicMs() - sentMs);
            const auto seconds = time_t(wallMs / 1000.0);
            tm local{};
            localtime_r(&seconds, &local);
            char stamp[32];
            std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
            std::printf("stall %.1f ms from %s.%03d\n", waited, stamp, int(std::fmod(wallMs, 1000.0)));
            std::fflush(stdout);
        }
        _answerMs.push_back(waited);
        if (waited > _longestMs) {
            _longestMs = waited;
            _longestAtMs = sentMs;
        }
        _lastTarget = _target != XCB_WINDOW_NONE ? _target : _lastTarget;
    }

    void windowGone() {
        _lastTarget = _target;
        _target = XCB_WINDOW_NONE;
        _inFlight.clear();
    }

    xcb_connection_t* _c;
    xcb_window_t _root;
    const Options& _options;
    xcb_atom_t _wmProtocols = XCB_ATOM_NONE;
    xcb_atom_t _netWmPing = XCB_ATOM_NONE;
    xcb_atom_t _netWmPid = XCB_ATOM_NONE;
    xcb_window_t _target = XCB_WINDOW_NONE;
    xcb_window_t _lastTarget = XCB_WINDOW_NONE;
    uint32_t _sequence = 0;
    std::deque<Pending> _inFlight;
    std::vector<double> _answerMs;
    double _firstPingMs = -1;
    double _longestMs = 0;
    double _longestAtMs = 0;
    double _listedUntilMs = -1;
    size_t _unanswered = 0;
};

bool processLives(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

int main(int argc, char** argv) {
    bool help = false;
    const auto options = parseOptions(argc, argv, help);
    if (help) {
        std::fputs(usageText, stdout);
        return 0;
    }
    if (!options) {
        std::fputs(usageText, stderr);
        return 2;
    }

    sigset_t ends;
    sigemptyset(&ends);
    sigaddset(&ends, SIGINT);
    sigaddset(&ends, SIGTERM);
    sigprocmask(SIG_BLOCK, &ends, nullptr);
    const int signals = signalfd(-1, &ends, SFD_CLOEXEC);

    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "tamvo-stall-probe: cannot open the display \"%s\"\n", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return 1;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    Probe probe(c, it.data, *options);

    const int ticks = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const auto intervalNs = long(options->intervalMs * 1e6);
    itimerspec period{};
    period.it_interval.tv_sec = intervalNs / 1000000000L;
    period.it_interval.tv_nsec = intervalNs % 1000000000L;
    period.it_value = period.it_interval;
    timerfd_settime(ticks, 0, &period, nullptr);

    const double startMs = monotonicMs();
    const double endMs = options->seconds ? startMs + *options->seconds * 1000.0 : -1;
    double nextSearchMs = startMs;
    bool displayLost = false;
    for (;;) {
        pollfd fds[3] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {ticks, POLLIN, 0}, {signals, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0 && errno != EINTR) break;
        const double now = monotonicMs();
        if (fds[2].revents & POLLIN) break;
        if (!probe.readEvents(now)) {
            displayLost = true;
            break;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t expirations = 0;
            (void)!read(ticks, &expirations, sizeof expirations);
            if (endMs >= 0 && now >= endMs) break;
            if (options->pid && !processLives(*options->pid)) break;
            // Looked for again at most every 100 ms while the application has no window to ping.
            if (probe.target() == XCB_WINDOW_NONE && now >= nextSearchMs) {
                if (!probe.findTarget() && options->window) {
                    std::fprintf(stderr, "tamvo-stall-probe: window 0x%x does not exist\n", *options->window);
                    return 1;
                }
                nextSearchMs = now + 100;
            }
            probe.ping(now);
        }
    }
    const double now = monotonicMs();
    probe.readEvents(now);
    probe.finish(now);
    const int status = probe.report(now);
    if (displayLost) std::fprintf(stderr, "tamvo-stall-probe: the display connection broke\n");
    xcb_disconnect(c);
    return displayLost ? 1 : status;
}

// Starts a program and times, from the moment it is exec'd, the first map of its top-level window
// with a given title, the first drawing into that window after the map and the first moment the
// window's pixels on the screen hold a given colour. All are seen from the X server's side: the
// map as a MapNotify on the root window (a window manager's frame counts when the window sits in
// it), the drawing as the first DAMAGE report on the window, the colour in the window's pixels as
// the server hands them back (GetImage of what each DAMAGE report covers, read as soon as the
// report comes): the moment is the one the answer holding the colour arrived, so the pixels were
// on the screen by then.
//
//   bench_startup_map_timer [--timeout SECONDS] [--min-size WxH] [--verbose]
//                           [--colour RRGGBB [--block WxH]] --title TITLE -- PROGRAM [ARGUMENTS...]
//
// --min-size skips windows of that title that are smaller (a program may give small tool windows
// the same title as its main window).
// --colour waits, after the first drawing, until a solid block of exactly that colour, at least
// --block wide and high (40x16 unless told), shows in the window (say, the face of a button the
// first content frame draws); without it the content moment is the first drawing.
// --verbose also writes to standard error the exec moment and every map and first drawing it sees,
// on the CLOCK_MONOTONIC scale in milliseconds, for lining them up with a program's own time stamps.
//
// On success it prints one line, "map_ms=<ms> paint_ms=<ms> content_ms=<ms> pid=<pid>
// exec_at=<CLOCK_MONOTONIC seconds>", and then keeps waiting for the program, which goes on
// running until someone ends it; the exit status is the program's. The program's standard output goes to the timer's standard error, so that the
// timer's standard output holds its own line only. Without a map within the time-out it prints "timeout pid=<pid>", ends the program
// and exits with 3; a program that ends first gives "ended status=<status>" and exit status 4.
//
// Only the core protocol is bound in libxcb here; the two DAMAGE requests it needs are sent by
// hand (the extension's wire format is small and fixed).

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

xcb_extension_t damageExtension = {"DAMAGE", 0};
constexpr std::uint8_t kDamageQueryVersion = 0;
constexpr std::uint8_t kDamageCreate = 1;
constexpr std::uint8_t kDamageReportRawRectangles = 0;
constexpr std::uint8_t kDamageNotify = 0;  // relative to the extension's first event

struct DamageQueryVersionRequest {
    std::uint8_t majorOpcode;
    std::uint8_t minorOpcode;
    std::uint16_t length;
    std::uint32_t clientMajor;
    std::uint32_t clientMinor;
};

struct DamageCreateRequest {
    std::uint8_t majorOpcode;
    std::uint8_t minorOpcode;
    std::uint16_t length;
    std::uint32_t damage;
    std::uint32_t drawable;
    std::uint8_t level;
    std::uint8_t pad[3];
};

struct DamageNotifyEvent {
    std::uint8_t responseType;
    std::uint8_t level;
    std::uint16_t sequence;
    std::uint32_t drawable;
    std::uint32_t damage;
    std::uint32_t timestamp;
    std::int16_t x;  // the damaged area, in the drawable's coordinates
    std::int16_t y;
    std::uint16_t width;
    std::uint16_t height;
};

// A rectangle growing to cover every damaged area reported since the last read.
struct Area {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
    void add(int x, int y, int width, int height) {
        if (width <= 0 || height <= 0) return;
        if (empty()) {
            left = x, top = y, right = x + width, bottom = y + height;
            return;
        }
        left = std::min(left, x), top = std::min(top, y);
        right = std::max(right, x + width), bottom = std::max(bottom, y + height);
    }
};

// Whether the area of the window, read back from the server, holds a solid block of the colour
// (0xRRGGBB) at least `block` wide and high: a filled shape such as a button's face, not a focus
// ring or a line of text of that colour. Windows of depth 24 and 32 both come as 32-bit pixels on
// the servers this runs against; the alpha byte of a 32-bit window is left out of the comparison.
std::optional<bool> holdsBlock(xcb_connection_t* c, xcb_window_t window, const Area& area, std::uint32_t colour,
                               int blockWidth, int blockHeight) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width < blockWidth || height < blockHeight) return false;
    std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> image(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, std::int16_t(area.left),
                                          std::int16_t(area.top), std::uint16_t(width), std::uint16_t(height), ~0u),
                            nullptr),
        &free);
    if (!image) return std::nullopt;  // the area is not (or no longer) on the screen
    if (xcb_get_image_data_length(image.get()) < long(width) * height * 4) return std::nullopt;
    const std::uint8_t* data = xcb_get_image_data(image.get());
    const bool lsbFirst = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    const auto matches = [&](int x, int y) {
        const std::uint8_t* p = data + (long(y) * width + x) * 4;
        const std::uint32_t rgb = lsbFirst ? (std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0])
                                           : (std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]);
        return rgb == colour;
    };
    // For every column, how many rows in a row up to here hold the colour; a block is there once
    // blockWidth neighbouring columns all reach blockHeight.
    std::vector<int> column(std::size_t(width), 0);
    for (int y = 0; y < height; ++y) {
        int run = 0;
        for (int x = 0; x < width; ++x) {
            column[std::size_t(x)] = matches(x, y) ? column[std::size_t(x)] + 1 : 0;
            run = column[std::size_t(x)] >= blockHeight ? run + 1 : 0;
            if (run >= blockWidth) return true;
        }
    }
    return false;
}

template <typename Request>
unsigned sendRequest(xcb_connection_t* c, std::uint8_t minor, bool isVoid, Request& request) {
    const xcb_protocol_request_t protocol{2, &damageExtension, minor, isVoid ? std::uint8_t(1) : std::uint8_t(0)};
    // libxcb writes the header into the first vector and needs the two before it for itself.
    iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    parts[3].iov_base = nullptr;
    parts[3].iov_len = -sizeof request & 3;
    return xcb_send_request(c, isVoid ? 0 : XCB_REQUEST_CHECKED, parts + 2, &protocol);
}

double msSince(const timespec& start) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec - start.tv_sec) * 1e3 + double(now.tv_nsec - start.tv_nsec) / 1e6;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr), &free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::optional<std::string> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1024), nullptr), &free);
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       std::size_t(xcb_get_property_value_length(reply.get())));
}

struct Watch {
    xcb_connection_t* c;
    xcb_window_t root;
    xcb_atom_t netWmName;
    xcb_atom_t utf8String;
    std::string title;
    int minWidth = 0;
    int minHeight = 0;

    bool hasTitle(xcb_window_t window) const {
        if (auto name = property(c, window, netWmName, utf8String)) return *name == title;
        if (auto name = property(c, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY)) return *name == title;
        return false;
    }

    bool largeEnough(xcb_window_t window) const {
        if (minWidth <= 0 && minHeight <= 0) return true;
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &free);
        return geometry && geometry->width >= minWidth && geometry->height >= minHeight;
    }

    // The window itself, or under a window manager the client inside the frame just mapped.
    xcb_window_t titled(xcb_window_t window, int depth = 0) const {
        if (hasTitle(window) && largeEnough(window)) return window;
        if (depth == 2) return XCB_NONE;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &free);
        if (!tree) return XCB_NONE;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            if (const xcb_window_t found = titled(children[i], depth + 1)) return found;
        }
        return XCB_NONE;
    }
};

int usage() {
    std::fprintf(stderr, "usage: bench_startup_map_timer [--timeout SECONDS] [--min-size WxH] [--verbose] "
                         "[--colour RRGGBB [--block WxH]] --title TITLE -- PROGRAM [ARGUMENTS...]\n");
    return 2;
}

int exitStatusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    double timeoutSeconds = 60;
    bool verbose = false;
    std::string title;
    int minWidth = 0;
    int minHeight = 0;
    std::optional<std::uint32_t> colour;
    int blockWidth = 40;
    int blockHeight = 16;
    int first = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--timeout" && i + 1 < argc) {
            timeoutSeconds = std::atof(argv[++i]);
        } else if (arg == "--min-size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &minWidth, &minHeight) != 2) return usage();
        } else if (arg == "--colour" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long value = std::strtoul(argv[++i], &end, 16);
            if (!end || *end || std::strlen(argv[i]) != 6) return usage();
            colour = std::uint32_t(value);
        } else if (arg == "--block" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &blockWidth, &blockHeight) != 2 || blockWidth <= 0 || blockHeight <= 0)
                return usage();
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--title" && i + 1 < argc) {
            title = argv[++i];
        } else if (arg == "--") {
            first = i + 1;
            break;
        } else {
            return usage();
        }
    }
    if (title.empty() || first < 0 || first >= argc) return usage();

    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "map_timer: cannot open the display\n");
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    Watch watch{c, screens.data->root, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), title, minWidth, minHeight};

    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &damageExtension);
    if (!damage || !damage->present) {
        std::fprintf(stderr, "map_timer: the display has no DAMAGE extension\n");
        return 2;
    }
    DamageQueryVersionRequest version{0, 0, 0, 1, 1};
    std::free(xcb_wait_for_reply(c, sendRequest(c, kDamageQueryVersion, false, version), nullptr));

    const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, watch.root, XCB_CW_EVENT_MASK, &events);
    // A round trip, so that the server watches the root before the program starts.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    // The child reports the moment right before its exec through a pipe that the exec closes.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return 2;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        // The program must not outlive the timer when the timer is ended.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        close(pipeFds[0]);
        if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) _exit(127);
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        if (write(pipeFds[1], &start, sizeof start) != sizeof start) _exit(127);
        execvp(argv[first], argv + first);
        const int error = errno;
        if (write(pipeFds[1], &error, sizeof error) < 0) _exit(127);
        _exit(127);
    }
    close(pipeFds[1]);
    timespec start{};
    if (read(pipeFds[0], &start, sizeof start) != sizeof start) {
        std::printf("ended status=127\n");
        return 4;
    }
    int execError = 0;
    if (read(pipeFds[0], &execError, sizeof execError) == sizeof execError) {
        std::fprintf(stderr, "map_timer: cannot run %s: %s\n", argv[first], std::strerror(execError));
        waitpid(child, nullptr, 0);
        std::printf("ended status=127\n");
        return 4;
    }
    close(pipeFds[0]);
    const auto absoluteMs = [&start](double sinceStart) {
        return double(start.tv_sec) * 1e3 + double(start.tv_nsec) / 1e6 + sinceStart;
    };
    if (verbose) std::fprintf(stderr, "map_timer: exec at %.2f\n", absoluteMs(0));

    const std::uint8_t damageNotify = damage->first_event + kDamageNotify;
    std::vector<xcb_window_t> tracked;
    xcb_window_t desk = XCB_NONE;
    std::optional<double> mapMs;
    std::optional<double> paintMs;
    std::optional<double> contentMs;
    Area damaged;
    const int fd = xcb_get_file_descriptor(c);
    while (!contentMs) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::printf("ended status=%d\n", exitStatusOf(status));
            return 4;
        }
        const double left = timeoutSeconds * 1e3 - msSince(start);
        if (left <= 0) {
            std::printf("timeout pid=%d\n", int(child));
            std::fflush(stdout);
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            return 3;
        }
        pollfd pfd{fd, POLLIN, 0};
        poll(&pfd, 1, int(std::min(left, 50.0)) + 1);
        while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
            std::unique_ptr<xcb_generic_event_t, decltype(&free)> event(raw, &free);
            const double at = msSince(start);
            const std::uint8_t type = raw->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                // Every new top-level window is watched for drawing from its creation on, so that
                // nothing drawn right after the map can be missed.
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(raw);
                if (created->parent != watch.root) continue;
                if (verbose) std::fprintf(stderr, "map_timer: window 0x%x created at %.2f\n", created->window, absoluteMs(at));
                DamageCreateRequest request{0, 0, 0, xcb_generate_id(c), created->window, kDamageReportRawRectangles, {}};
                sendRequest(c, kDamageCreate, true, request);
                tracked.push_back(created->window);
            } else if (type == XCB_MAP_NOTIFY && !mapMs) {
                const auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(raw);
                if (mapped->event != watch.root) continue;
                if (verbose) std::fprintf(stderr, "map_timer: window 0x%x mapped at %.2f\n", mapped->window, absoluteMs(at));
                if (const xcb_window_t found = watch.titled(mapped->window)) {
                    desk = found;
                    mapMs = at;
                }
            } else if (type == damageNotify && mapMs) {
                const auto* notify = reinterpret_cast<const DamageNotifyEvent*>(raw);
                if (notify->drawable != desk) continue;
                if (!paintMs) {
                    paintMs = at;
                    if (verbose) std::fprintf(stderr, "map_timer: first drawing at %.2f\n", absoluteMs(at));
                    if (!colour) contentMs = at;
                }
                damaged.add(notify->x, notify->y, notify->width, notify->height);
            }
            if (contentMs) break;
        }
        // What the reports so far covered is read back at once, in one request.
        if (colour && !contentMs && !damaged.empty()) {
            const std::optional<bool> found = holdsBlock(c, desk, damaged, *colour, blockWidth, blockHeight);
            damaged = Area{};
            if (found && *found) {
                contentMs = msSince(start);
                if (verbose) std::fprintf(stderr, "map_timer: a block of %06x at %.2f\n", *colour, absoluteMs(*contentMs));
            }
        }
        xcb_flush(c);
        if (xcb_connection_has_error(c)) {
            std::fprintf(stderr, "map_timer: lost the display\n");
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            return 2;
        }
    }
    std::printf("map_ms=%.2f paint_ms=%.2f content_ms=%.2f pid=%d exec_at=%.6f\n", *mapMs, *paintMs, *contentMs, int(child),
                absoluteMs(0) / 1e3);
    std::fflush(stdout);
    xcb_disconnect(c);

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return exitStatusOf(status);
}

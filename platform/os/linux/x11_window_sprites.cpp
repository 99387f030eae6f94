#include "os/linux/x11_window_sprites.h"

#include "os/linux/x11_selections.h"

#include <QCoreApplication>
#include <QImage>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QWindow>

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <system_error>
#include <thread>

namespace tamvo::os {

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The visual `id` of the window's screen, when it stores pixels as 8-bit red, green and blue.
bool plainTrueColour(xcb_connection_t* connection, xcb_window_t root, xcb_visualid_t id, uint8_t depth) {
    for (xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection)); screens.rem;
         xcb_screen_next(&screens)) {
        if (screens.data->root != root) continue;
        for (xcb_depth_iterator_t depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
             xcb_depth_next(&depths)) {
            if (depths.data->depth != depth) continue;
            for (xcb_visualtype_iterator_t visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals)) {
                const xcb_visualtype_t* visual = visuals.data;
                if (visual->visual_id != id) continue;
                return (visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                        visual->_class == XCB_VISUAL_CLASS_DIRECT_COLOR) &&
                       visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
            }
        }
    }
    return false;
}

// Whether images of `depth` travel as 32 bits a pixel, least significant byte first: the bytes
// of a QImage of 32-bit pixels on this (little-endian) machine, row by row, without padding.
bool thirtyTwoBitPixels(xcb_connection_t* connection, uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        return false;
    for (xcb_format_iterator_t formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
         xcb_format_next(&formats)) {
        if (formats.data->depth == depth) return formats.data->bits_per_pixel == 32;
    }
    return false;
}

// Cells in rows of at most this many.
constexpr int kColumns = 16;

class X11SpriteSheet final : public SpriteSheet {
public:
    X11SpriteSheet(xcb_connection_t* connection, QWindow* window, xcb_window_t id, uint8_t depth, xcb_pixmap_t pixmap,
                   xcb_gcontext_t gc, int cell, int count)
        : _connection(connection), _window(window), _id(id), _depth(depth), _pixmap(pixmap), _gc(gc), _cell(cell),
          _count(count) {}

    ~X11SpriteSheet() override {
        stop();
        // Past the toolkit's connection (the application going away) the server frees them itself.
        if (toolkitX11Connection() != _connection) return;
        xcb_free_gc(_connection, _gc);
        xcb_free_pixmap(_connection, _pixmap);
        xcb_flush(_connection);
    }

    void put(int index, const QImage& picture) override {
        if (index < 0 || index >= _count || picture.size() != QSize(_cell, _cell) || !live()) {
            _failed = true;
            return;
        }
        // Premultiplied ARGB is what the toolkit puts into a 32-bit window; a 24-bit one ignores
        // the top byte.
        const QImage pixels =
            picture.convertToFormat(_depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        const QPoint at = place(index);
        const auto bytes = static_cast<uint32_t>(pixels.bytesPerLine() * pixels.height());
        if (bytes + 64u > xcb_get_maximum_request_length(_connection) * 4u) {
            _failed = true;
            return;
        }
        _last = xcb_put_image_checked(_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, _pixmap, _gc, static_cast<uint16_t>(_cell),
                                      static_cast<uint16_t>(_cell), static_cast<int16_t>(at.x()),
                                      static_cast<int16_t>(at.y()), 0, _depth, bytes, pixels.constBits());
        _checkLast = true;
    }

    bool ready() override {
        if (_failed || !_checkLast || !live()) return false;
        // Requests run in order: an answer to the last one means every cell is in place.
        const Reply<xcb_generic_error_t> error(xcb_request_check(_connection, _last));
        _checkLast = false;
        if (error) _failed = true;
        return !_failed;
    }

    bool draw(int index, const QRect& part, QPoint at) override {
        stop();
        if (_failed || index < 0 || index >= _count || part.isEmpty() || !QRect(0, 0, _cell, _cell).contains(part))
            return false;
        // A window whose native surface went (or was made anew) takes no copies: the id may name
        // another window by now, or none.
        if (!_window || !_window->handle() || _window->winId() != _id || !_window->isExposed() || !live()) return false;
        const QPoint from = place(index) + part.topLeft();
        xcb_copy_area(_connection, _pixmap, _id, _gc, static_cast<int16_t>(from.x()), static_cast<int16_t>(from.y()),
                      static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()), static_cast<uint16_t>(part.width()),
                      static_cast<uint16_t>(part.height()));
        xcb_flush(_connection);
        return true;
    }

    QWindow* window() const override { return _window; }

    bool play(Schedule schedule, const QRect& part, QPoint at) override {
        stop();
        if (_failed || !schedule || part.isEmpty() || !QRect(0, 0, _cell, _cell).contains(part)) return false;
        if (!_window || !_window->handle() || _window->winId() != _id || !_window->isExposed() || !live()) return false;
        // Written to end the player's wait at once.
        _wakeUp = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (_wakeUp < 0) return false;
        // The native window must not go, nor the connection close, while copies may still be made.
        _watch = std::make_unique<SurfaceWatch>(this);
        _window->installEventFilter(_watch.get());
        addPlaying(this);
        _stopping.store(false);
        // The thread only waits and copies: libxcb lets any thread send on the toolkit's
        // connection, and a copy asks for no answer (graphics exposures are off).
        try {
            _player = std::thread([this, schedule = std::move(schedule), part, at] { _play(schedule, part, at); });
        } catch (const std::system_error&) {
            // No thread to be had: the caller copies each frame itself.
            removePlaying(this);
            _watch.reset();
            ::close(_wakeUp);
            _wakeUp = -1;
            return false;
        }
        return true;
    }

    void stop() override {
        _halt();
        _watch.reset();
    }

    // Ends every play before the application tears its windows and its connection down.
    static void stopAll() {
        const std::set<X11SpriteSheet*> sheets = playingSheets();
        for (X11SpriteSheet* sheet : sheets) sheet->_halt();
    }

private:
    // Stops the play before the window's native surface goes.
    class SurfaceWatch final : public QObject {
    public:
        explicit SurfaceWatch(X11SpriteSheet* sheet) : _sheet(sheet) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::PlatformSurface &&
                static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                    QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
                _sheet->_failed = true;
                // Not stop(): that would delete this filter while it runs.
                _sheet->_halt();
            }
            return QObject::eventFilter(watched, event);
        }

    private:
        X11SpriteSheet* _sheet;
    };

    // The sheets whose player runs (UI thread only). While there are any, a post routine ends
    // them: those run first thing as the application goes, with windows and connection still there.
    static std::set<X11SpriteSheet*>& playingSheets() {
        static std::set<X11SpriteSheet*> sheets;
        return sheets;
    }
    static void addPlaying(X11SpriteSheet* sheet) {
        if (playingSheets().empty()) qAddPostRoutine(&X11SpriteSheet::stopAll);
        playingSheets().insert(sheet);
    }
    static void removePlaying(X11SpriteSheet* sheet) {
        if (playingSheets().erase(sheet) && playingSheets().empty()) qRemovePostRoutine(&X11SpriteSheet::stopAll);
    }

    // Ends the player, if one runs; once this returns it makes no copy any more.
    void _halt() {
        if (!_player.joinable()) return;
        _stopping.store(true);
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(_wakeUp, &one, sizeof one);
        _player.join();
        ::close(_wakeUp);
        _wakeUp = -1;
        removePlaying(this);
    }

    void _play(const Schedule& schedule, QRect part, QPoint at) {
        using namespace std::chrono;
        int shown = -1;
        while (!_stopping.load()) {
            const nanoseconds now = steady_clock::now().time_since_epoch();
            const Due due = schedule(now);
            if (due.index != shown && due.index >= 0 && due.index < _count) {
                const QPoint from = place(due.index) + part.topLeft();
                xcb_copy_area(_connection, _pixmap, _id, _gc, static_cast<int16_t>(from.x()),
                              static_cast<int16_t>(from.y()), static_cast<int16_t>(at.x()),
                              static_cast<int16_t>(at.y()), static_cast<uint16_t>(part.width()),
                              static_cast<uint16_t>(part.height()));
                xcb_flush(_connection);
                shown = due.index;
            }
            // One wait until the next change (a schedule that does not move on still waits a
            // millisecond rather than spin), cut short by stop().
            const nanoseconds wait =
                std::max(due.next - steady_clock::now().time_since_epoch(), nanoseconds(milliseconds(1)));
            const timespec timeout{static_cast<time_t>(duration_cast<seconds>(wait).count()),
                                   static_cast<long>((wait % seconds(1)).count())};
            pollfd woken{_wakeUp, POLLIN, 0};
            ::ppoll(&woken, 1, &timeout, nullptr);
        }
    }

    bool live() const { return toolkitX11Connection() == _connection; }
    QPoint place(int index) const { return {(index % kColumns) * _cell, (index / kColumns) * _cell}; }

    xcb_connection_t* _connection;
    QPointer<QWindow> _window;
    xcb_window_t _id;
    uint8_t _depth;
    xcb_pixmap_t _pixmap;
    xcb_gcontext_t _gc;
    int _cell;
    int _count;
    xcb_void_cookie_t _last{};
    bool _checkLast = false;
    bool _failed = false;
    std::thread _player;
    std::atomic<bool> _stopping{false};
    int _wakeUp = -1;
    std::unique_ptr<SurfaceWatch> _watch;
};

}  // namespace

bool X11WindowSprites::keepsSheetsFor(const QWindow* window) const {
    return window && window->handle() && toolkitX11Connection();
}

std::unique_ptr<SpriteSheet> X11WindowSprites::create(QWindow* window, int cell, int count) {
    xcb_connection_t* connection = toolkitX11Connection();
    if (!connection || !window || !window->handle() || cell < 1 || count < 1) return nullptr;
    const int columns = std::min(count, kColumns);
    const int rows = (count + kColumns - 1) / kColumns;
    if (static_cast<qint64>(cell) * columns > 0x7FFF || static_cast<qint64>(cell) * rows > 0x7FFF) return nullptr;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr));
    if (!geometry || !attributes) return nullptr;
    const uint8_t depth = geometry->depth;
    if ((depth != 24 && depth != 32) || !plainTrueColour(connection, geometry->root, attributes->visual, depth) ||
        !thirtyTwoBitPixels(connection, depth))
        return nullptr;
    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    if (const Reply<xcb_generic_error_t> error(xcb_request_check(
            connection, xcb_create_pixmap_checked(connection, depth, pixmap, id, static_cast<uint16_t>(cell * columns),
                                                  static_cast<uint16_t>(cell * rows))));
        error)
        return nullptr;
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    const uint32_t noExposures = 0;
    xcb_create_gc(connection, gc, pixmap, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    return std::make_unique<X11SpriteSheet>(connection, window, id, depth, pixmap, gc, cell, count);
}

}  // namespace tamvo::os

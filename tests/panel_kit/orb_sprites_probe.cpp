// The orb playing in a window on a real X display, its frames shown by the X server's copies from
// the sheet it keeps. After each copy the probe reads the orb's square back from the server and
// compares it with the sheet's cell of the orb's frame, pixel by pixel.
//
// Usage: orb_sprites_probe opaque|see-through [played]
// Prints "depth <bits>", then "checked <n> matched <m> paints <p>" (p: paints of the orb while
// the copies were checked) and exits 0, or exits 1 when no sheet came within 20 s.
// With "played" the server is handed the sheet to play by itself, on a thread of its own: the probe
// reads the square back every 47 ms, and it must be the cell of the frame that thread copied last
// before the question (or of one it copied until the answer was in) as the orb's schedule gave it.
// The copies are taken from the schedule as the thread asks it, so that a thread kept waiting for a
// core on a loaded machine is judged by what it did, not by when it was let run. It prints
// "ticks <t> copies <c>" too (t: the orb's clock's ticks meanwhile; c: the frames the thread copied
// while the square was read, none when it stopped).

#include "os/linux/x11_window_sprites.h"
#include "os/linux/x11_selections.h"
#include "panels/panel_kit.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The display's own sprites, keeping a copy of each picture handed over.
class RecordingSheet final : public tamvo::os::SpriteSheet {
public:
    RecordingSheet(std::unique_ptr<tamvo::os::SpriteSheet> real, std::map<int, QImage>& pictures, bool plays)
        : _real(std::move(real)), _pictures(pictures), _plays(plays) {}
    void put(int index, const QImage& picture) override {
        _pictures[index] = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        _real->put(index, picture);
    }
    bool ready() override { return _real->ready(); }
    bool draw(int index, const QRect& part, QPoint at) override {
        // A copy the orb made itself: what the square shows until the player's first.
        {
            const std::lock_guard lock(_copiesMutex);
            _copies.push_back({std::chrono::steady_clock::now().time_since_epoch(), index});
        }
        return _real->draw(index, part, at);
    }
    QWindow* window() const override { return _real->window(); }
    bool play(Schedule schedule, const QRect& part, QPoint at) override {
        if (!_plays) return false;
        // The player asks the schedule each time it wakes, and copies the frame it gives when it
        // changed, at once.
        Schedule recorded = [this, schedule = std::move(schedule), shown = -1](std::chrono::nanoseconds now) mutable {
            const Due due = schedule(now);
            if (due.index != shown) {
                shown = due.index;
                const std::lock_guard lock(_copiesMutex);
                _copies.push_back({now, due.index, true});
            }
            return due;
        };
        return _real->play(std::move(recorded), part, at);
    }
    void stop() override { _real->stop(); }

    struct Copy {
        std::chrono::nanoseconds at;
        int frame;
        bool played = false;
    };
    // The frames the player copied by the time of `answered`: the last two before `asked` (the
    // latest may still be on its way to the server) and all after it.
    std::vector<int> copiedAround(std::chrono::nanoseconds asked, std::chrono::nanoseconds answered) {
        const std::lock_guard lock(_copiesMutex);
        std::vector<int> frames;
        int before = 0;
        for (auto it = _copies.rbegin(); it != _copies.rend(); ++it) {
            if (it->at > answered) continue;
            if (it->at <= asked && ++before > 2) break;
            frames.push_back(it->frame);
        }
        return frames;
    }
    std::size_t copies() {
        const std::lock_guard lock(_copiesMutex);
        return std::size_t(std::count_if(_copies.begin(), _copies.end(), [](const Copy& c) { return c.played; }));
    }

private:
    std::unique_ptr<tamvo::os::SpriteSheet> _real;
    std::map<int, QImage>& _pictures;
    bool _plays;
    std::mutex _copiesMutex;
    std::vector<Copy> _copies;
};

class RecordingSprites final : public tamvo::os::WindowSprites {
public:
    bool keepsSheetsFor(const QWindow* window) const override { return _real.keepsSheetsFor(window); }
    std::unique_ptr<tamvo::os::SpriteSheet> create(QWindow* window, int cell, int count) override {
        std::unique_ptr<tamvo::os::SpriteSheet> real = _real.create(window, cell, count);
        if (!real) return nullptr;
        this->cell = cell;
        pictures.clear();
        auto sheet = std::make_unique<RecordingSheet>(std::move(real), pictures, plays);
        this->sheet = sheet.get();
        return sheet;
    }
    std::map<int, QImage> pictures;
    RecordingSheet* sheet = nullptr;
    int cell = 0;
    bool plays = false;

private:
    tamvo::os::X11WindowSprites _real;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool seeThrough = argc > 1 && std::strcmp(argv[1], "see-through") == 0;
    const bool played = argc > 2 && std::strcmp(argv[2], "played") == 0;
    RecordingSprites sprites;
    sprites.plays = played;
    tamvo::os::setWindowSprites(&sprites);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Orb sprites probe"));
    window.resize(120, 60);
    if (seeThrough) {
        window.setAttribute(Qt::WA_TranslucentBackground);
    } else {
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(0xF9, 0xF7, 0xF2));
        window.setPalette(palette);
        window.setAutoFillBackground(true);
    }
    const QPoint at(40, 15);
    auto* orb = new tamvo::AssistantOrb(30, &window);
    orb->move(at);
    window.show();

    xcb_connection_t* connection = tamvo::os::toolkitX11Connection();
    if (!connection) return 2;
    int checked = 0;
    int matched = 0;
    int paintsAtStart = -1;
    int lastCopies = 0;
    int ticks = 0;
    std::size_t copiesAtStart = 0;
    // Reads the orb's square back from the server: whether it is the sheet's cell of one of the
    // frames `accepted` gives once the answer is in.
    const auto check = [&](const std::function<std::vector<int>()>& accepted) {
        if (paintsAtStart < 0) paintsAtStart = orb->paintCount();
        const qreal ratio = window.devicePixelRatioF();
        const int edge = sprites.cell;
        const auto id = static_cast<xcb_window_t>(window.winId());
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, id, static_cast<int16_t>(at.x() * ratio),
                          static_cast<int16_t>(at.y() * ratio), static_cast<uint16_t>(edge), static_cast<uint16_t>(edge), ~0u),
            nullptr);
        if (!reply) return;
        if (checked == 0) std::printf("depth %d\n", reply->depth);
        const auto* pixels = reinterpret_cast<const quint32*>(xcb_get_image_data(reply));
        const quint32 mask = reply->depth == 32 ? 0xFFFFFFFFu : 0x00FFFFFFu;
        bool any = false;
        for (const int frame : accepted()) {
            const QImage cell = sprites.pictures[frame];
            bool same = cell.size() == QSize(edge, edge) && xcb_get_image_data_length(reply) >= edge * edge * 4;
            for (int y = 0; same && y < edge; ++y) {
                const auto* row = reinterpret_cast<const quint32*>(cell.constScanLine(y));
                for (int x = 0; same && x < edge; ++x) same = (pixels[y * edge + x] & mask) == (row[x] & mask);
            }
            any = any || same;
        }
        if (!any) {
            // Which cell the square shows, and what was accepted, for the log.
            int shown = -1;
            for (const auto& [frame, cell] : sprites.pictures) {
                bool same = cell.size() == QSize(edge, edge) && xcb_get_image_data_length(reply) >= edge * edge * 4;
                for (int y = 0; same && y < edge; ++y) {
                    const auto* row = reinterpret_cast<const quint32*>(cell.constScanLine(y));
                    for (int x = 0; same && x < edge; ++x) same = (pixels[y * edge + x] & mask) == (row[x] & mask);
                }
                if (same) shown = frame;
            }
            std::fprintf(stderr, "read %d shows frame %d, not one of:", checked + 1, shown);
            for (const int frame : accepted()) std::fprintf(stderr, " %d", frame);
            std::fprintf(stderr, "\n");
        }
        std::free(reply);
        ++checked;
        if (any) ++matched;
        if (checked == 30) {
            std::printf("checked %d matched %d paints %d", checked, matched, orb->paintCount() - paintsAtStart);
            if (played) std::printf(" ticks %d copies %d", ticks, int(sprites.sheet->copies() - copiesAtStart));
            std::printf("\n");
            std::fflush(stdout);
            app.exit(0);
        }
    };
    QTimer reader;
    if (played) {
        QObject::connect(orb->animation(), &tamvo::KitClock::ticked, &app, [&] {
            // From the first check on (the tick that hands the sheet over comes before it).
            if (orb->playing() && paintsAtStart >= 0) ++ticks;
        });
        QObject::connect(&reader, &QTimer::timeout, &app, [&] {
            // From the player's second copy on: until its first is on the server, the square shows
            // what Qt painted before the play.
            if (!orb->playing() || !sprites.sheet || sprites.sheet->copies() < 2) return;
            if (paintsAtStart < 0) copiesAtStart = sprites.sheet->copies();
            const auto now = [] { return std::chrono::steady_clock::now().time_since_epoch(); };
            const std::chrono::nanoseconds asked = now();
            check([&sprites, asked, now] { return sprites.sheet->copiedAround(asked, now()); });
        });
        reader.start(47);
    } else {
        QObject::connect(orb->animation(), &tamvo::KitClock::ticked, &app, [&] {
            // Runs after the orb's own handler: a new copy has just been sent.
            if (!orb->hasSheet() || orb->copyCount() == lastCopies) return;
            lastCopies = orb->copyCount();
            check([&] { return std::vector<int>{orb->frame()}; });
        });
    }
    QTimer::singleShot(20000, &app, [&] {
        std::printf("no sheet: checked %d matched %d copies %d\n", checked, matched, orb->copyCount());
        std::fflush(stdout);
        app.exit(1);
    });
    const int status = app.exec();
    tamvo::os::setWindowSprites(nullptr);
    return status;
}

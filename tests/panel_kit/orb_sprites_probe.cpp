// The orb playing in a window on a real X display, its frames shown by the X server's copies from
// the sheet it keeps. After each copy the probe reads the orb's square back from the server and
// compares it with the sheet's cell of the orb's frame, pixel by pixel.
//
// Usage: orb_sprites_probe opaque|see-through [played]
// Prints "depth <bits>", then "checked <n> matched <m> paints <p>" (p: paints of the orb while
// the copies were checked) and exits 0, or exits 1 when no sheet came within 20 s.
// With "played" the server is handed the sheet to play by itself: the probe reads the square back
// every 47 ms, a frame the orb's clock has due then (or had due up to 500 ms before: the player's
// thread may wait that long for a core on a loaded machine, where sanitized test runs share the
// cores; a frame lasts about 33 ms, so a player that stopped shows a frame long past within the
// 30 reads) matching, and prints "ticks <t>" too (t: the orb's clock's ticks meanwhile).

#include "os/linux/x11_window_sprites.h"
#include "os/linux/x11_selections.h"
#include "panels/panel_kit.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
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
    bool draw(int index, const QRect& part, QPoint at) override { return _real->draw(index, part, at); }
    QWindow* window() const override { return _real->window(); }
    bool play(Schedule schedule, const QRect& part, QPoint at) override {
        return _plays && _real->play(std::move(schedule), part, at);
    }
    void stop() override { _real->stop(); }

private:
    std::unique_ptr<tamvo::os::SpriteSheet> _real;
    std::map<int, QImage>& _pictures;
    bool _plays;
};

class RecordingSprites final : public tamvo::os::WindowSprites {
public:
    bool keepsSheetsFor(const QWindow* window) const override { return _real.keepsSheetsFor(window); }
    std::unique_ptr<tamvo::os::SpriteSheet> create(QWindow* window, int cell, int count) override {
        std::unique_ptr<tamvo::os::SpriteSheet> real = _real.create(window, cell, count);
        if (!real) return nullptr;
        this->cell = cell;
        pictures.clear();
        return std::make_unique<RecordingSheet>(std::move(real), pictures, plays);
    }
    std::map<int, QImage> pictures;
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
        std::free(reply);
        ++checked;
        if (any) ++matched;
        if (checked == 30) {
            std::printf("checked %d matched %d paints %d", checked, matched, orb->paintCount() - paintsAtStart);
            if (played) std::printf(" ticks %d", ticks);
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
            if (!orb->playing()) return;
            // The frames due from a little before the question until the answer is in.
            tamvo::KitClock* clock = orb->animation();
            const std::chrono::nanoseconds from = clock->elapsed() - std::chrono::milliseconds(500);
            check([clock, from] {
                std::vector<int> frames;
                for (std::chrono::nanoseconds t = from; t <= clock->elapsed(); t += std::chrono::milliseconds(1))
                    frames.push_back(tamvo::AssistantOrb::frameFor(
                        tamvo::KitClock::valueAt(tamvo::AssistantOrb::kEachWay, tamvo::KitClock::Repeat::reverse, t)));
                return frames;
            });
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

#pragma once

#include "os/window_sprites.h"

#include <QImage>
#include <QPointer>
#include <QWindow>

#include <map>
#include <vector>

namespace tamvo::os {

// A display that keeps sheets in memory and records every sheet, picture and copy; installed for
// the process while it lives. Unavailable, it keeps none (as offscreen or Wayland).
class FakeWindowSprites final : public WindowSprites {
    Q_OBJECT
public:
    struct Sheet {
        int number = 0;  // 1 for the first sheet, counting on
        QPointer<QWindow> window;
        int cell = 0;
        int count = 0;
        std::map<int, QImage> pictures;  // by cell, as put
        int puts = 0;
        bool released = false;
    };
    struct Draw {
        int sheet = 0;
        int index = 0;
        QRect part;
        QPoint at;
    };
    // A sheet handed over to play by itself: its schedule, where it copies to and whether it ended.
    struct Play {
        int sheet = 0;
        SpriteSheet::Schedule schedule;
        QRect part;
        QPoint at;
        bool stopped = false;
    };

    explicit FakeWindowSprites(bool available = true);
    ~FakeWindowSprites() override;

    bool keepsSheetsFor(const QWindow* window) const override;
    std::unique_ptr<SpriteSheet> create(QWindow* window, int cell, int count) override;

    void setAvailable(bool available) { _available = available; }
    // Copies fail from now on, as into a window that went away.
    void setWindowGone(bool gone) { _gone = gone; }
    // The sheets' pictures are refused from now on (ready() answers false).
    void setRefusePictures(bool refuse) { _refuse = refuse; }
    // Whether sheets can be played by the display (off unless set, as for a display that only
    // copies when asked).
    void setPlays(bool plays) { _plays = plays; }

    const std::vector<Sheet>& sheets() const { return _sheets; }
    const std::vector<Draw>& draws() const { return _draws; }
    const std::vector<Play>& plays() const { return _playsMade; }
    // Plays not stopped yet.
    int livePlays() const;
    // Sheets made and not yet released.
    int liveSheets() const;
    // The picture put for cell `index` of sheet `number` (null when there is none).
    QImage cellOf(int number, int index) const;

private:
    friend class FakeSpriteSheet;
    bool _available;
    bool _gone = false;
    bool _refuse = false;
    bool _plays = false;
    std::vector<Sheet> _sheets;
    std::vector<Draw> _draws;
    std::vector<Play> _playsMade;
};

}  // namespace tamvo::os

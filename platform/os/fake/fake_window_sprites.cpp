#include "os/fake/fake_window_sprites.h"

#include <algorithm>

namespace tamvo::os {

class FakeSpriteSheet final : public SpriteSheet {
public:
    FakeSpriteSheet(FakeWindowSprites* owner, int number, QWindow* window)
        : _owner(owner), _number(number), _window(window) {}
    ~FakeSpriteSheet() override {
        stop();
        if (FakeWindowSprites::Sheet* sheet = record()) sheet->released = true;
    }
    void put(int index, const QImage& picture) override {
        FakeWindowSprites::Sheet* sheet = record();
        if (!sheet) return;
        ++sheet->puts;
        if (index < 0 || index >= sheet->count || picture.size() != QSize(sheet->cell, sheet->cell)) {
            _failed = true;
            return;
        }
        sheet->pictures[index] = picture;
    }
    bool ready() override {
        const FakeWindowSprites::Sheet* sheet = record();
        return sheet && !_failed && !_owner->_refuse && static_cast<int>(sheet->pictures.size()) == sheet->count;
    }
    bool draw(int index, const QRect& part, QPoint at) override {
        const FakeWindowSprites::Sheet* sheet = record();
        if (!sheet || _owner->_gone || !_window || !sheet->pictures.contains(index) || part.isEmpty() ||
            !QRect(0, 0, sheet->cell, sheet->cell).contains(part))
            return false;
        stop();
        _owner->_draws.push_back({_number, index, part, at});
        return true;
    }
    bool play(Schedule schedule, const QRect& part, QPoint at) override {
        stop();
        const FakeWindowSprites::Sheet* sheet = record();
        if (!sheet || !_owner->_plays || _owner->_gone || !_window || !schedule || part.isEmpty() ||
            !QRect(0, 0, sheet->cell, sheet->cell).contains(part))
            return false;
        _play = static_cast<int>(_owner->_playsMade.size());
        _owner->_playsMade.push_back({_number, std::move(schedule), part, at, false});
        return true;
    }
    void stop() override {
        if (_play < 0) return;
        if (_owner) _owner->_playsMade[static_cast<size_t>(_play)].stopped = true;
        _play = -1;
    }
    QWindow* window() const override { return _window; }

private:
    FakeWindowSprites::Sheet* record() {
        if (!_owner) return nullptr;
        auto& sheets = _owner->_sheets;
        const auto found = std::find_if(sheets.begin(), sheets.end(), [this](const auto& s) { return s.number == _number; });
        return found == sheets.end() ? nullptr : &*found;
    }

    QPointer<FakeWindowSprites> _owner;
    int _number;
    QPointer<QWindow> _window;
    bool _failed = false;
    int _play = -1;  // this sheet's play in the owner's record, while it plays
};

FakeWindowSprites::FakeWindowSprites(bool available) : _available(available) { setWindowSprites(this); }

FakeWindowSprites::~FakeWindowSprites() {
    if (&windowSprites() == this) setWindowSprites(nullptr);
}

bool FakeWindowSprites::keepsSheetsFor(const QWindow* window) const { return _available && window; }

std::unique_ptr<SpriteSheet> FakeWindowSprites::create(QWindow* window, int cell, int count) {
    if (!_available || !window || cell < 1 || count < 1) return nullptr;
    const int number = static_cast<int>(_sheets.size()) + 1;
    _sheets.push_back({number, window, cell, count, {}, 0, false});
    return std::make_unique<FakeSpriteSheet>(this, number, window);
}

int FakeWindowSprites::liveSheets() const {
    return static_cast<int>(std::count_if(_sheets.begin(), _sheets.end(), [](const Sheet& s) { return !s.released; }));
}

int FakeWindowSprites::livePlays() const {
    return static_cast<int>(std::count_if(_playsMade.begin(), _playsMade.end(), [](const Play& p) { return !p.stopped; }));
}

QImage FakeWindowSprites::cellOf(int number, int index) const {
    for (const Sheet& sheet : _sheets) {
        if (sheet.number != number) continue;
        const auto found = sheet.pictures.find(index);
        return found == sheet.pictures.end() ? QImage() : found->second;
    }
    return {};
}

}  // namespace tamvo::os

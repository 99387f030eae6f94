#include "preset_picker_panel.h"

#include "preset_picker_widget.h"

#include "os/event_tap.h"
#include "os/screens.h"

namespace tamvo {

namespace {

constexpr quint16 kPickerEsc = os::KeyCodes::escape;
constexpr quint16 kPickerDown = os::KeyCodes::downArrow;
constexpr quint16 kPickerUp = os::KeyCodes::upArrow;
constexpr quint16 kPickerReturn = os::KeyCodes::returnKey;
constexpr quint16 kPickerSpace = os::KeyCodes::space;

// Above the bottom of the usable screen area.
constexpr double kPickerBottomMargin = 50;

}  // namespace

PresetPickerView::~PresetPickerView() = default;

std::optional<int> pickerSlotDigit(const QString& characters) {
    QStringView text(characters);
    bool negative = false;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) {
        negative = text.front() == QLatin1Char('-');
        text = text.mid(1);
    }
    if (text.isEmpty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    if (negative) value = -value;
    if (value < 1 || value > 5) return std::nullopt;
    return value;
}

PresetPickerPanel::PresetPickerPanel(os::EventTap& eventTap, os::Screens& screens, ViewFactory makeView)
    : _events(eventTap), _screens(screens), _makeView(std::move(makeView)),
      _self(std::make_shared<PresetPickerPanel*>(this)) {
    if (!_makeView) _makeView = [] { return std::make_unique<PresetPickerWidget>(); };
}

PresetPickerPanel::~PresetPickerPanel() {
    _monitors.clear();
    _panel.reset();
}

void PresetPickerPanel::show(std::vector<CapturePreset> presets, const QString& activeId,
                             std::function<void(const CapturePreset&)> onConfirm, std::function<void()> onCancel,
                             bool installKeys, double lift) {
    hide();
    _presets = std::move(presets);
    _onConfirm = std::move(onConfirm);
    _index = 0;
    for (std::size_t i = 0; i < _presets.size(); ++i) {
        if (_presets[i].id == activeId) {
            _index = static_cast<int>(i);
            break;
        }
    }

    const QList<os::Screen> screens = _screens.screens();
    QRectF screenFrame(0, 0, 800, 600);
    if (const std::optional<os::Screen> main = _screens.mainScreen()) screenFrame = main->visibleFrame;
    else if (!screens.isEmpty()) screenFrame = screens.first().visibleFrame;
    _frame = QRectF(screenFrame.center().x() - panelWidth / 2, screenFrame.y() + kPickerBottomMargin + lift, panelWidth,
                    panelHeight);
    // Screen coordinates flip about the first screen's bottom edge; with no screen, about the
    // stand-in frame's.
    const double flipHeight =
        screens.isEmpty() ? screenFrame.y() + screenFrame.height() : screens.first().frame.y() + screens.first().frame.height();

    _panel = _makeView();
    for (int i = 0; i < 3; ++i) _labels << QString();
    refresh();
    _panel->present(os::flippedRect(_frame, flipHeight));

    if (!installKeys) return;
    const std::weak_ptr<PresetPickerPanel*> weak = _self;
    auto keyHandler = [weak, captured = _presets, confirm = _onConfirm, cancel = std::move(onCancel)](const os::InputEvent& event) {
        if (const auto self = weak.lock()) (*self)->handleKey(event, captured, confirm, cancel);
    };
    const os::EventMask keyDowns = os::eventMaskOf(os::InputEventType::keyDown);
    if (auto global = _events.addGlobalMonitor(keyDowns, keyHandler)) _monitors.push_back(std::move(global));
    if (auto local = _events.addLocalMonitor(keyDowns, [keyHandler](const os::InputEvent& event) {
            keyHandler(event);
            return true;
        }))
        _monitors.push_back(std::move(local));
}

void PresetPickerPanel::hide() {
    _monitors.clear();
    _panel.reset();
    _labels.clear();
}

void PresetPickerPanel::refresh() {
    if (!_panel) return;
    std::array<QString, 3> rows;
    const int count = static_cast<int>(_presets.size());
    if (count > 0) {
        for (int i = 0; i < 3; ++i) {
            const int at = ((_index + i - 1) % count + count) % count;
            rows[static_cast<std::size_t>(i)] = _presets[static_cast<std::size_t>(at)].shortLabel.toUpper();
        }
    }
    _labels = QStringList(rows.begin(), rows.end());
    _panel->setRows(rows);
}

void PresetPickerPanel::handleKey(const os::InputEvent& event, const std::vector<CapturePreset>& presets,
                                  const std::function<void(const CapturePreset&)>& onConfirm,
                                  const std::function<void()>& onCancel) {
    if (!_panel) return;
    const int count = static_cast<int>(_presets.size());
    switch (event.keyCode) {
    case kPickerEsc: {
        // Copies: hiding removes the monitor whose closure holds the originals.
        const std::function<void()> cancel = onCancel;
        hide();
        if (cancel) cancel();
        return;
    }
    case kPickerDown:
        if (count > 0) {
            _index = (_index + 1 + count) % count;
            refresh();
        }
        return;
    case kPickerUp:
        if (count > 0) {
            _index = (_index - 1 + count) % count;
            refresh();
        }
        return;
    case kPickerReturn:
    case kPickerSpace:
        if (_index >= 0 && _index < count) {
            const CapturePreset chosen = _presets[static_cast<std::size_t>(_index)];
            const auto confirm = onConfirm;
            hide();
            if (confirm) confirm(chosen);
        }
        return;
    default: break;
    }
    const std::optional<int> slot = pickerSlotDigit(event.charactersIgnoringModifiers);
    if (!slot) return;
    for (const CapturePreset& preset : presets) {
        if (preset.slot != *slot) continue;
        const CapturePreset chosen = preset;
        const auto confirm = onConfirm;
        hide();
        if (confirm) confirm(chosen);
        return;
    }
}

}  // namespace tamvo

#pragma once

#include "capture_preset.h"

#include "os/event_tap.h"

#include <QRectF>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

namespace tamvo {

namespace os {
class Screens;
}

// The window of the preset picker: three rows of text, top to bottom.
class PresetPickerView {
public:
    virtual ~PresetPickerView();
    virtual void setRows(const std::array<QString, 3>& rows) = 0;
    // Shows the window at `frame` (top-left coordinates, Qt's) without activating it.
    virtual void present(const QRectF& frame) = 0;
};

// A floating three-row list of presets near the bottom of the main screen that never takes the
// keyboard focus from the application in front. Up and down move through the list (the middle
// row is the highlighted preset), Return or Space confirm, a digit 1 to 5 picks the preset of that
// slot, Esc cancels. Its key monitors only observe, so the front application receives the keys
// too. Main thread only.
class PresetPickerPanel {
public:
    using ViewFactory = std::function<std::unique_ptr<PresetPickerView>()>;
    static constexpr double panelWidth = 148;
    static constexpr double panelHeight = 118;

    // `makeView` defaults to the frameless Qt window.
    PresetPickerPanel(os::EventTap& eventTap, os::Screens& screens, ViewFactory makeView = {});
    ~PresetPickerPanel();
    PresetPickerPanel(const PresetPickerPanel&) = delete;
    PresetPickerPanel& operator=(const PresetPickerPanel&) = delete;

    // Replaces any picker shown. `lift` raises the panel above its place 50 points over the bottom
    // of the main screen's usable area; `installKeys` installs the key monitors.
    void show(std::vector<CapturePreset> presets, const QString& activeId,
              std::function<void(const CapturePreset&)> onConfirm, std::function<void()> onCancel, bool installKeys,
              double lift);
    // Removes the key monitors and the window; keeps the presets, the index and the confirm handler.
    void hide();

    bool isShown() const { return static_cast<bool>(_panel); }
    const std::vector<CapturePreset>& presets() const { return _presets; }
    int index() const { return _index; }
    // The rows as shown, top to bottom; empty while hidden.
    const QStringList& labels() const { return _labels; }
    // The window's frame in screen coordinates (origin bottom left, y up) of the last show.
    QRectF frame() const { return _frame; }
    int monitorCount() const { return static_cast<int>(_monitors.size()); }

    // The key handler of a shown picker, as its monitors run it for `presets`, `onConfirm` and
    // `onCancel` of the show that installed them.
    void handleKey(const os::InputEvent& event, const std::vector<CapturePreset>& presets,
                   const std::function<void(const CapturePreset&)>& onConfirm, const std::function<void()>& onCancel);

private:
    void refresh();

    os::EventTap& _events;
    os::Screens& _screens;
    ViewFactory _makeView;
    std::unique_ptr<PresetPickerView> _panel;
    QStringList _labels;
    std::vector<CapturePreset> _presets;
    int _index = 0;
    std::function<void(const CapturePreset&)> _onConfirm;
    std::vector<std::unique_ptr<os::EventMonitor>> _monitors;
    QRectF _frame;
    // Held weakly by the monitors, so a monitor that outlives the picker does nothing.
    std::shared_ptr<PresetPickerPanel*> _self;
};

// The slot a picker key names: the key's characters as a decimal integer (a leading "+" or "-"
// allowed) from 1 to 5; none otherwise.
std::optional<int> pickerSlotDigit(const QString& characters);

}  // namespace tamvo

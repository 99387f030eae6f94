#pragma once

#include "clock/clock.h"

#include <functional>

#include <cstdint>

class QWidget;

namespace uiengine {
class Engine;
}

namespace tamvo {

// True while `widget` exists and is part of what engine view `view` shows (its content or inside
// it); a widget taken out of the view, even before it is deleted, is no longer mounted.
bool isMountedInView(const uiengine::Engine& engine, int64_t view, const QWidget* widget);

// Runs `callback` once, at the end of the first frame of engine view `view` that finds `widget`
// mounted there (a widget made before its view places it waits for the frame after). Nothing runs
// when the widget or the view is gone first.
void afterFirstFrameInView(uiengine::Engine& engine, int64_t view, QWidget* widget, std::function<void()> callback);

// The same, but in the build step at the start of that frame: what `callback` asks for at the end
// of the frame (engine post-frame callbacks) still happens in that same frame.
void onFirstBuildInView(uiengine::Engine& engine, int64_t view, QWidget* widget, std::function<void()> callback);

// Runs `callback` once, on the turn after the window that holds `widget` is first on screen (its
// first expose, which it is drawn in), or when `limit` passes on the process clock before that
// (a window that stays hidden). Nothing runs when the widget is gone first.
void afterWindowOnScreen(QWidget* widget, Millis limit, std::function<void()> callback);

}  // namespace tamvo

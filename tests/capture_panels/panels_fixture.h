#pragma once

#include "main_host_window.h"
#include "capture/panel_hosts.h"
#include "capture/refine_engine.h"
#include "capture/text_selection_manager.h"
#include "channels_product/channel_fakes.h"

#include "clock/virtual_clock.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "os/accessibility_worker.h"
#include "os/fake/fake_accessibility.h"
#include "os/fake/fake_event_tap.h"
#include "os/fake/fake_pasteboard.h"
#include "os/fake/fake_screens.h"
#include "os/fake/fake_user_defaults.h"
#include "os/fake/fake_workspace.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "support/qt_printers.h"

namespace uiengine {
inline void PrintTo(const EncodableValue& value, std::ostream* os) { *os << value.debugString().toStdString(); }
inline void PrintTo(const EncodableMap& map, std::ostream* os) { *os << EncodableValue(map).debugString().toStdString(); }
}  // namespace uiengine

namespace tamvo::test {

// The capture panels host on the fake platform and a virtual clock, installed on one end of a
// messenger pair whose other end plays the UI layer. Each kind has a real panel window holding
// its view (view ids 11, 12, 13); view 1 is the desk's, inside the main host window.
//
// The one screen: frame (0, 0, 1440, 900), visible frame (0, 70, 1440, 805), so the usable area's
// top edge is at 875 (screen coordinates, y up).
class PanelsFixture : public ::testing::Test {
public:
    static constexpr uiengine::ViewId deskViewId = 1;
    static uiengine::ViewId viewIdOf(const QString& kind);

    PanelsFixture();
    ~PanelsFixture() override;

    // Runs queued events, moves the virtual clock on by `by`, runs queued events again.
    void advance(std::chrono::milliseconds by);
    // Advances in 1 ms steps until `done` holds (at most `limit`).
    bool advanceUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

    uiengine::MethodResponse attach(const QString& kind);
    uiengine::MethodResponse call(const QString& method, const QString& kind, uiengine::EncodableMap extra = {},
                                  std::optional<uiengine::EncodableValue> revision = std::nullopt);
    // "action" carrying the kind's current revision unless told otherwise.
    uiengine::MethodResponse action(const QString& kind, const QString& name, uiengine::EncodableMap extra = {},
                                    std::optional<uiengine::EncodableValue> revision = std::nullopt);
    uiengine::MethodResponse present(const QString& kind, uiengine::EncodableValue width, uiengine::EncodableValue height,
                                     std::optional<uiengine::EncodableValue> revision = std::nullopt);

    // The "state" maps sent for `kind`, in order.
    std::vector<uiengine::EncodableMap> states(const QString& kind) const;
    std::vector<uiengine::EncodableList> bands() const;
    QRectF frame(const QString& kind) const;
    QWidget& windowOf(const QString& kind) { return *_windows.at(kind); }
    QWidget& viewOf(const QString& kind) { return *_views.at(viewIdOf(kind)); }

    VirtualClock clock;
    ScopedClock scopedClock{clock};
    os::FakeEventTap eventTap;
    os::FakeScreens screens;
    os::FakeUserDefaults defaults;
    std::pair<std::unique_ptr<uiengine::BinaryMessenger>, std::unique_ptr<uiengine::BinaryMessenger>> pair;
    CapturePanelsHost host{eventTap, screens, defaults};
    std::unique_ptr<FakeMethodEnd> ui;
    std::unique_ptr<MainHostWindow> desk;

private:
    std::map<QString, std::unique_ptr<QWidget>> _windows;
    std::map<uiengine::ViewId, QWidget*> _views;
};

// The rewrite engine over the panels fixture: a selection manager on the fake platform with an
// editor in front (pid 31) whose focused field holds a selection, the product channel answered
// by a fake UI end, and hooks that record notes and desk requests.
class RefineFixture : public PanelsFixture {
public:
    RefineFixture();
    ~RefineFixture() override;

    // The editor's field now holds `value` with `selected` selected.
    void select(const QString& value, os::AxRange selected);
    // Starts a run as the coordinator does: a task nobody awaits.
    void start(const QString& action, std::optional<QString> instruction = std::nullopt, bool reuseSource = false);
    // The product answers the oldest held "runRewrite" with `answer`.
    void answerNext(const uiengine::EncodableValue& answer);
    void failNext(const QString& code, const QString& message);
    // The "runRewrite" requests sent so far.
    std::vector<uiengine::EncodableMap> rewriteRequests() const;
    // The latest refine state.
    uiengine::EncodableMap lastRefine() const;
    QString fieldValue();

    os::FakeAccessibility accessibility;
    // The reads run from the event loop, as they would on the worker's threads.
    os::AccessibilityWorker accessibilityWorker{accessibility};
    os::FakePasteboard pasteboard;
    os::FakeWorkspace workspace;
    TextSelectionManager selection{accessibilityWorker, pasteboard, workspace, eventTap, screens};
    std::pair<std::unique_ptr<uiengine::BinaryMessenger>, std::unique_ptr<uiengine::BinaryMessenger>> productPair;
    std::unique_ptr<FakeMethodEnd> product;
    bool gateOpen = true;
    QStringList notes;
    int deskRequests = 0;
    std::unique_ptr<RefineEngine> engine;
    const os::RunningApplication editor{31, QStringLiteral("org.example.editor"), QStringLiteral("Editor")};
    os::AxElement field = 0;

private:
    std::size_t _answered = 0;
};

}  // namespace tamvo::test

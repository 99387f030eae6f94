#pragma once

#include "capture/text_selection_manager.h"

#include "clock/virtual_clock.h"
#include "os/accessibility_worker.h"
#include "os/fake/fake_accessibility.h"
#include "os/fake/fake_event_tap.h"
#include "os/fake/fake_pasteboard.h"
#include "os/fake/fake_screens.h"
#include "os/fake/fake_workspace.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/qt_printers.h"

namespace tamvo::test {

// The fake accessibility tree, plus answers for the parameterised reads it does not know
// ("AXAttributedStringForRange", the text-marker reads) and a log of every call the code under
// test makes.
class ScriptedAccessibility final : public os::Accessibility {
public:
    enum class CallKind { read, parameterized, write, hitTest };
    struct Call {
        CallKind kind = CallKind::read;
        os::AxElement element = 0;
        QString name;
        os::AxValue value;
    };

    bool isTrusted() const override;
    os::AxElement systemWideElement() override;
    os::AxElement applicationElement(qint64 pid) override;
    os::AxResult elementAtPosition(os::AxElement root, QPointF point) override;
    os::AxResult attribute(os::AxElement element, const QString& name) override;
    os::AxResult parameterizedAttribute(os::AxElement element, const QString& name, const os::AxValue& parameter) override;
    std::optional<os::AxError> setAttribute(os::AxElement element, const QString& name, const os::AxValue& value) override;
    std::optional<qint64> processId(os::AxElement element) override;
    QString describe(os::AxElement element) override;

    // `element` answers the parameterised read `name` with `value`, whatever the parameter.
    void answer(os::AxElement element, const QString& name, os::AxValue value);
    // Calls of `kind` on `element` for `name` (any element when 0).
    int count(CallKind kind, os::AxElement element, const QString& name) const;
    // Whether any call reached `element`.
    bool touched(os::AxElement element) const;

    os::FakeAccessibility tree;
    std::vector<Call> calls;

private:
    std::map<std::pair<os::AxElement, QString>, os::AxValue> _answers;
};

// Collects the lines of the system log written while it lives.
class CapturedLog {
public:
    CapturedLog();
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    QStringList lines() const { return _lines; }
    QStringList containing(const QString& needle) const;
    void clear() { _lines.clear(); }

private:
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& message);
    static CapturedLog* s_current;
    QStringList _lines;
    QtMessageHandler _previous = nullptr;
};

// How a task started on the virtual clock ended.
template <typename T>
struct Pending {
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;
    std::chrono::nanoseconds finishedAt{0};

    // The error when it is an E.
    template <typename E>
    std::optional<E> errorAs() const {
        if (!error) return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

// The selection manager over the fake platform, on a virtual clock. The scripted editor (pid 31)
// copies its focused field's selection on Command-C and pastes the clipboard into it on
// Command-V, at once or after a delay, unless told to ignore the key.
class SelectionFixture : public ::testing::Test {
public:
    SelectionFixture();
    ~SelectionFixture() override;

    template <typename T>
    std::shared_ptr<Pending<T>> launch(QCoro::Task<T> task) {
        auto pending = std::make_shared<Pending<T>>();
        watch(std::move(task), pending, &clock);
        return pending;
    }
    // Moves the clock on in 1 ms steps, running queued events after each, until `pending` ends
    // (at most 20 s).
    template <typename T>
    void finish(const std::shared_ptr<Pending<T>>& pending) {
        for (int step = 0; step < 20000 && !pending->done; ++step) advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(pending->done);
    }
    // Lets what is under way settle (the accessibility work answers through a few turns of the
    // loop, at the same moment), then moves the clock on by `by` and lets that settle too.
    void advance(std::chrono::milliseconds by);
    void settle();
    // Milliseconds of virtual time since the fixture began.
    qint64 nowMs() const;
    static qint64 msOf(std::chrono::nanoseconds t, std::chrono::nanoseconds origin);

    // The editor comes to front with one focused text field holding `value` and `selected`.
    os::AxElement openEditor(const QString& value, os::AxRange selected);
    // Another application with its own focused field, kept behind.
    os::AxElement addApplicationWithField(const os::RunningApplication& app, const QString& value, os::AxRange selected);
    // The clipboard as the user left it: two items, several types each.
    QList<os::PasteboardItem> userClipboard() const;
    QString fieldValue(os::AxElement element);

    // What the front application does with Command-C / Command-V: -1 ignores the key, 0 reacts at
    // once, more reacts that many milliseconds later.
    int copyDelayMs = 0;
    int pasteDelayMs = 0;
    // When each posted key arrived, in milliseconds of virtual time.
    std::vector<qint64> postedAtMs;

    VirtualClock clock;
    ScopedClock scopedClock{clock};
    std::chrono::nanoseconds origin;
    ScriptedAccessibility accessibility;
    // The reads run from the event loop, as they would on the worker's threads.
    os::AccessibilityWorker accessibilityWorker{accessibility};
    os::FakePasteboard pasteboard;
    os::FakeWorkspace workspace;
    os::FakeEventTap eventTap;
    os::FakeScreens screens;
    CapturedLog log;
    const os::RunningApplication editor{31, QStringLiteral("org.example.editor"), QStringLiteral("Editor")};
    os::AxElement editorApp = 0;
    os::AxElement field = 0;
    TextSelectionManager manager{accessibilityWorker, pasteboard, workspace, eventTap, screens};

private:
    template <typename T>
    static QCoro::Task<void> watch(QCoro::Task<T> task, std::shared_ptr<Pending<T>> out, VirtualClock* clock) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                out->value = true;
            } else {
                out->value = co_await std::move(task);
            }
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
        out->finishedAt = clock->monotonic();
    }
    void react(const os::FakeEventTap::PostedKeyStroke& key);
    void copyFromFront();
    void pasteIntoFront();

    std::vector<std::unique_ptr<Timer>> _reactions;
};

}  // namespace tamvo::test

// A keystroke in the note screen, not only in its editor: the header, chips and panels around the
// editor take part, as they do in the desk. Reports the median time of a key handled to the end.
// Then opening and leaving a note of 5,000 blocks (half a megabyte, 74,000 words) on that screen:
// the longest time the event loop was held by one event, which is how long the window, its input
// and its screen reader answers wait. The target is 100 ms at most.
#include "api/tamvo_client.h"
#include "clock/virtual_clock.h"
#include "platform/labels.h"
#include "screens/notes/note_editor_view.h"
#include "widgets/note_editor/block_row.h"
#include "widgets/note_editor/inline_block_editor.h"
#include "widgets/note_editor/rich_block_field.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QTextCursor>
#include <QKeyEvent>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// The longest single event dispatch from the event loop while `watching` is set: nested dispatches
// count with the one that runs them.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool watching = false;
    double longestMs = 0;
    int depth = 0;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!watching || depth > 0) {
            ++depth;
            const bool handled = QApplication::notify(receiver, event);
            --depth;
            return handled;
        }
        const auto start = std::chrono::steady_clock::now();
        ++depth;
        const bool handled = QApplication::notify(receiver, event);
        --depth;
        longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        return handled;
    }
};

TimedApplication* timedApp() { return static_cast<TimedApplication*>(QCoreApplication::instance()); }

// About 100 characters and 15 words a block, of every kind a long note holds.
QString makeLargeBody(int blocks) {
    QStringList parts;
    for (int i = 0; i < blocks; ++i) {
        switch (i % 6) {
        case 0: parts.append(QStringLiteral("Paragraph %1 of the long note, with **bold words** and a [link](https://example.org/%1) to read at some later time today.").arg(i)); break;
        case 1: parts.append(QStringLiteral("- A bullet item %1 that carries some *italic text* and a few more words to make it longer still").arg(i)); break;
        case 2: parts.append(QStringLiteral("## Heading %1 over a section of the long note kept here").arg(i)); break;
        case 3: parts.append(QStringLiteral("1. A numbered item %1 with `inline code` and words that follow it here and then some more").arg(i)); break;
        case 4: parts.append(QStringLiteral("> A quotation %1 that someone said once, kept here for later reading on a quiet evening").arg(i)); break;
        default: parts.append(QStringLiteral("- [ ] A task %1 still to do before the end of the week, with notes and reminders attached").arg(i)); break;
        }
    }
    return parts.join(QStringLiteral("\n\n"));
}

// Runs the loop until `done` holds, at most `limit` of real time.
template <typename Done>
bool runUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

QString makeBody(int blocks) {
    QStringList parts;
    for (int i = 0; i < blocks; ++i)
        parts.append(i % 3 == 0 ? QStringLiteral("Paragraph %1 with **bold** and a [link](https://example.org)").arg(i)
                     : i % 3 == 1 ? QStringLiteral("- item %1").arg(i)
                                  : QStringLiteral("## Heading %1").arg(i));
    return parts.join(QStringLiteral("\n\n"));
}

// The inputs of the note screen for one note of this body, listed alone (or after `others`). The edit
// still waiting when a screen closes goes to an address where nothing listens.
tamvo::NoteEditorInputs noteInputs(const QString& id, const QString& title, const QString& body,
                                   std::vector<tamvo::WorkspaceNote> others = {}) {
    tamvo::NoteEditorInputs inputs;
    inputs.note.id = id;
    inputs.note.title = title;
    inputs.note.body = body;
    inputs.note.version = 1;
    inputs.notes = std::move(others);
    inputs.notes.push_back(inputs.note);
    inputs.client = std::make_shared<tamvo::TamvoClient>(
        QStringLiteral("http://127.0.0.1:9/api/v1"),
        []() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(QStringLiteral("none")); });
    return inputs;
}

// The lines of a large paste.
QStringList pastedLines(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i) lines << QStringLiteral("Pasted line %1 of ten thousand").arg(i, 5, 10, QLatin1Char('0'));
    return lines;
}

// A key typed into `field` and handled to the end: how long it took, in milliseconds.
double timedKey(QWidget* field, Qt::Key key, const QString& text) {
    const auto start = std::chrono::steady_clock::now();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
    QApplication::processEvents();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_TypeIntoNoteScreen(benchmark::State& state) {
    // The autosave waits on this clock, which never moves: no request leaves.
    tamvo::VirtualClock clock;
    tamvo::ScopedClock scoped(clock);
    std::vector<tamvo::WorkspaceNote> others;
    for (int i = 0; i < 200; ++i) {
        tamvo::WorkspaceNote other;
        other.id = QStringLiteral("o%1").arg(i);
        other.title = QStringLiteral("Other %1").arg(i);
        other.parentId = i % 10 == 0 ? std::optional<QString>(QStringLiteral("n1")) : std::nullopt;
        others.push_back(other);
    }
    tamvo::NoteEditorView view(noteInputs(QStringLiteral("n1"), QStringLiteral("Long note"), makeBody(int(state.range(0))), others));
    view.resize(1200, 900);
    view.show();
    QApplication::processEvents();
    auto* editor = view.editor();
    // A long body opens over a few turns of the loop.
    if (!runUntil([&] { return editor->isOpen(); })) state.SkipWithError("the note did not open");
    const auto& blocks = editor->controller().blocks().blocks();
    QWidget* field = editor->showBlock(blocks[blocks.size() / 2 - (blocks.size() / 2) % 3].id)->field();
    field->setFocus();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    std::vector<double> times;
    bool letter = true;
    for (auto _ : state) {
        times.push_back(letter ? timedKey(field, Qt::Key_A, QStringLiteral("a")) : timedKey(field, Qt::Key_Backspace, QString()));
        letter = !letter;
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times.empty() ? 0.0 : times[times.size() / 2];
    state.counters["blocks"] = double(state.range(0));
}
BENCHMARK(BM_TypeIntoNoteScreen)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The desk builds the note screen from an event (a click, a fetched note) and tears it down from
// another (leaving): both are posted here and timed as the loop runs them, with the drawing and the
// deferred work they bring, until the first block is on screen or the screen is gone.
void BM_OpenAndLeaveLargeNoteScreen(benchmark::State& state) {
    const tamvo::NoteEditorInputs inputs = noteInputs(QStringLiteral("large"), QStringLiteral("Large note"), makeLargeBody(int(state.range(0))));
    TimedApplication* app = timedApp();
    double openWorst = 0;
    double leaveWorst = 0;
    double openTotal = 0;
    for (auto _ : state) {
        QPointer<tamvo::NoteEditorView> view;
        app->longestMs = 0;
        app->watching = true;
        const auto start = std::chrono::steady_clock::now();
        QMetaObject::invokeMethod(app, [&] {
            view = new tamvo::NoteEditorView(inputs);
            view->resize(1200, 900);
            view->show();
        }, Qt::QueuedConnection);
        const bool shown = runUntil([&] {
            if (!view) return false;
            const auto& blocks = view->editor()->controller().blocks().blocks();
            const auto* row = view->editor()->row(blocks.front().id);
            return row && row->isVisible() && row->height() > 1;
        });
        // Deferred work the opening started (a word count, a first layout) runs too.
        const auto settleUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
        runUntil([&] { return std::chrono::steady_clock::now() > settleUntil; });
        openTotal += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        openWorst = std::max(openWorst, app->longestMs);
        if (!shown) state.SkipWithError("the note screen did not show its first block");
        app->longestMs = 0;
        QMetaObject::invokeMethod(app, [&] { view->deleteLater(); }, Qt::QueuedConnection);
        runUntil([&] { return view.isNull(); });
        QApplication::processEvents();
        leaveWorst = std::max(leaveWorst, app->longestMs);
        app->watching = false;
    }
    state.counters["longest_open_ms"] = openWorst;
    state.counters["longest_leave_ms"] = leaveWorst;
    state.counters["blocks"] = double(state.range(0));
    state.counters["chars"] = double(inputs.note.body.size());
    state.counters["words"] = double(tamvo::calculateWordCount(inputs.note.body));
}
BENCHMARK(BM_OpenAndLeaveLargeNoteScreen)->Arg(5000)->Iterations(3)->Unit(benchmark::kMillisecond);

// 10,000 lines pasted into a note on the screen (Ctrl+V as the field takes it), then keys typed after
// them: the longest time one event held the loop during the paste and its deferred work, and the
// median and longest time of a key handled to the end afterwards.
void BM_PasteLinesThenType(benchmark::State& state) {
    tamvo::VirtualClock clock;
    tamvo::ScopedClock scoped(clock);
    const tamvo::NoteEditorInputs inputs = noteInputs(QStringLiteral("paste"), QStringLiteral("Paste target"), QStringLiteral("Start"));
    const QStringList lines = pastedLines(int(state.range(0)));
    const QString pasted = lines.join(u'\n');
    TimedApplication* app = timedApp();
    double pasteWorst = 0;
    double pasteTotal = 0;
    std::vector<double> keys;
    for (auto _ : state) {
        auto view = std::make_unique<tamvo::NoteEditorView>(inputs);
        view->resize(1200, 900);
        view->show();
        auto* editor = view->editor();
        runUntil([&] { return editor->isOpen() && editor->row(editor->controller().blocks().blocks().front().id); });
        auto* field = editor->row(editor->controller().blocks().blocks().front().id)->field();
        field->setFocus();
        field->moveCursor(QTextCursor::End);
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        QApplication::clipboard()->setText(pasted);
        app->longestMs = 0;
        app->watching = true;
        QMetaObject::invokeMethod(app, [&] {
            QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QString());
            QApplication::sendEvent(field, &paste);
        }, Qt::QueuedConnection);
        // The paste is in once the field holds all of it, and the work it left behind is done.
        const auto start = std::chrono::steady_clock::now();
        runUntil([&] { return !field->filling() && field->toPlainText().endsWith(lines.back()); });
        pasteTotal = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const auto settleUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
        runUntil([&] { return std::chrono::steady_clock::now() > settleUntil; });
        app->watching = false;
        pasteWorst = std::max(pasteWorst, app->longestMs);
        if (!editor->controller().lastMarkdown().contains(lines.back())) state.SkipWithError("the paste did not arrive");
        auto* now = editor->row(editor->controller().blocks().blocks().front().id)->field();
        for (int i = 0; i < 30; ++i) keys.push_back(timedKey(now, Qt::Key_A, QStringLiteral("a")));
    }
    std::sort(keys.begin(), keys.end());
    state.counters["longest_paste_ms"] = pasteWorst;
    state.counters["paste_in_ms"] = pasteTotal;
    state.counters["key_median_ms"] = keys.empty() ? 0.0 : keys[keys.size() / 2];
    state.counters["key_longest_ms"] = keys.empty() ? 0.0 : keys.back();
    state.counters["lines"] = double(state.range(0));
}
BENCHMARK(BM_PasteLinesThenType)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Keys typed at the end of a block of 10,000 lines (what a large paste leaves), in a note opened with
// it: the median and longest time of a key handled to the end.
void BM_TypeInLongBlock(benchmark::State& state) {
    tamvo::VirtualClock clock;
    tamvo::ScopedClock scoped(clock);
    tamvo::NoteEditorView view(noteInputs(QStringLiteral("long-block"), QStringLiteral("Long block"),
                                          QStringLiteral("Start\n") + pastedLines(int(state.range(0))).join(u'\n')));
    view.resize(1200, 900);
    view.show();
    auto* editor = view.editor();
    runUntil([&] { return editor->isOpen() && editor->row(editor->controller().blocks().blocks().front().id); });
    auto* field = editor->row(editor->controller().blocks().blocks().front().id)->field();
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    std::vector<double> keys;
    for (auto _ : state) keys.push_back(timedKey(field, Qt::Key_A, QStringLiteral("a")));
    std::sort(keys.begin(), keys.end());
    state.counters["key_median_ms"] = keys.empty() ? 0.0 : keys[keys.size() / 2];
    state.counters["key_longest_ms"] = keys.empty() ? 0.0 : keys.back();
}
BENCHMARK(BM_TypeInLongBlock)->Arg(10000)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Edits the screens could not send (nothing listens where they go) are kept on disk: in a folder
    // of the run's own, never the user's, so no run opens a note with an earlier run's text.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    TimedApplication app(argc, argv);
    // The screens of one benchmark close before the next opens its own: the run goes on.
    app.setQuitOnLastWindowClosed(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Renders each capture panel state once, as the app shows it, into a PNG: a real Qt application on
// whatever platform it is started on (the screenshot test runs it on xcb under a private Xvfb). It
// plays the host's part on the channel: pushes the state, sizes the window from "present" and
// shows it. For each shot it prints "shot <name> <width> <height>" (the panel's size) and
// "point <name> <what> <x> <y>" lines naming the centre of a few parts in image coordinates.
//
// Usage: capture_screens_probe <output folder> [<orb atlas>]

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "panels/capture_chrome.h"
#include "panels/panel_kit.h"
#include "windows/capture_panel_window.h"
#include "windows/panel_windows.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>

#include <cstdio>
#include <map>
#include <optional>

namespace {

using tamvo::CapturePanelWindow;
using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

// Margin of desk-coloured backdrop around each panel in the image.
constexpr int kMargin = 24;
const QColor kBackdrop = QColor::fromRgb(0xE4E1DA);

struct Shot {
    QString name;
    QString kind;
    EncodableMap state;
    std::vector<double> bands;
    QString instruction;  // refine only: opens the instruction with this text
};

void pump(uiengine::Engine& engine, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        engine.runFrame();
    }
}

EncodableList refineModes() {
    EncodableList modes;
    const std::vector<std::pair<const char*, const char*>> table{
        {"refine", "Refine"}, {"email", "Email"}, {"reply", "Reply"}, {"bullets", "Bullet points"}, {"formal", "Formal"},
        {"casual", "Casual"}, {"shorten", "Shorten"}, {"expand", "Expand"}, {"summarize", "Summarize"}};
    for (const auto& [id, label] : table) modes.emplace_back(EncodableMap{{"id", id}, {"label", label}, {"shortLabel", id}});
    return modes;
}

EncodableMap state(const QString& kind, int64_t revision, const EncodableMap& extra) {
    EncodableMap map{{"kind", kind}, {"revision", revision}, {"visible", true}};
    for (const auto& [key, value] : extra) map.set(key, value);
    return map;
}

// `local` is a point in `widget`; its centre by default.
void point(const QString& shot, const char* what, const QWidget* widget, const QWidget* root,
           std::optional<QPoint> local = std::nullopt) {
    if (!widget || !widget->isVisible()) return;
    const QPoint at = widget->mapTo(root, local.value_or(widget->rect().center()));
    std::printf("point %s %s %d %d\n", qPrintable(shot), what, at.x() + kMargin, at.y() + kMargin);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: capture_screens_probe <output folder> [<orb atlas>]\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    if (argc > 2) tamvo::AssistantOrb::resetAtlasForTesting(QString::fromLocal8Bit(argv[2]));

    uiengine::Engine engine(QStringLiteral("tamvo.desk"));
    engine.setMainView(engine.createView());
    tamvo::bindPanelEngine(&engine);
    tamvo::bindCaptureWindows(engine.uiMessenger());

    std::map<QString, QSizeF> presented;
    uiengine::MethodChannel host(engine.nativeMessenger(), tamvo::kCapturePanelsChannel);
    host.setMethodCallHandler([&presented](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        const EncodableMap& args = call.arguments.toMap();
        if (call.method == QLatin1String("present"))
            presented[args.getString(QStringLiteral("kind"))] =
                QSizeF(args.getNumber(QStringLiteral("width")), args.getNumber(QStringLiteral("height")));
        result.success();
    });

    const QString longRewrite = QStringLiteral(
        "Thanks for sending the draft over so quickly. I read it twice and the structure works: the opening sets "
        "the problem clearly and the numbers in the second part carry the argument. Two small things before we "
        "share it: the timeline in the last paragraph still says March, and the summary could lead with the "
        "decision we need from the team.");
    const std::vector<Shot> shots{
        {"dictate-listening", "dictate", state("dictate", 1, {{"phase", "recording"}, {"label", "clean"}, {"selectionCount", 2}}),
         {0.25, 0.7, 0.95, 0.55, 0.3}},
        {"dictate-hold", "dictate", state("dictate", 2, {{"phase", "recording"}, {"hold", true}, {"latch", true}}),
         {0.1, 0.4, 0.6, 0.3, 0.1}},
        {"dictate-loading", "dictate", state("dictate", 3, {{"phase", "loading"}}), {}},
        {"dictate-success", "dictate", state("dictate", 4, {{"phase", "success"}}), {}},
        {"dictate-error", "dictate",
         state("dictate", 5, {{"phase", "error"}, {"message", "Microphone unavailable — check the input device"}, {"retry", true}}),
         {}},
        {"dictate-held", "dictate",
         state("dictate", 6,
               {{"phase", "held"},
                {"message", "Nothing here takes text. Click into a text field, then press Paste here — or Copy it."},
                {"text", "please write a short note to the team about the plan for next week"},
                {"copy", true},
                {"pasteHere", true}}),
         {}},
        {"refine-idle", "refine", state("refine", 1, {{"modes", refineModes()}}), {}},
        {"refine-writing", "refine",
         state("refine", 2, {{"session", 4}, {"working", true}, {"mode", "Email"}, {"action", "email"}, {"modes", refineModes()}}),
         {}},
        {"refine-ready", "refine",
         state("refine", 3, {{"session", 4}, {"text", longRewrite}, {"mode", "Email"}, {"action", "email"}, {"modes", refineModes()}}),
         {}, QStringLiteral("Shorter, and end with a question")},
        {"refine-failed", "refine",
         state("refine", 4, {{"session", 5}, {"error", "The rewrite service did not answer. Try again in a moment."},
                             {"mode", "Refine"}, {"action", "refine"}, {"modes", refineModes()}}),
         {}},
        {"refine-arabic", "refine",
         state("refine", 5, {{"session", 6}, {"text", QStringLiteral("شكرًا على إرسال المسودة بهذه السرعة. قرأتها مرتين والبنية تعمل جيدًا.")},
                             {"mode", "Reply"}, {"action", "reply"}, {"modes", refineModes()}}),
         {}},
        {"meeting-recording", "meeting",
         state("meeting", 1, {{"status", "recording"}, {"seconds", 754}, {"statusText", "Recording mic and call audio"},
                              {"micLevel", 0.62}, {"systemLevel", 0.35}, {"systemAudio", true}, {"meetingType", "client_call"},
                              {"summaryLanguage", "en"}}),
         {}},
        {"meeting-paused", "meeting", state("meeting", 2, {{"paused", true}, {"seconds", 3725}, {"micLevel", 0.0}}), {}},
        {"meeting-processing", "meeting",
         state("meeting", 3, {{"status", "processing"}, {"seconds", 6000}, {"statusText", "Writing the summary…"}}), {}},
    };

    int failures = 0;
    for (const Shot& shot : shots) {
        const uiengine::ViewId view = engine.createView();
        auto* window = new CapturePanelWindow(engine, view, shot.kind);
        engine.setViewContent(view, window);
        QWidget* root = engine.viewWidget(view);
        root->setAttribute(Qt::WA_TranslucentBackground);
        root->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        root->resize(shot.kind == QLatin1String("refine") ? QSize(520, 360) : QSize(600, 360));
        pump(engine, 50);
        presented.erase(shot.kind);
        host.invokeMethod(QStringLiteral("state"), shot.state, nullptr);
        if (!shot.bands.empty())
            host.invokeMethod(QStringLiteral("bands"), EncodableValue(uiengine::Float64List(shot.bands)), nullptr);
        // Until the panel has reported its size (slow machines and sanitizer builds take longer).
        QElapsedTimer waited;
        waited.start();
        while (!presented.count(shot.kind) && waited.elapsed() < 10000) pump(engine, 20);
        pump(engine, 100);
        if (!shot.instruction.isEmpty() && window->chrome() && window->chrome()->refine()) {
            window->chrome()->refine()->toggleInstruction();
            window->chrome()->refine()->instructionField()->setPlainText(shot.instruction);
        }
        // What the host does with the report: the refine window keeps its size, the others take theirs.
        const auto reported = presented.find(shot.kind);
        if (reported == presented.end()) {
            std::fprintf(stderr, "%s: no present\n", qPrintable(shot.name));
            ++failures;
        } else if (shot.kind != QLatin1String("refine")) {
            root->resize(reported->second.toSize());
        }
        root->show();
        // Long enough for the orb atlas to decode and the animations to move off their first frame.
        pump(engine, 700);

        const QImage panel = root->grab().toImage();
        QImage image(panel.size() + QSize(2 * kMargin, 2 * kMargin), QImage::Format_ARGB32_Premultiplied);
        image.fill(kBackdrop);
        {
            QPainter painter(&image);
            painter.drawImage(kMargin, kMargin, panel);
        }
        const QString path = out.filePath(shot.name + QStringLiteral(".png"));
        if (!image.save(path)) {
            std::fprintf(stderr, "%s: cannot write %s\n", qPrintable(shot.name), qPrintable(path));
            ++failures;
        }
        std::printf("shot %s %d %d\n", qPrintable(shot.name), panel.width(), panel.height());
        if (tamvo::CaptureChrome* chrome = window->chrome()) {
            if (tamvo::DictateChrome* pill = chrome->dictate()) {
                point(shot.name, "capsule", pill, root);
                // Beside the label, on the pill's fill.
                if (QWidget* retry = pill->retryButton()) point(shot.name, "retry", retry, root, QPoint(7, retry->height() / 2));
                if (QWidget* paste = pill->pasteHereButton()) point(shot.name, "paste", paste, root, QPoint(7, paste->height() / 2));
                point(shot.name, "label", pill->labelText(), root);
            }
            if (tamvo::RefineChrome* refine = chrome->refine()) {
                point(shot.name, "dot", refine->statusDot(), root);
                point(shot.name, "replace", refine->replaceButton(), root);
                point(shot.name, "progress", refine->progress(), root);
            }
            if (tamvo::MeetingChrome* bar = chrome->meeting()) {
                point(shot.name, "dot", bar->statusDot(), root);
                point(shot.name, "finish", bar->finishButton(), root);
            }
        }
        // The modes menu as it drops down from "All".
        if (shot.name == QLatin1String("refine-ready") && window->chrome() && window->chrome()->refine()) {
            tamvo::CaptureMenuButton* all = window->chrome()->refine()->allMenu();
            all->toggle();
            pump(engine, 200);
            if (all->menu() && all->menu()->isVisible()) {
                const QImage menu = all->menu()->grab().toImage();
                menu.save(out.filePath(QStringLiteral("refine-menu.png")));
                std::printf("menu refine-menu %d %d\n", menu.width(), menu.height());
            }
            all->toggle();
            pump(engine, 50);
        }
        std::fflush(stdout);
        root->hide();
        host.invokeMethod(QStringLiteral("state"),
                          EncodableMap{{"kind", shot.kind}, {"revision", int64_t(100)}, {"visible", false}}, nullptr);
        pump(engine, 30);
        engine.removeView(view);
        pump(engine, 30);
    }
    tamvo::bindPanelEngine(nullptr);
    return failures == 0 ? 0 : 1;
}

// Renders the in-desk assistant bubble in each of its states on a real X display (xcb) into PNGs,
// for the screenshot test. Usage: bubble_screens_probe <output folder>; prints one line per image:
// "saved <name> <card x> <card y> <card width> <card height> <fab x> <fab y>".
#include "api/tamvo_client_exception.h"
#include "clock/clock.h"
#include "screens/desk_shell/assistant_bubble.h"
#include "screens/desk_shell/assistant_fab.h"
#include "screens/desk_shell/shell_style.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextStream>

#include <cstdio>

namespace {

using json = nlohmann::ordered_json;

class DeskBackdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), tamvo::shellstyle::paper()); }
};

void waitMs(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct Scene {
    QString name;
    json answer;                  // what the backend answers
    bool failRequest = false;     // the backend fails instead
    bool failMicrophone = false;  // the recorder does not start
    bool holdAnswer = false;      // the backend never answers (thinking)
    std::function<void(tamvo::AssistantBubble&)> act;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    QTextStream stream(stdout);
    using namespace tamvo;

    const json response = {
        {"sessionId", "s-1"},
        {"confirmation",
         "**Done.** I added *Buy oat milk* to your tasks for tomorrow and linked it to your "
         "**Groceries** note.\n\n- Due tomorrow at 9:00\n- Tagged `errands`"},
        {"undo", {{"runId", "run-1"}, {"turnIndex", 0}}},
        {"ui",
         {{"items", json::array({json{{"kind", "task"}, {"title", "Buy oat milk"}, {"id", "t1"}},
                                 json{{"kind", "note"}, {"title", "Groceries and a rather long title that will not fit on one line"},
                                      {"id", "n1"}}})}}}};

    std::vector<Scene> scenes;
    scenes.push_back({QStringLiteral("bubble-idle"), {}, false, false, false, [](AssistantBubble&) {}});
    scenes.push_back({QStringLiteral("bubble-recording"), {}, false, false, false, [](AssistantBubble& b) {
                          static_cast<QAbstractButton*>(b.micButton())->click();
                      }});
    scenes.push_back({QStringLiteral("bubble-thinking"), {}, false, false, true, [](AssistantBubble& b) {
                          b.composer()->setPlainText(QStringLiteral("Add oat milk to my tasks"));
                          static_cast<QAbstractButton*>(b.sendButton())->click();
                      }});
    scenes.push_back({QStringLiteral("bubble-response"), response, false, false, false, [](AssistantBubble& b) {
                          b.composer()->setPlainText(QStringLiteral("Add oat milk to my tasks"));
                          static_cast<QAbstractButton*>(b.sendButton())->click();
                      }});
    scenes.push_back({QStringLiteral("bubble-error"), {}, true, false, false, [](AssistantBubble& b) {
                          b.composer()->setPlainText(QStringLiteral("What is on today?"));
                          static_cast<QAbstractButton*>(b.sendButton())->click();
                      }});

    for (const Scene& scene : scenes) {
        DeskBackdrop desk;
        desk.resize(560, 720);
        AssistantBubbleServices services;
        services.assistant = [scene](std::optional<QString>, std::optional<QString>,
                                     std::optional<QByteArray>) -> QCoro::Task<json> {
            if (scene.holdAnswer) co_await tamvo::clock().sleepFor(std::chrono::hours(1));
            if (scene.failRequest) throw TamvoClientException(401, QStringLiteral("Not signed in"));
            co_return scene.answer;
        };
        services.undoTurn = [](QString, int64_t) -> QCoro::Task<int64_t> { co_return 1; };
        services.startRecording = [scene]() -> QCoro::Task<bool> { co_return !scene.failMicrophone; };
        services.stopRecording = []() -> QCoro::Task<AudioRecordResult> { co_return AudioRecordResult{}; };
        services.disposeRecorder = [] {};
        services.startNativeAssistant = []() -> QCoro::Task<void> { co_return; };
        auto* bubble = new AssistantBubble(std::move(services), [] {}, &desk);
        desk.show();
        waitMs(150);
        scene.act(*bubble);
        waitMs(450);
        const QImage image = desk.grab().toImage();
        if (!image.save(QDir(out).filePath(scene.name + QStringLiteral(".png")))) return 2;
        const QPoint card = bubble->card()->mapTo(&desk, QPoint(0, 0));
        const QPoint fab = bubble->mascot()->mapTo(&desk, QPoint(0, 0));
        stream << "saved " << scene.name << " " << card.x() << " " << card.y() << " " << bubble->card()->width() << " "
               << bubble->card()->height() << " " << fab.x() << " " << fab.y() << Qt::endl;
    }
    return 0;
}

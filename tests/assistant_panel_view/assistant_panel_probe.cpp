// Renders the assistant panel in each of its states on the real windowing platform (run under a
// private Xvfb by test_xvfb_assistant_screens) and writes one PNG per state into the folder named by
// its first argument; prints "<name> <width> <height>" per state, then "done".

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "panels/assistant_chrome.h"
#include "panels/panel_kit.h"
#include "windows/assistant_panel_bubble.h"
#include "windows/panel_windows.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTextStream>

#include <cstdio>

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

void pump(uiengine::Engine& engine, int rounds = 6) {
    for (int i = 0; i < rounds; ++i) {
        engine.runFrame();
        for (int j = 0; j < 10; ++j) QCoreApplication::processEvents();
    }
}

void push(const QString& method, const EncodableValue& argument) {
    tamvo::handleAssistantPanelCall(uiengine::MethodCall{method, argument});
}

// What lies behind the translucent panel: a soft desktop-like backdrop.
QImage backdrop(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient fill(0, 0, size.width(), size.height());
    fill.setColorAt(0, QColor(0xD9, 0xDE, 0xE6));
    fill.setColorAt(1, QColor(0xB8, 0xC3, 0xD1));
    painter.fillRect(image.rect(), fill);
    return image;
}

EncodableMap base(int64_t revision, const QString& phase) {
    return {{"visible", true}, {"revision", revision}, {"phase", phase}, {"cardWidth", 336}, {"maxHeight", 780},
            {"inputMode", "voice"}, {"replyCount", 0}};
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    QDir().mkpath(out.absolutePath());
    QTextStream print(stdout);

    uiengine::Engine engine(QStringLiteral("tamvo.desk"));
    tamvo::bindAssistantPanel(engine.uiMessenger());
    uiengine::MethodChannel host(engine.nativeMessenger(), tamvo::kAssistantPanelChannel);
    host.setMethodCallHandler([](const uiengine::MethodCall&, uiengine::MethodResult result) { result.success(); });
    const uiengine::ViewId desk = engine.createView();
    engine.setMainView(desk);
    const uiengine::ViewId view = engine.createView();
    auto* bubble = new tamvo::AssistantPanelBubble(engine, view, {});
    engine.setViewContent(view, bubble);
    QWidget* window = engine.viewWidget(view);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->resize(420, 560);
    window->show();
    pump(engine);

    struct Shot {
        QString name;
        EncodableMap state;
        std::function<void()> after;
    };
    EncodableMap typing = base(2, "armed");
    typing.set(QStringLiteral("inputMode"), EncodableValue("typing"));
    typing.set(QStringLiteral("draft"), EncodableValue("Book a table for two at 7 tomorrow"));

    EncodableMap reply = base(3, "reply");
    reply.set(QStringLiteral("reply"), EncodableValue(QStringLiteral(
        "I added **two tasks** and moved your standup.\n\n- Call the bank before noon\n- Send the *Q3 report* to Dana")));
    reply.set(QStringLiteral("replyCount"), EncodableValue(3));
    reply.set(QStringLiteral("replyIndex"), EncodableValue(1));
    reply.set(QStringLiteral("canUndo"), EncodableValue(true));
    reply.set(QStringLiteral("actionsEnabled"), EncodableValue(true));
    reply.set(QStringLiteral("items"), EncodableValue(EncodableList{
        EncodableMap{{"kind", "task"}, {"id", "t1"}, {"title", "Call the bank before noon"}, {"detail", "Today · Personal"}},
        EncodableMap{{"kind", "task"}, {"id", "t2"}, {"title", "Send the Q3 report to Dana"}, {"done", true}},
        EncodableMap{{"kind", "reminder"}, {"id", "r1"}, {"title", "Pay the rent"}, {"detail", "Friday 09:00"},
                     {"verbs", EncodableList{EncodableMap{{"label", "Snooze 1h"}, {"op", "snooze"}},
                                             EncodableMap{{"label", "Delete"}, {"op", "delete"}}}}},
        EncodableMap{{"kind", "event"}, {"id", "e1"}, {"title", "Team standup"}, {"detail", "Tomorrow 09:30 – 09:45"}},
    }));

    EncodableMap arabic = reply;
    arabic.set(QStringLiteral("revision"), EncodableValue(4));
    arabic.set(QStringLiteral("replyCount"), EncodableValue(1));
    arabic.set(QStringLiteral("replyIndex"), EncodableValue(0));
    arabic.set(QStringLiteral("reply"), EncodableValue(QString::fromUtf8("أضفت مهمتين إلى قائمتك.")));

    EncodableMap thinking = base(5, "loading");
    thinking.set(QStringLiteral("headline"), EncodableValue("**Checking** your calendar\nand tasks"));
    EncodableMap listening = base(6, "recording");
    EncodableMap error = base(7, "error");
    error.set(QStringLiteral("error"), EncodableValue("Couldn't reach Tamvo. Check your connection and try again."));

    const std::vector<Shot> shots{
        {QStringLiteral("assistant-dock"), base(1, "idle"), {}},
        {QStringLiteral("assistant-typing"), typing, {}},
        {QStringLiteral("assistant-reply"), reply, {}},
        {QStringLiteral("assistant-reply-arabic"), arabic, {}},
        {QStringLiteral("assistant-thinking"), thinking, {}},
        {QStringLiteral("assistant-listening"), listening, [] { push(QStringLiteral("bands"), EncodableList{0.2, 0.5, 0.9, 0.4, 0.1}); }},
        {QStringLiteral("assistant-error"), error, {}},
    };
    for (const Shot& shot : shots) {
        push(QStringLiteral("state"), shot.state);
        if (shot.after) shot.after();
        pump(engine);
        tamvo::AssistantChrome* chrome = bubble->chrome();
        if (!chrome || !chrome->reportedSize()) {
            print << shot.name << " missing\n";
            continue;
        }
        const QSize size = chrome->reportedSize()->toSize();
        window->resize(size);
        pump(engine);
        QImage image = backdrop(size);
        chrome->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        image.save(out.filePath(shot.name + QStringLiteral(".png")));
        print << shot.name << ' ' << size.width() << ' ' << size.height() << '\n';
        print.flush();
    }
    print << "done\n";
    print.flush();
    return 0;
}

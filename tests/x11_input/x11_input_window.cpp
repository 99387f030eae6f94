// A small window of another application for the X11 input tests. It takes the keyboard focus and
// reports on stdout, one line each: "ready" once focused, "key <Qt key> <modifiers>" for every key
// press, "text <field text>" when its text field changes, "wheel <vertical delta>" for wheel turns.
// "--clipboard TEXT" puts TEXT on the clipboard first, so that a paste has something to paste.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>

#include <cstdio>

namespace {

void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

class Reporter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched)) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Modifier keys are not reported: the lines say which chord arrived.
            const int code = key->key();
            if ((code >= Qt::Key_Shift && code <= Qt::Key_ScrollLock) || code == Qt::Key_Super_L ||
                code == Qt::Key_Super_R || code == Qt::Key_AltGr)
                return false;
            QStringList mods;
            if (key->modifiers() & Qt::ControlModifier) mods << QStringLiteral("ctrl");
            if (key->modifiers() & Qt::ShiftModifier) mods << QStringLiteral("shift");
            if (key->modifiers() & Qt::AltModifier) mods << QStringLiteral("alt");
            if (key->modifiers() & Qt::MetaModifier) mods << QStringLiteral("meta");
            say(QStringLiteral("key %1 %2").arg(key->key()).arg(mods.isEmpty() ? QStringLiteral("-") : mods.join(u'+')));
        } else if (event->type() == QEvent::Wheel) {
            say(QStringLiteral("wheel %1").arg(static_cast<QWheelEvent*>(event)->angleDelta().y()));
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--clipboard")); at >= 0 && at + 1 < args.size())
        QGuiApplication::clipboard()->setText(args.at(at + 1));

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(field);
    window.resize(300, 80);
    window.move(0, 0);
    Reporter reporter;
    app.installEventFilter(&reporter);
    QObject::connect(field, &QLineEdit::textChanged, [](const QString& text) { say(QStringLiteral("text ") + text); });
    window.show();
    field->setFocus();
    // Without a window manager Qt gives a window the X focus itself when asked to activate it.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (window.isActiveWindow() && field->hasFocus()) {
            poll.stop();
            say(QStringLiteral("ready"));
            return;
        }
        window.activateWindow();
    });
    poll.start(50);
    return app.exec();
}

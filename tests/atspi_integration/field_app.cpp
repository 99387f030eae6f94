// The other application of the accessibility integration tests: one small window whose text
// widget holds a selection, driven over its standard input and answering on its standard output.
//
//   tamvo-atspi-field-app lineedit|readonly|pasteonly|textedit|label <text, base64> <selection start> <selection length>
//   tamvo-atspi-field-app clipboard <type>|<data, base64>...
//
// "pasteonly" is a line edit that takes typing and pasting as usual but whose accessible object
// offers the text interface without the editable-text one, as many toolkits' custom editors do:
// its text and selection can be read over AT-SPI, and every write over AT-SPI is refused.
//
// It prints "ready <pid>" once its window is active and the widget has the focus (for
// "clipboard": once it owns the clipboard). Commands, one a line:
//   value      answers "value <base64 of the widget's text>"
//   select <start> <length>   selects that range of a line edit's text and answers "selected"
//   clipboard  answers "clipboard <type>|<base64>..." for what the clipboard holds now
//   quit       ends the program
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

// A line edit's accessible object with the read-only text interface alone.
class ReadableLineEdit final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ReadableLineEdit(QLineEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return edit()->text();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.selectableText = true;
        return state;
    }

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || !edit()->hasSelectedText()) return;
        *startOffset = edit()->selectionStart();
        *endOffset = edit()->selectionEnd();
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0) edit()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex == 0) edit()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override {
        return edit()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(edit()->text().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    QLineEdit* edit() const { return static_cast<QLineEdit*>(widget()); }
};

QAccessibleInterface* readableLineEditFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("QLineEdit") && object && object->isWidgetType())
        return new ReadableLineEdit(static_cast<QLineEdit*>(object));
    return nullptr;
}

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray describeClipboard() {
    // The news that another owner took the clipboard comes over the X connection, the question
    // over standard input, and Qt answers with the last owner's list of types until that news is
    // handled. A round trip to the server lets it in first, most of the time; Qt's reader thread
    // can still hand it over late, so the driver asks again until the answer settles.
    QGuiApplication::sync();
    QByteArray line = "clipboard";
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData()) {
        for (const QString& type : data->formats()) line += ' ' + type.toUtf8() + '|' + data->data(type).toBase64();
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tamvo-atspi-field-app"));
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) return 2;
    const QString mode = args.at(1);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Field"));
    auto* layout = new QVBoxLayout(&window);
    QWidget* field = nullptr;
    std::function<QString()> value = [] { return QString(); };
    std::function<void(int, int)> select = [](int, int) {};

    if (mode == QLatin1String("clipboard")) {
        auto* data = new QMimeData;
        for (int i = 2; i < args.size(); ++i) {
            const qsizetype eq = args.at(i).indexOf(QLatin1Char('|'));
            if (eq <= 0) return 2;
            data->setData(args.at(i).left(eq), QByteArray::fromBase64(args.at(i).mid(eq + 1).toLatin1()));
        }
        QGuiApplication::clipboard()->setMimeData(data);
    } else {
        if (args.size() < 5) return 2;
        const QString text = QString::fromUtf8(QByteArray::fromBase64(args.at(2).toLatin1()));
        const int start = args.at(3).toInt();
        const int length = args.at(4).toInt();
        if (mode == QLatin1String("lineedit") || mode == QLatin1String("readonly") || mode == QLatin1String("pasteonly")) {
            // Factories installed later are asked first, so this one wins over Qt's own.
            if (mode == QLatin1String("pasteonly")) QAccessible::installFactory(readableLineEditFactory);
            auto* edit = new QLineEdit(text);
            edit->setReadOnly(mode == QLatin1String("readonly"));
            edit->setAccessibleName(QStringLiteral("Message"));
            edit->setSelection(start, length);
            value = [edit] { return edit->text(); };
            select = [edit](int from, int count) { edit->setSelection(from, count); };
            field = edit;
        } else if (mode == QLatin1String("textedit")) {
            auto* edit = new QTextEdit;
            edit->setAcceptRichText(false);
            edit->setPlainText(text);
            edit->setAccessibleName(QStringLiteral("Notes"));
            QTextCursor cursor = edit->textCursor();
            cursor.setPosition(start);
            cursor.setPosition(start + length, QTextCursor::KeepAnchor);
            edit->setTextCursor(cursor);
            value = [edit] { return edit->toPlainText(); };
            field = edit;
        } else if (mode == QLatin1String("label")) {
            auto* label = new QLabel(text);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            label->setFocusPolicy(Qt::StrongFocus);
            label->setSelection(start, length);
            value = [label] { return label->text(); };
            field = label;
        } else {
            return 2;
        }
        layout->addWidget(field);
        window.resize(420, 160);
        window.move(40, 40);
        window.show();
        window.activateWindow();
        field->setFocus();
    }

    // Ready once the window is active and the field has the focus (or at once for the clipboard).
    // With no window manager on the display, activating the window sets the X input focus on it
    // directly, so the keys the tests synthesise through XTest land in this field.
    auto* readyCheck = new QTimer(&app);
    readyCheck->start(20);
    QObject::connect(readyCheck, &QTimer::timeout, &app, [&] {
        if (field && (!window.isActiveWindow() || !field->hasFocus())) {
            window.activateWindow();
            field->setFocus();
            return;
        }
        readyCheck->stop();
        say("ready " + QByteArray::number(QCoreApplication::applicationPid()));
    });

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype eol = 0;
        while ((eol = pending.indexOf('\n')) >= 0) {
            const QByteArray command = pending.left(eol).trimmed();
            pending.remove(0, eol + 1);
            if (command == "value") say("value " + value().toUtf8().toBase64());
            else if (command == "clipboard") say(describeClipboard());
            else if (command == "quit") QCoreApplication::quit();
            else if (command.startsWith("select ")) {
                const QList<QByteArray> parts = command.split(' ');
                if (parts.size() == 3) select(parts[1].toInt(), parts[2].toInt());
                say("selected");
            }
        }
    });
    return app.exec();
}

// The other application of the accessibility integration tests: one small window whose text
// widget holds a selection, driven over its standard input and answering on its standard output.
//
//   tamvo-atspi-field-app lineedit|readonly|textedit|label <text, base64> <selection start> <selection length>
//   tamvo-atspi-field-app clipboard <type>|<data, base64>...
//
// It prints "ready <pid>" once its window is active and the widget has the focus (for
// "clipboard": once it owns the clipboard). Commands, one a line:
//   value      answers "value <base64 of the widget's text>"
//   clipboard  answers "clipboard <type>|<base64>..." for what the clipboard holds now
//   quit       ends the program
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

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray describeClipboard() {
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
        if (mode == QLatin1String("lineedit") || mode == QLatin1String("readonly")) {
            auto* edit = new QLineEdit(text);
            edit->setReadOnly(mode == QLatin1String("readonly"));
            edit->setAccessibleName(QStringLiteral("Message"));
            edit->setSelection(start, length);
            value = [edit] { return edit->text(); };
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
        }
    });
    return app.exec();
}

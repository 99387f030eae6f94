// The block editor alone in a window, for typing tests. Prints one line each: "ready" once the first
// block's field has the keyboard focus, "body <markdown>" for every body the editor hands its owner
// (line breaks written as "\n", backslashes as "\\"). "--body FILE" opens the note with that
// body; "--grab FILE" saves a picture of the window once it is shown; "--show-block N" scrolls block N
// into view before that.
#include "widgets/note_editor/block_row.h"
#include "widgets/note_editor/inline_block_editor.h"
#include "widgets/note_editor/rich_block_field.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString body;
    if (const qsizetype at = args.indexOf(QStringLiteral("--body")); at >= 0 && at + 1 < args.size()) {
        QFile file(args.at(at + 1));
        if (file.open(QIODevice::ReadOnly)) body = QString::fromUtf8(file.readAll());
    }
    tamvo::note_editor::InlineBlockEditor editor{body, QString()};
    editor.setPages({{QStringLiteral("n1"), QStringLiteral("Plan"), QString(), false}});
    QObject::connect(&editor, &tamvo::note_editor::InlineBlockEditor::changed, [](const QString& markdown) {
        QString escaped = markdown;
        escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n"));
        say(QStringLiteral("body ") + escaped);
    });
    editor.resize(600, 400);
    editor.move(0, 0);
    editor.show();
    const QString first = editor.controller().blocks().blocks().front().id;
    QWidget* field = editor.row(first)->field();
    field->setFocus();
    // Without a window manager Qt gives a window the X focus itself when asked to activate it.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (editor.isActiveWindow() && field->hasFocus()) {
            poll.stop();
            say(QStringLiteral("ready"));
            return;
        }
        editor.activateWindow();
        field->setFocus();
    });
    poll.start(50);
    if (const qsizetype at = args.indexOf(QStringLiteral("--show-block")); at >= 0 && at + 1 < args.size())
        QTimer::singleShot(300, &editor, [&editor, index = args.at(at + 1).toInt()] {
            const auto& blocks = editor.controller().blocks().blocks();
            if (index >= 0 && index < int(blocks.size())) editor.showBlock(blocks[std::size_t(index)].id);
        });
    if (const qsizetype at = args.indexOf(QStringLiteral("--grab")); at >= 0 && at + 1 < args.size())
        QTimer::singleShot(800, &editor, [&editor, path = args.at(at + 1)] { editor.grab().save(path); });
    return app.exec();
}

// The reference for the start-up benchmark: the least a Qt Widgets program does to put a window
// of the desk's size on the screen. Built with the same flags as the app.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tamvo Startup Reference"));
    window.resize(1300, 840);
    window.show();
    return app.exec();
}

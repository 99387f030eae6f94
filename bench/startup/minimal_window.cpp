// The reference for the start-up benchmark: the least a Qt Widgets program does to put a tray icon
// (the app's presence) and a window of the desk's size on the screen. Built with the same flags as
// the app.

#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QSystemTrayIcon tray(app.style()->standardIcon(QStyle::SP_ComputerIcon));
    tray.show();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tamvo Startup Reference"));
    window.resize(1300, 840);
    window.show();
    return app.exec();
}

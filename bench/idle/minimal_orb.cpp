// The reference beside the idle bench's "dock playing" case: a minimal Qt Widgets program that does
// what the dock does while its orb plays and nothing more. A 172 x 60 window with one 30 x 30
// child that copies a ready-made image each time a timer fires, every 4000/119 ms (the orb's
// frame rate, about 30 a second). Built with the app's flags; runs until ended.

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {

class Square : public QWidget {
public:
    explicit Square(QWidget* parent) : QWidget(parent) {
        setFixedSize(30, 30);
        for (int i = 0; i < 2; ++i) {
            _frames[i] = QImage(30, 30, QImage::Format_ARGB32_Premultiplied);
            _frames[i].fill(i == 0 ? QColor(0xD9, 0xA4, 0x5B) : QColor(0xFF, 0xE2, 0xA8));
        }
    }
    void next() {
        _frame = 1 - _frame;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), _frames[_frame]);
    }

private:
    QImage _frames[2];
    int _frame = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tamvo Idle Reference"));
    window.resize(172, 60);
    auto* square = new Square(&window);
    square->move(71, 15);
    window.show();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, square, &Square::next);
    timer.start(34);
    return app.exec();
}

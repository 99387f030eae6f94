// Renders the panel kit's members on a real X display (xcb) into one PNG, for the screenshot test.
// Usage: kit_screens_probe <output folder>; prints "saved <name> <width>x<height>" per image.
#include "panels/panel_kit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextStream>
#include <QVBoxLayout>

#include <cstdio>
#include <vector>

namespace {

class Backdrop : public QWidget {
public:
    QColor color;
    explicit Backdrop(QColor c) : color(std::move(c)) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color); }
};

class FrostedSample : public QWidget {
public:
    qreal hover = 0;
    explicit FrostedSample(qreal h) : hover(h) { setFixedSize(180, 56); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRectF card = QRectF(rect()).adjusted(tamvo::kFrostedMargin, tamvo::kFrostedMargin, -tamvo::kFrostedMargin,
                                                    -tamvo::kFrostedMargin);
        tamvo::paintFrostedSurface(p, card, card.height() / 2, hover, hover);
        p.setPen(tamvo::panelpalette::mutedInk);
        p.setFont(tamvo::panelFont(12));
        p.drawText(card, Qt::AlignCenter, hover > 0 ? QStringLiteral("frosted, hovered") : QStringLiteral("frosted"));
    }
};

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(tamvo::panelFont(11));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, tamvo::panelpalette::grey);
    label->setPalette(palette);
    return label;
}

void waitMs(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    QTextStream stdoutStream(stdout);
    using namespace tamvo;

    Backdrop page(QColor(0xEE, 0xEA, 0xE2));
    auto* outer = new QVBoxLayout(&page);
    outer->setContentsMargins(20, 20, 20, 20);

    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(14, 12, 14, 12);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    int row = 0;

    // Buttons.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* small = new QLabel(QStringLiteral("Undo"));
    small->setFont(panelFont(13, QFont::DemiBold));
    QPalette smallPalette = small->palette();
    smallPalette.setColor(QPalette::WindowText, panelpalette::bronze);
    small->setPalette(smallPalette);
    buttons->addWidget(new SmallButton(QStringLiteral("Undo"), small, [] {}));
    auto* dimmed = new QLabel(QStringLiteral("Disabled"));
    dimmed->setFont(panelFont(13, QFont::DemiBold));
    dimmed->setPalette(smallPalette);
    buttons->addWidget(new SmallButton(QStringLiteral("Disabled"), dimmed, {}));
    buttons->addWidget(new ChromeButton(QStringLiteral("keyboard"), QStringLiteral("Type"), [] {}));
    buttons->addWidget(new ChromeButton(QStringLiteral("close"), QStringLiteral("Close"), [] {}));
    buttons->addWidget(new CopyButton(QStringLiteral("reply")));
    buttons->addWidget(new CopyButton(QString()));
    buttons->addStretch(1);
    grid->addWidget(caption(QStringLiteral("buttons")), row, 0);
    grid->addLayout(buttons, row++, 1);

    // Orb, thinking, progress.
    auto* motion = new QHBoxLayout;
    motion->setSpacing(14);
    auto* orb = new AssistantOrb(48);
    motion->addWidget(orb);
    auto* fallbackOrb = new AssistantOrb(48);
    motion->addWidget(fallbackOrb);
    auto* thinking = new Thinking(QStringLiteral("**Searching** your notes\nsecond line"));
    motion->addWidget(thinking);
    auto* mutedThinking = new Thinking(QString(), true);
    motion->addWidget(mutedThinking);
    motion->addStretch(1);
    grid->addWidget(caption(QStringLiteral("orb, thinking")), row, 0);
    grid->addLayout(motion, row++, 1);

    auto* progress = new InkProgress;
    progress->setFixedWidth(300);
    grid->addWidget(caption(QStringLiteral("progress")), row, 0);
    grid->addWidget(progress, row++, 1);

    // Level meters: light and dark.
    auto* meters = new QHBoxLayout;
    meters->setSpacing(12);
    auto* idle = new Waveform;
    auto* light = new Waveform;
    light->setLevels({0.3, 0.6, 1.0, 0.5, 0.2});
    auto* darkBox = new Backdrop(panelpalette::ink);
    darkBox->setFixedSize(46, 26);
    auto* dark = new Waveform(true, darkBox);
    dark->move(10, 6);
    dark->setLevels({0, 0, 1, 0, 0});
    meters->addWidget(idle);
    meters->addWidget(light);
    meters->addWidget(darkBox);
    meters->addStretch(1);
    grid->addWidget(caption(QStringLiteral("meters")), row, 0);
    grid->addLayout(meters, row++, 1);

    // Glyphs.
    auto* glyphs = new QHBoxLayout;
    glyphs->setSpacing(10);
    for (const char* name : {"mic", "up", "keyboard", "tab", "bubble", "left", "right", "close", "copy", "check", "unknown"}) {
        glyphs->addWidget(new NativeGlyph(QString::fromLatin1(name), 20, panelpalette::ink));
    }
    glyphs->addStretch(1);
    grid->addWidget(caption(QStringLiteral("glyphs")), row, 0);
    grid->addLayout(glyphs, row++, 1);

    // Frosted surfaces.
    auto* frosted = new QHBoxLayout;
    frosted->addWidget(new FrostedSample(0));
    frosted->addWidget(new FrostedSample(1));
    frosted->addStretch(1);
    grid->addWidget(caption(QStringLiteral("surfaces")), row, 0);
    grid->addLayout(frosted, row++, 1);

    // Palette swatches.
    auto* swatches = new QHBoxLayout;
    swatches->setSpacing(6);
    for (const QColor& c : {panelpalette::ink, panelpalette::mutedInk, panelpalette::grey, panelpalette::lightGrey,
                            panelpalette::bronze, panelpalette::lightBronze, panelpalette::cream,
                            panelpalette::amberTint, panelpalette::successGreen}) {
        auto* swatch = new Backdrop(c);
        swatch->setFixedSize(22, 22);
        swatches->addWidget(swatch);
    }
    swatches->addStretch(1);
    grid->addWidget(caption(QStringLiteral("palette")), row, 0);
    grid->addLayout(swatches, row++, 1);

    outer->addWidget(surface(content));
    page.setFixedWidth(640);
    page.adjustSize();
    page.show();

    // The second orb never gets its atlas: the gradient fallback.
    AssistantOrb::resetAtlasForTesting(QStringLiteral("/nonexistent/assistant_orb.png"));
    auto* gradientOrb = new AssistantOrb(48);
    // The layout hands back the old item, which is ours to delete.
    delete motion->replaceWidget(fallbackOrb, gradientOrb);
    fallbackOrb->deleteLater();
    waitMs(900);

    const QImage image = page.grab().toImage();
    const QString path = QDir(out).filePath(QStringLiteral("panel-kit.png"));
    if (!image.save(path)) return 2;
    stdoutStream << "saved panel-kit " << image.width() << "x" << image.height() << Qt::endl;
    const QPoint orbAt = orb->mapTo(&page, orb->rect().center()) * image.devicePixelRatio();
    const QPoint gradientAt = gradientOrb->mapTo(&page, gradientOrb->rect().center()) * image.devicePixelRatio();
    stdoutStream << "orb " << orbAt.x() << " " << orbAt.y() << " atlas " << (orb->hasAtlas() ? 1 : 0) << Qt::endl;
    stdoutStream << "gradient " << gradientAt.x() << " " << gradientAt.y() << Qt::endl;
    stdoutStream << "thinking " << thinking->width() << " hint " << thinking->sizeHint().width() << " shown "
                 << thinking->shownLabel() << Qt::endl;
    return 0;
}

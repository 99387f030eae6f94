#include "main_host_window.h"

#include "desk_chrome.h"

#include "os/linux/window_compositing.h"
#include "os/user_defaults.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace tamvo {

namespace {

const QString kWidthKey = QStringLiteral("tamvo.desk.window.width");
const QString kHeightKey = QStringLiteral("tamvo.desk.window.height");
constexpr int kScreenMargin = 40;
constexpr qreal kOpacity = 0.982;
// Enough for the nesting of the desk's pages (scroll areas inside stacked routes).
constexpr int kLayoutRounds = 4;

// Stored sizes are doubles; an integer written by hand counts too, anything else as missing.
double storedNumber(const os::UserDefaults& defaults, const QString& key) {
    if (const auto d = defaults.doubleValue(key)) return *d;
    if (const auto i = defaults.intValue(key)) return static_cast<double>(*i);
    return 0;
}

}  // namespace

MainHostWindow::MainHostWindow(os::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent, Qt::Window), _defaults(defaults) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QScreen* screen = QGuiApplication::primaryScreen();
    const std::optional<QSize> available =
        screen ? std::optional<QSize>(screen->availableGeometry().size()) : std::nullopt;
    resize(initialSize(storedNumber(_defaults, kWidthKey), storedNumber(_defaults, kHeightKey), available));
    setMinimumSize(minWidth, minHeight);

    setWindowTitle(QStringLiteral("Tamvo Assistant"));
    // The desk is an ordinary window in the window manager's frame (close, minimise, maximise,
    // resize); it paints its own opaque background, so nothing shows black without a compositor.
    // Its slight translucency only takes where a compositing manager blends windows.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    setWindowOpacity(kOpacity);

    if (screen) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    _sizeOnRecord = size();
    _tracking = true;
    hide();
}

void MainHostWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_watchingExposure || !windowHandle()) return;
    _watchingExposure = true;
    windowHandle()->installEventFilter(this);
}

bool MainHostWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && watched == windowHandle()) {
        // Laying out posts the layout requests of the levels it changes; each round takes those
        // of the round before.
        for (int round = 0; round < kLayoutRounds; ++round)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    return QWidget::eventFilter(watched, event);
}

void MainHostWindow::attachContent(QWidget* view) {
    if (!view) return;
    view->setParent(this);
    // The view takes all the height a footer leaves, whatever its own content asks for: an empty
    // view (before its first route is built) would otherwise share the window with the footer.
    static_cast<QVBoxLayout*>(layout())->addWidget(view, 1);
}

void MainHostWindow::attachFooter(QWidget* footer) {
    if (!footer) return;
    footer->setParent(this);
    layout()->addWidget(footer);
    // On a shown window the layout would show the footer and place it in later events, after the
    // window's next frame; both happen now.
    if (isVisible()) {
        footer->show();
        layout()->activate();
    }
}

QSize MainHostWindow::initialSize(double storedWidth, double storedHeight, std::optional<QSize> available) {
    double width = defaultWidth;
    double height = defaultHeight;
    if (storedWidth >= minWidth && storedHeight >= minHeight) {
        width = storedWidth;
        height = storedHeight;
    }
    if (available) {
        width = std::min(width, std::max<double>(minWidth, available->width() - kScreenMargin));
        height = std::min(height, std::max<double>(minHeight, available->height() - kScreenMargin));
    }
    return QSize(qRound(width), qRound(height));
}

void MainHostWindow::persistWindowSize() {
    if (isFullScreen() || isMinimized()) return;
    const QSize current = size();
    if (current.width() < minWidth || current.height() < minHeight || current == _sizeOnRecord) return;
    _sizeOnRecord = current;
    _defaults.setValues({{kWidthKey, static_cast<double>(current.width())},
                         {kHeightKey, static_cast<double>(current.height())}});
}

void MainHostWindow::closeEvent(QCloseEvent* event) {
    // The window and its engine view live as long as the process; closing only hides the desk.
    event->ignore();
    persistWindowSize();
    DeskChrome::hideDesk();
}

void MainHostWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_tracking) persistWindowSize();
}

}  // namespace tamvo

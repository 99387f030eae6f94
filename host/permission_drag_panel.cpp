#include "permission_drag_panel.h"

#include "desk_chrome.h"
#include "main_host_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

namespace tamvo {

namespace {

constexpr int kIconSize = 56;
constexpr int kScreenInset = 24;

// The layout is given from the bottom-left corner of the panel; Qt measures from the top-left.
QRect fromBottomLeft(int x, int y, int width, int height) {
    return QRect(x, PermissionDragPanel::panelHeight - y - height, width, height);
}

}  // namespace

PermissionDragPanel::PermissionDragPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setWindowTitle(QStringLiteral("Tamvo permissions"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(panelWidth, panelHeight);

    auto* icon = new PermissionDragIcon(this);
    icon->setGeometry(fromBottomLeft(16, 48, kIconSize, kIconSize));
    icon->setAccessibleName(QStringLiteral("Drag Tamvo into the app list of the desktop settings"));
    connect(icon, &PermissionDragIcon::pressed, this, &PermissionDragPanel::iconPressed);
    _icon = icon;

    _label = new QLabel(QStringLiteral("Drag Tamvo into the app list, then turn it on."), this);
    _label->setWordWrap(true);
    _label->setGeometry(fromBottomLeft(88, 48, 176, 48));

    auto* button = new QPushButton(QStringLiteral("Back to setup"), this);
    button->setGeometry(fromBottomLeft(88, 8, 176, 32));
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QPushButton::clicked, this, &PermissionDragPanel::backToSetupRequested);
    _button = button;
}

PermissionDragIcon::PermissionDragIcon(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::OpenHandCursor);
    const QIcon appIcon = QApplication::windowIcon();
    if (!appIcon.isNull()) setPixmap(appIcon.pixmap(kIconSize, kIconSize));
}

void PermissionDragIcon::mousePressEvent(QMouseEvent* event) {
    // The drag source decides; the label's own press handling must not run.
    emit pressed(event);
    event->accept();
}

AppBundleDrag::AppBundleDrag(QObject* parent) : QObject(parent) {}

AppBundleDrag::~AppBundleDrag() = default;

void AppBundleDrag::install() {}

bool AppBundleDrag::begin(QMouseEvent*) { return false; }

void AppBundleDrag::showWithSettings() {
    if (_settingsPanel) return;
    auto panel = std::make_unique<PermissionDragPanel>();
    connect(panel.get(), &PermissionDragPanel::backToSetupRequested, this, &AppBundleDrag::backToSetup);
    connect(panel.get(), &PermissionDragPanel::iconPressed, this, [this](QMouseEvent* event) { begin(event); });
    QScreen* screen = nullptr;
    if (MainHostWindow* desk = DeskChrome::hostWindow()) screen = desk->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect visible = screen->availableGeometry();
        panel->move(visible.left() + kScreenInset, visible.top() + kScreenInset);
    }
    _settingsPanel = std::move(panel);
}

void AppBundleDrag::dismissSettingsPanel() {
    if (!_settingsPanel) return;
    _settingsPanel->close();
    _settingsPanel.reset();
}

void AppBundleDrag::backToSetup() {
    if (_settingsPanel) _settingsPanel->hide();
    DeskChrome::showDesk();
}

}  // namespace tamvo

#include "screens/settings/settings_chrome.h"

#include "platform/link_opener.h"
#include "platform/product.h"
#include "platform/uncaught_errors.h"
#include "routes/app_coordinator.h"
#include "routes/desk_controller.h"
#include "theme/canvas.h"
#include "widgets/desk/app_card.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/nav_item.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tamvo {

namespace {

constexpr int kColumnWidth = 220;

QLabel* linkLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Canvas::sansFont({.fontSize = 11.5}).font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(deskpaint::css(Canvas::muted)));
    return label;
}

// A small muted text link: a click runs `onTap`.
class LegalLink : public QLabel {
public:
    LegalLink(const QString& text, std::function<void()> onTap, QWidget* parent)
        : QLabel(text, parent), _onTap(std::move(onTap)) {
        setFont(Canvas::sansFont({.fontSize = 11.5}).font);
        setStyleSheet(QStringLiteral("color: %1;").arg(deskpaint::css(Canvas::muted)));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLabel::mouseReleaseEvent(event);
        _onTap();
    }

private:
    std::function<void()> _onTap;
};

// The pane's icon, drawn from a symbol every desktop font has: the app brings its own icons and
// does not rely on an icon theme or an icon font being installed.
QIcon paneIcon(SettingsPaneTarget pane) {
    QString glyph;
    switch (pane) {
    case SettingsPaneTarget::you: glyph = QStringLiteral("☺"); break;
    case SettingsPaneTarget::memory: glyph = QStringLiteral("◈"); break;
    case SettingsPaneTarget::dictionary: glyph = QStringLiteral("✎"); break;
    case SettingsPaneTarget::dictate: glyph = QStringLiteral("●"); break;
    case SettingsPaneTarget::rewrite: glyph = QStringLiteral("✦"); break;
    case SettingsPaneTarget::meetings: glyph = QStringLiteral("◉"); break;
    case SettingsPaneTarget::shortcuts: glyph = QStringLiteral("⌨"); break;
    case SettingsPaneTarget::updates: glyph = QStringLiteral("↻"); break;
    }
    if (glyph.isEmpty()) glyph = QStringLiteral("•");
    return deskpaint::glyphIcon(glyph, 24);
}

// The frames alive, oldest first: a save that ends after its pane was left reports to the frame
// the settings are shown in now.
QList<QPointer<SettingsChrome>>& liveChromes() {
    static QList<QPointer<SettingsChrome>> chromes;
    return chromes;
}

}  // namespace

const std::vector<SettingsNavEntry>& settingsNavEntries() {
    static const std::vector<SettingsNavEntry> entries{
        {SettingsPaneTarget::you, QStringLiteral("You"), 0xE4C2},
        {SettingsPaneTarget::memory, QStringLiteral("Memory"), 0xE74E},
        {SettingsPaneTarget::dictionary, QStringLiteral("Dictionary"), 0xE8F2},
        {SettingsPaneTarget::dictate, QStringLiteral("Dictate"), 0xE326},
        {SettingsPaneTarget::rewrite, QStringLiteral("Rewrite"), 0xE3B4},
        {SettingsPaneTarget::meetings, QStringLiteral("Meetings"), 0xE4DA},
        {SettingsPaneTarget::shortcuts, QStringLiteral("Shortcuts"), 0xE2D8},
        {SettingsPaneTarget::updates, QStringLiteral("Updates"), 0xE094},
    };
    return entries;
}

SettingsPaneTarget settingsActivePaneFor(const QString& uri) {
    const QStringList segments = QUrl(uri).path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.size() < 2 || segments.first() != QLatin1String("settings")) return SettingsPaneTarget::you;
    return settingsPaneFromSegment(segments.at(1)).value_or(SettingsPaneTarget::you);
}

bool settingsPaneFillsHeight(SettingsPaneTarget pane) {
    return pane == SettingsPaneTarget::dictate || pane == SettingsPaneTarget::rewrite;
}

SettingsChrome::SettingsChrome(AppCoordinator& coordinator, DeskController* desk, QWidget* page, QWidget* parent)
    : QWidget(parent), _coordinator(coordinator), _desk(desk), _page(page) {
    setObjectName(QStringLiteral("settingsChrome"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);

    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(12, 14, 12, 14);
    auto* title = new QLabel(QStringLiteral("Settings"), column);
    title->setObjectName(QStringLiteral("settingsFrameTitle"));
    title->setFont(Canvas::sansFont({.fontSize = 16, .fontWeight = 700}).font);
    columnLayout->addWidget(title);

    auto* navHolder = new QWidget;
    auto* navLayout = new QVBoxLayout(navHolder);
    navLayout->setContentsMargins(0, 8, 0, 8);
    navLayout->setSpacing(2);
    for (const SettingsNavEntry& entry : settingsNavEntries()) {
        const QIcon icon = paneIcon(entry.pane);
        auto* item = new NavItem(icon, icon, entry.label, false, navHolder);
        item->setObjectName(QStringLiteral("settingsNav_") + settingsPaneName(entry.pane));
        // The sidebar beside it has items of the same names ("Meetings"): these are the panes.
        item->setAccessibleDescription(QStringLiteral("Settings"));
        const SettingsPaneTarget pane = entry.pane;
        connect(item, &NavItem::clicked, this, [this, pane] { selectPane(pane); });
        navLayout->addWidget(item);
        _nav.push_back(item);
    }
    navLayout->addStretch(1);
    auto* navScroll = new QScrollArea(column);
    navScroll->setFocusPolicy(Qt::NoFocus);
    navScroll->setWidget(navHolder);
    navScroll->setWidgetResizable(true);
    navScroll->setFrameShape(QFrame::NoFrame);
    columnLayout->addWidget(navScroll, 1);

    _statusLabel = linkLabel(QString(), column);
    _statusLabel->setObjectName(QStringLiteral("settingsStatus"));
    _statusLabel->setWordWrap(true);
    _statusLabel->hide();
    columnLayout->addWidget(_statusLabel);

    auto* links = new QHBoxLayout;
    links->addWidget(new LegalLink(QStringLiteral("Privacy"), [this] { openLegal(QStringLiteral("/privacy")); }, column));
    links->addWidget(linkLabel(QStringLiteral("/"), column));
    links->addWidget(new LegalLink(QStringLiteral("Terms"), [this] { openLegal(QStringLiteral("/terms")); }, column));
    links->addStretch(1);
    columnLayout->addLayout(links);

    auto* card = new AppCard(column, this);
    card->setFixedWidth(kColumnWidth);
    row->addWidget(card);

    if (page) {
        if (fillsHeight()) {
            page->setParent(this);
            row->addWidget(page, 1);
        } else {
            auto* scroll = new QScrollArea(this);
            scroll->setFocusPolicy(Qt::NoFocus);
            scroll->setObjectName(QStringLiteral("settingsPaneScroll"));
            scroll->setWidget(page);
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            row->addWidget(scroll, 1);
        }
    }
    connect(&_coordinator, &AppCoordinator::changed, this, &SettingsChrome::refresh);
    liveChromes().removeAll(nullptr);
    liveChromes().append(QPointer<SettingsChrome>(this));
    refresh();
}

SettingsPaneTarget SettingsChrome::activePane() const { return settingsActivePaneFor(_coordinator.currentUri()); }

NavItem* SettingsChrome::navItem(SettingsPaneTarget pane) const {
    const auto& entries = settingsNavEntries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].pane == pane) return _nav[i];
    return nullptr;
}

void SettingsChrome::setStatus(const QString& text) {
    _status = text;
    refresh();
}

void SettingsChrome::selectPane(SettingsPaneTarget pane) {
    if (pane == activePane()) return;
    _status.reset();
    refresh();
    if (_desk) startSettingsAction(_desk->openSettings(pane));
}

void SettingsChrome::openLegal(const QString& path) {
    QUrl url = Product::siteUrl();
    url.setPath(url.path().chopped(url.path().endsWith(QLatin1Char('/')) ? 1 : 0) + path);
    try {
        openUrl(url);
    } catch (...) {
        // The opener's answer is not the frame's business.
    }
}

void SettingsChrome::refresh() {
    const SettingsPaneTarget active = activePane();
    for (const SettingsNavEntry& entry : settingsNavEntries()) navItem(entry.pane)->setActive(entry.pane == active);
    _statusLabel->setVisible(_status.has_value());
    _statusLabel->setText(_status.value_or(QString()));
}

SettingsStatusSetter SettingsChrome::statusSetterFor(QWidget* widget) {
    return [holder = QPointer<QWidget>(widget)](QString text) {
        SettingsChrome* chrome = nullptr;
        if (holder) {
            for (QWidget* w = holder; w && !chrome; w = w->parentWidget()) chrome = qobject_cast<SettingsChrome*>(w);
            if (!chrome) chrome = holder->findChild<SettingsChrome*>();
        }
        if (!chrome) {
            // The pane that asked was left while it worked: what it has to say is not lost, the
            // settings frame on screen now shows it. With no settings shown it is dropped.
            QList<QPointer<SettingsChrome>>& live = liveChromes();
            live.removeAll(nullptr);
            if (!live.isEmpty()) chrome = live.last();
        }
        if (chrome) chrome->setStatus(text);
    };
}

}  // namespace tamvo

#include "panels/panel_kit.h"

#include "engine/engine.h"

#include <QClipboard>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>

namespace tamvo {

namespace {

// The face of a chrome button: a faint circle with a glyph in its centre.
class ChromeFace : public QWidget {
public:
    explicit ChromeFace(QString icon, QWidget* parent = nullptr) : QWidget(parent), _icon(std::move(icon)) {
        setFixedSize(ChromeButton::kDiameter, ChromeButton::kDiameter);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    void setIcon(const QString& icon) {
        if (_icon == icon) return;
        _icon = icon;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(panelpalette::ink, 0.06));
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        const qreal g = ChromeButton::kGlyph;
        const QRectF glyph((width() - g) / 2.0, (height() - g) / 2.0, g, g);
        paintGlyph(painter, glyph, _icon, panelpalette::ink);
    }

private:
    QString _icon;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

SmallButton::SmallButton(QString label, QWidget* child, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), _label(std::move(label)), _onTap(std::move(onTap)) {
    // A click must not pull the focus out of a composer.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    // Children take their text colours from the window roles, as anywhere else in a panel (a
    // button's background role would switch them to ButtonText).
    setBackgroundRole(QPalette::Window);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setText(_label);
    setAccessibleName(_label);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A copy: the callback may replace this button's callback.
        if (auto tap = _onTap) tap();
    });
    setChild(child);
    _applyEnabled();
}

SmallButton::~SmallButton() = default;

void SmallButton::setLabel(const QString& label) {
    if (_label == label) return;
    _label = label;
    setText(label);
    setAccessibleName(label);
}

void SmallButton::setChild(QWidget* child) {
    if (_child == child) return;
    if (child) {
        // Taps anywhere in the bounds are the button's.
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Disabled, the child keeps its own colours and is only drawn at kDisabledOpacity.
        QPalette palette = child->palette();
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto r = static_cast<QPalette::ColorRole>(role);
            palette.setColor(QPalette::Disabled, r, palette.color(QPalette::Active, r));
        }
        child->setPalette(palette);
    }
    replaceLayoutChild(this, _child, child);
    if (!child) return;
    _applyEnabled();
    updateGeometry();
}

void SmallButton::setOnTap(std::function<void()> onTap) {
    const bool had = static_cast<bool>(_onTap);
    _onTap = std::move(onTap);
    if (had != static_cast<bool>(_onTap)) _applyEnabled();
}

void SmallButton::_applyEnabled() {
    const bool enabled = static_cast<bool>(_onTap);
    setEnabled(enabled);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!_child) return;
    if (enabled) {
        _child->setGraphicsEffect(nullptr);
    } else if (!qobject_cast<QGraphicsOpacityEffect*>(_child->graphicsEffect())) {
        auto* effect = new QGraphicsOpacityEffect(_child);
        effect->setOpacity(kDisabledOpacity);
        _child->setGraphicsEffect(effect);
    }
}

qreal SmallButton::childOpacity() const {
    if (!_child) return isEnabled() ? 1.0 : kDisabledOpacity;
    if (const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(_child->graphicsEffect())) return effect->opacity();
    return 1.0;
}

QSize SmallButton::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(); }

QSize SmallButton::minimumSizeHint() const { return layout() ? layout()->minimumSize() : QSize(); }

void SmallButton::paintEvent(QPaintEvent*) {
    // No look of its own: the child draws everything.
}

void SmallButton::resizeEvent(QResizeEvent* event) { QAbstractButton::resizeEvent(event); }

bool SmallButton::event(QEvent* event) {
    // Something else enabling the button keeps it in step with its callback.
    if (event->type() == QEvent::EnabledChange && isEnabled() != static_cast<bool>(_onTap)) {
        const bool result = QAbstractButton::event(event);
        _applyEnabled();
        return result;
    }
    return QAbstractButton::event(event);
}

// ---------------------------------------------------------------------------------------------

ChromeButton::ChromeButton(QString icon, QString label, std::function<void()> onTap, QWidget* parent)
    : SmallButton(std::move(label), new ChromeFace(icon), std::move(onTap), parent), _icon(std::move(icon)) {}

void ChromeButton::setIcon(const QString& icon) {
    if (_icon == icon) return;
    _icon = icon;
    if (auto* face = dynamic_cast<ChromeFace*>(child())) face->setIcon(icon);
}

// ---------------------------------------------------------------------------------------------

CopyButton::CopyButton(QString text, QWidget* parent)
    : ChromeButton(QStringLiteral("copy"), kCopyLabel, {}, parent) {
    setText(text);
}

CopyButton::~CopyButton() = default;

void CopyButton::setText(const QString& text) {
    // The button's own accessible text is its label; `text` is what it copies.
    _text = text;
    if (_text.isEmpty()) {
        setOnTap({});
    } else if (!hasOnTap()) {
        setOnTap([this] { _copy(); });
    }
}

void CopyButton::_copy() {
    if (_text.isEmpty()) return;
    if (uiengine::Engine* engine = panelEngine()) {
        engine->setClipboardText(_text);
    } else if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(_text);
    }
    _setCopied(true);
    // Restarted on every copy, so "Copied" stays for the full delay after the last one.
    _resetTimer = clock().singleShot(kResetDelay, [this] { _setCopied(false); });
}

void CopyButton::_setCopied(bool copied) {
    if (_copied == copied) return;
    _copied = copied;
    setLabel(copied ? kCopiedLabel : kCopyLabel);
    setIcon(copied ? QStringLiteral("check") : QStringLiteral("copy"));
}

}  // namespace tamvo

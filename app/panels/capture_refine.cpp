#include "panels/capture_refine.h"

#include "engine/engine.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tamvo {

using uiengine::EncodableMap;

namespace {

// A rounded box: `fill` with a faint bronze border.
class RefineBox : public QWidget {
public:
    RefineBox(QColor fill, qreal radius) : _fill(std::move(fill)), _radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(withOpacity(panelpalette::bronze, 0.16), 1));
        painter.setBrush(_fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
    }

private:
    QColor _fill;
    qreal _radius;
};

QLabel* refineLabel(const QString& text, const QFont& font, const QColor& color) {
    auto* label = new QLabel(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
    return label;
}

QWidget* refineSeparator() {
    return new CaptureText(QStringLiteral("·"), panelFont(12, QFont::Medium), withOpacity(panelpalette::grey, 0.7));
}

std::vector<CaptureMenuButton::Entry> refineMenuEntries(const std::vector<RefineMode>& modes) {
    std::vector<CaptureMenuButton::Entry> entries;
    entries.reserve(modes.size());
    for (const RefineMode& mode : modes) entries.push_back({mode.id, mode.label});
    return entries;
}

}  // namespace

RefineChrome::RefineChrome(CaptureActionSender send, QWidget* parent) : QWidget(parent), _send(std::move(send)) {
    setObjectName(QStringLiteral("refine-panel"));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(0);

    // 1. The header, which is the drag area.
    _header = new QWidget;
    _header->setObjectName(QStringLiteral("refineHeader"));
    auto* header = new QHBoxLayout(_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(10);
    header->addWidget(new AssistantOrb(32));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(new CaptureText(QStringLiteral("Tamvo"), panelFont(15, QFont::DemiBold), panelpalette::ink));
    _headerMenu = new CaptureMenuButton(QStringLiteral("Refine"), {}, [this](const QString& id) { _rerun(id); }, _header,
                                        panelFont(11.5, QFont::Medium), panelpalette::grey);
    titles->addWidget(_headerMenu->button(), 0, Qt::AlignLeft);
    header->addLayout(titles);
    header->addStretch(1);
    auto* chip = new RefineBox(withOpacity(panelpalette::ink, 0.04), 10);
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(9, 3, 10, 3);
    chipRow->setSpacing(6);
    _statusDot = new CaptureDot(panelpalette::successGreen, 7);
    chipRow->addWidget(_statusDot);
    _statusWord = new CaptureText(QStringLiteral("IDLE"), panelFont(10, QFont::Bold), panelpalette::mutedInk);
    chipRow->addWidget(_statusWord);
    header->addWidget(chip, 0, Qt::AlignVCenter);
    column->addWidget(_header);
    new CaptureDrag(_header, _send);

    // 2. The double rule.
    column->addSpacing(10);
    column->addWidget(new CaptureRule(true));
    column->addSpacing(8);

    // 3. The mode row.
    auto* modes = new QHBoxLayout;
    modes->setSpacing(6);
    for (const QString& id : refineQuickModes()) {
        auto* link = captureLink(refineQuickLabel(id), {});
        _quickLinks.emplace_back(link);
        modes->addWidget(link);
        modes->addWidget(refineSeparator());
    }
    auto* modesHolder = new QWidget;
    _allMenu = new CaptureMenuButton(QStringLiteral("All"), {}, [this](const QString& id) { _rerun(id); }, modesHolder,
                                     panelFont(12, QFont::Medium), panelpalette::grey);
    modes->addWidget(_allMenu->button());
    modes->addStretch(1);
    _instructionLink = captureLink(QStringLiteral("Instruction"), {});
    modes->addWidget(_instructionLink);
    modes->setContentsMargins(0, 0, 0, 0);
    modesHolder->setLayout(modes);
    column->addWidget(modesHolder);
    column->addSpacing(8);

    // 4. The body card, scrolling.
    auto* card = new RefineBox(panelpalette::cream, 10);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(1, 1, 1, 1);
    _scroll = new QScrollArea;
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(14, 12, 14, 12);
    bodyLayout->setSpacing(4);
    _error = refineLabel(QString(), panelFont(13), capturepalette::red);
    _error->setWordWrap(true);
    _error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _error->setTextFormat(Qt::PlainText);
    bodyLayout->addWidget(_error);
    _text = refineLabel(QString(), panelFont(14), panelpalette::ink);
    _text->setObjectName(QStringLiteral("refineText"));
    _text->setWordWrap(true);
    _text->setTextFormat(Qt::PlainText);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    bodyLayout->addWidget(_text);
    _placeholder = new QWidget;
    auto* placeholder = new QVBoxLayout(_placeholder);
    placeholder->setContentsMargins(0, 0, 0, 0);
    placeholder->setSpacing(4);
    QFont caption = panelFont(10, QFont::Bold);
    caption.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    placeholder->addWidget(refineLabel(QStringLiteral("MANUSCRIPT"), caption, panelpalette::lightGrey));
    QFont italic = panelFont(14);
    italic.setItalic(true);
    _placeholderLine = refineLabel(QStringLiteral("The rewrite will set here."), italic, panelpalette::grey);
    placeholder->addWidget(_placeholderLine);
    bodyLayout->addWidget(_placeholder);
    bodyLayout->addStretch(1);
    _scroll->setWidget(body);
    // The scroll area fills its widget's background; the card shows through instead.
    body->setAutoFillBackground(false);
    cardLayout->addWidget(_scroll);
    column->addWidget(card, 1);

    // 5. The progress line while working.
    _progress = new InkProgress;
    _progress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addSpacing(6);
    column->addWidget(_progress);

    // 6. The instruction.
    _instruction = new QWidget;
    auto* instruction = new QVBoxLayout(_instruction);
    instruction->setContentsMargins(0, 8, 0, 0);
    instruction->setSpacing(4);
    instruction->addWidget(new CaptureText(QStringLiteral("INSTRUCTION"), caption, panelpalette::lightGrey));
    auto* box = new RefineBox(panelpalette::cream, 10);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(10, 5, 6, 5);
    boxRow->setSpacing(8);
    _field = new QPlainTextEdit;
    _field->setObjectName(QStringLiteral("refine-instruction"));
    _field->setPlaceholderText(kInstructionHint);
    _field->setAccessibleName(QStringLiteral("Instruction"));
    _field->setFrameShape(QFrame::NoFrame);
    _field->setFont(panelFont(13));
    _field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _field->setTabChangesFocus(true);
    _field->viewport()->setAutoFillBackground(false);
    _field->document()->setDocumentMargin(2);
    applyPanelFieldColours(_field);
    _field->installEventFilter(this);
    _field->viewport()->installEventFilter(this);
    connect(_field, &QPlainTextEdit::textChanged, this, [this] {
        // Every edit re-evaluates "Set".
        _fitField();
        _applyInstruction();
    });
    boxRow->addWidget(_field, 1);
    _set = captureButton(QStringLiteral("Set"), {}, CapturePillStyle{true, panelpalette::ink, panelpalette::cream});
    boxRow->addWidget(_set, 0, Qt::AlignBottom);
    instruction->addWidget(box);
    column->addWidget(_instruction);

    // 7. The footer.
    column->addSpacing(10);
    column->addWidget(new CaptureRule);
    column->addSpacing(10);
    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    _replace = captureButton(QStringLiteral("Replace"), {}, CapturePillStyle{false, panelpalette::ink, panelpalette::cream});
    footer->addWidget(_replace);
    _copy = captureButton(QStringLiteral("Copy"), {});
    footer->addWidget(_copy);
    footer->addStretch(1);
    _endLink = captureLink(QStringLiteral("Close"), {});
    footer->addWidget(_endLink);
    column->addLayout(footer);

    _fitField();
    _apply();
}

RefineChrome::~RefineChrome() = default;

QString RefineChrome::instructionText() const { return _field->toPlainText(); }

SmallButton* RefineChrome::quickLink(const QString& id) const {
    const qsizetype index = refineQuickModes().indexOf(id);
    return index < 0 ? nullptr : _quickLinks[size_t(index)].data();
}

void RefineChrome::setState(const EncodableMap& state) {
    const RefineView next = refineView(state);
    // "Copied" holds until a rewrite of another session arrives.
    if (_hasView && next.session != _view.session) _copied = false;
    _view = next;
    _hasView = true;
    _apply();
}

void RefineChrome::_rerun(const QString& id) {
    if (_view.working || !_send) return;
    _send(QStringLiteral("rerun"), EncodableMap{{QStringLiteral("mode"), id}});
}

void RefineChrome::submit() {
    if (_view.working) return;
    const QString text = instructionText().trimmed();
    if (text.isEmpty()) return;
    if (_composing()) return;
    if (_send) _send(QStringLiteral("instruction"), EncodableMap{{QStringLiteral("text"), text}});
}

void RefineChrome::copy() {
    if (!_view.copyEnabled()) return;
    if (uiengine::Engine* engine = panelEngine()) engine->setClipboardText(_view.text);
    else if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(_view.text);
    _copied = true;
    _apply();
}

void RefineChrome::toggleInstruction() {
    if (!_view.choicesEnabled()) return;
    _instructionOpen = !_instructionOpen;
    _apply();
    if (_instructionOpen) _field->setFocus(Qt::OtherFocusReason);
}

bool RefineChrome::_composing() const {
    if (uiengine::Engine* engine = panelEngine()) {
        if (engine->compositionRange(_field) || engine->compositionRange(_field->viewport())) return true;
    }
    const QTextBlock block = _field->textCursor().block();
    return block.isValid() && block.layout() && !block.layout()->preeditAreaText().isEmpty();
}

void RefineChrome::_apply() {
    const RefineView& v = _view;
    const bool choices = v.choicesEnabled();

    _statusWord->setText(v.statusWord);
    _statusDot->setColor(captureDotColor(v.statusDot));
    _headerMenu->setLabel(v.mode);
    _headerMenu->setEntries(refineMenuEntries(v.modes));
    _allMenu->setEntries(refineMenuEntries(v.modes));
    _headerMenu->setEnabled(choices);
    _allMenu->setEnabled(choices);

    for (size_t i = 0; i < _quickLinks.size(); ++i) {
        SmallButton* link = _quickLinks[i];
        const QString id = refineQuickModes()[qsizetype(i)];
        link->setOnTap(choices ? std::function<void()>([this, id] { _rerun(id); }) : std::function<void()>());
        captureLinkTextOf(link)->setSelected(v.quickLinkSelected(id));
        captureLinkTextOf(link)->setDimmed(v.working);
    }
    _instructionLink->setOnTap(choices ? std::function<void()>([this] { toggleInstruction(); }) : std::function<void()>());
    const QString instructionLabel = _instructionOpen ? QStringLiteral("Hide instruction") : QStringLiteral("Instruction");
    _instructionLink->setLabel(instructionLabel);
    captureLinkTextOf(_instructionLink)->setText(instructionLabel);
    captureLinkTextOf(_instructionLink)->setSelected(_instructionOpen);
    captureLinkTextOf(_instructionLink)->setDimmed(v.working);

    _error->setVisible(v.failed());
    _error->setText(v.error);
    const bool showText = !v.failed() && !v.text.isEmpty();
    _text->setVisible(showText);
    _text->setText(v.text);
    const Qt::LayoutDirection direction = captureDirection(v.text);
    _text->setLayoutDirection(direction);
    _text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    _placeholder->setVisible(!v.failed() && v.text.isEmpty());
    _placeholderLine->setText(v.working ? QStringLiteral("Setting type…") : QStringLiteral("The rewrite will set here."));
    _progress->setVisible(v.working);

    _replace->setOnTap(v.replaceEnabled() ? std::function<void()>([this] {
        if (_send) _send(QStringLiteral("replace"), {});
    })
                                          : std::function<void()>());
    const QString copyLabel = _copied ? QStringLiteral("Copied") : QStringLiteral("Copy");
    _copy->setLabel(copyLabel);
    capturePillOf(_copy)->setLabel(copyLabel);
    _copy->setOnTap(v.copyEnabled() ? std::function<void()>([this] { copy(); }) : std::function<void()>());

    const QString endLabel = v.working ? QStringLiteral("Stop") : QStringLiteral("Close");
    _endLink->setLabel(endLabel);
    captureLinkTextOf(_endLink)->setText(endLabel);
    captureLinkTextOf(_endLink)->setDimmed(v.working);
    const QString endAction = v.working ? QStringLiteral("stop") : QStringLiteral("close");
    _endLink->setOnTap([this, endAction] {
        if (_send) _send(endAction, {});
    });

    _applyInstruction();
}

void RefineChrome::_applyInstruction() {
    _instruction->setVisible(_instructionOpen);
    _field->setReadOnly(_view.working);
    _field->setEnabled(!_view.working);
    _set->setOnTap(_view.canSubmit(instructionText()) ? std::function<void()>([this] { submit(); })
                                                      : std::function<void()>());
}

void RefineChrome::_fitField() {
    // One to three lines; more scroll inside the field.
    const qreal lines = std::clamp(_field->document()->documentLayout()->documentSize().height(), 1.0, 3.0);
    const QFontMetricsF metrics(_field->font());
    const int margins = int(2 * _field->document()->documentMargin()) + _field->contentsMargins().top() +
                        _field->contentsMargins().bottom();
    _field->setFixedHeight(int(std::ceil(lines * metrics.lineSpacing())) + margins + 2);
}

bool RefineChrome::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _field->viewport() && event->type() == QEvent::MouseButtonPress && _field->isEnabled()) {
        // The host brings the window forward and makes it the key window, so that typing reaches
        // the field.
        if (_send) _send(QStringLiteral("focus"), {});
    }
    if (watched == _field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The field is multi-line: Enter makes a new line, Ctrl+Enter submits.
        if (enter && (key->modifiers() & Qt::ControlModifier)) {
            submit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RefineChrome::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withOpacity(panelpalette::bronze, 0.22), 1));
    painter.setBrush(capturepalette::paper);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

}  // namespace tamvo

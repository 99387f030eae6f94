#include "screens/meetings/meeting_views.h"

#include "widgets/desk/text_direction_rule.h"
#include "platform/labels.h"
#include "platform/meeting_speakers.h"
#include "platform/text_direction.h"
#include "theme/canvas.h"
#include "widgets/desk/fade_slide_in.h"
#include "widgets/desk/line_clamp_label.h"
#include "widgets/desk/sliding_pill_tabs.h"
#include "widgets/note_editor/note_markdown_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tamvo {

namespace meeting_views {

QLabel* text(const QString& value, const QString& name, const TextStyle& style) {
    auto* label = new QLabel(value);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(name);
    style.applyTo(*label);
    return label;
}

TextStyle muted(qreal size) { return Canvas::sansFont({.color = QColor::fromRgba(Canvas::muted), .fontSize = size}); }

// A small rounded tag: `fill` behind `ink` text.
QLabel* chip(const QString& value, const QString& name, const QColor& ink, const QColor& fill, bool mono = false) {
    QLabel* label = text(value, name, Canvas::sansFont({.color = ink, .fontSize = 11, .fontWeight = 600}));
    if (mono) {
        QFont f(QStringLiteral("monospace"));
        f.setStyleHint(QFont::Monospace);
        f.setPixelSize(11);
        label->setFont(f);
    }
    label->setStyleSheet(QStringLiteral("QLabel{background:%1;border-radius:8px;padding:2px 8px;color:%2}")
                             .arg(fill.name(QColor::HexArgb), ink.name(QColor::HexArgb)));
    return label;
}

QColor tint(QRgb colour, qreal alpha) {
    QColor c = QColor::fromRgba(colour);
    c.setAlphaF(alpha);
    return c;
}

// A card surface around its child.
AppCard* section(QWidget* child, const QString& name) {
    auto* card = new AppCard(child, QMargins(16, 14, 16, 14));
    card->setObjectName(name);
    return card;
}

QLabel* noTranscript() {
    QLabel* line = text(QStringLiteral("No transcript available for this meeting session."), QStringLiteral("noTranscript"), muted(13));
    line->setAlignment(Qt::AlignCenter);
    line->setContentsMargins(0, 48, 0, 48);
    return line;
}

QLabel* directed(const QString& value, const QString& name) {
    QLabel* label = text(value, name, Canvas::sansFont({.fontSize = 14, .height = 1.5}));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    applyTextDirection(*label, value, Qt::AlignTop);
    return label;
}

QWidget* bulletSection(const QString& icon, const QString& title, const QStringList& items, bool checklist, const QString& name) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    auto* glyph = new QLabel;
    glyph->setPixmap(QIcon::fromTheme(icon).pixmap(16, 16));
    head->addWidget(glyph);
    QLabel* heading = text(title, QStringLiteral("sectionTitle"), Canvas::sansFont({.fontSize = 16, .fontWeight = 700}));
    QFont serif = heading->font();
    serif.setFamilies({QStringLiteral("Georgia"), QStringLiteral("serif")});
    heading->setFont(serif);
    head->addWidget(heading);
    head->addStretch(1);
    column->addLayout(head);
    const Qt::LayoutDirection document = detectDocumentTextDirection(items.join(QLatin1Char('\n')));
    box->setLayoutDirection(document);
    for (const QString& item : items) {
        auto* row = new QWidget;
        row->setLayoutDirection(resolveTextDirection(item, document));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        QLabel* marker = text(checklist ? QStringLiteral("☐") : QStringLiteral("•"), QStringLiteral("itemMarker"),
                              Canvas::sansFont({.color = QColor::fromRgba(Canvas::accent), .fontSize = 14}));
        line->addWidget(marker, 0, Qt::AlignTop);
        QLabel* body = text(item, QStringLiteral("itemText"), Canvas::sansFont({.fontSize = 14}));
        body->setWordWrap(true);
        line->addWidget(body, 1);
        column->addWidget(row);
    }
    return section(box, name);
}

QWidget* segmentCard(const TranscriptBlock& block, bool compact) {
    const bool isYou = block.speakerName == QLatin1String("You");
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    const QString letter = isYou ? QStringLiteral("Y")
                                 : (block.speakerName.isEmpty() ? QStringLiteral("S") : block.speakerName.left(1).toUpper());
    QLabel* avatar = text(letter, QStringLiteral("segmentAvatar"),
                          Canvas::sansFont({.color = QColor::fromRgba(isYou ? Canvas::accent : Canvas::muted), .fontSize = 12,
                                            .fontWeight = 700}));
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFixedSize(28, 28);
    avatar->setStyleSheet(QStringLiteral("QLabel{background:%1;border-radius:14px}")
                              .arg((isYou ? tint(Canvas::accent, 0.15) : QColor::fromRgba(Canvas::line)).name(QColor::HexArgb)));
    row->addWidget(avatar, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(text(block.speakerName, QStringLiteral("segmentSpeaker"),
                         Canvas::sansFont({.color = QColor::fromRgba(isYou ? Canvas::accent : Canvas::ink), .fontSize = 13,
                                           .fontWeight = 600})));
    const QColor quiet = QColor::fromRgba(Canvas::line);
    const QColor mutedInk = QColor::fromRgba(Canvas::muted);
    if (block.source == QLatin1String("mic") || block.source == QLatin1String("system"))
        head->addWidget(chip(block.source == QLatin1String("mic") ? QStringLiteral("mic") : QStringLiteral("call"),
                             QStringLiteral("segmentSource"), mutedInk, quiet, true));
    head->addWidget(chip(formatMeetingTimestamp(block.start), QStringLiteral("segmentTime"), mutedInk, quiet, true));
    if (compact && block.segmentCount > 1)
        head->addWidget(chip(QString::number(block.segmentCount) + QStringLiteral(" parts"), QStringLiteral("segmentParts"),
                             mutedInk, quiet, true));
    head->addStretch(1);
    column->addLayout(head);
    column->addWidget(directed(block.text, QStringLiteral("segmentText")));
    row->addLayout(column, 1);
    auto* card = section(box, QStringLiteral("segmentCard"));
    return card;
}

}  // namespace meeting_views
using namespace meeting_views;

MeetingCard::MeetingCard(const MeetingItem& meeting, Actions actions, QWidget* parent)
    : AppCard(new QWidget, QMargins(18, 16, 18, 16), parent), _actions(std::move(actions)) {
    setObjectName(QStringLiteral("meetingCard-") + meeting.id);
    const QString title = meeting.title.isEmpty() ? QStringLiteral("Untitled Meeting") : meeting.title;
    setTappable(true);
    // A screen reader says the meeting's title and, to tell like titles apart, what the card shows below it.
    setAccessibleName(title);
    QStringList about{meetingtext::cardType(meeting.meetingType), meetingtext::status(meeting.status)};
    if (meeting.durationSeconds > 0) about << formatMeetingDuration(meeting.durationSeconds);
    about << formatWhen(meeting.createdAt);
    about.removeAll(QString());
    setAccessibleDescription(about.join(QStringLiteral(", ")));
    connect(this, &AppCard::tapped, this, [this] {
        if (_actions.open) _actions.open();
    });
    auto* column = new QVBoxLayout(child());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    const QColor accent = QColor::fromRgba(Canvas::accent);
    top->addWidget(chip(meetingtext::cardType(meeting.meetingType), QStringLiteral("meetingType"), QColor::fromRgba(Canvas::ink),
                        QColor::fromRgba(Canvas::line)));
    const QString status = meetingtext::status(meeting.status);
    const QColor statusInk = status == QLatin1String("Failed") ? QColor::fromRgba(Canvas::danger) : accent;
    QColor statusFill = statusInk;
    statusFill.setAlphaF(0.12);
    top->addWidget(chip(status, QStringLiteral("meetingStatus"), statusInk, statusFill));
    top->addStretch(1);
    auto* menuButton = new QToolButton;
    menuButton->setObjectName(QStringLiteral("meetingActions"));
    menuButton->setToolTip(QStringLiteral("Meeting actions"));
    menuButton->setAccessibleName(QStringLiteral("Meeting actions"));
    menuButton->setAccessibleDescription(title);
    menuButton->setIcon(QIcon::fromTheme(QStringLiteral("view-more-symbolic")));
    menuButton->setText(QStringLiteral("…"));
    menuButton->setAutoRaise(true);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(menuButton);
    menu->addAction(QStringLiteral("Export note"), this, [this] {
        if (_actions.exportNote) _actions.exportNote();
    });
    menu->addAction(QStringLiteral("Delete"), this, [this] {
        if (_actions.remove) _actions.remove();
    });
    menuButton->setMenu(menu);
    top->addWidget(menuButton);
    column->addLayout(top);
    column->addWidget(text(title, QStringLiteral("meetingTitle"),
                           Canvas::displayFont(18)));
    const QString summary = meeting.summary.trimmed();
    if (!summary.isEmpty()) {
        // Two whole lines, the second ending in an ellipsis when there is more: never a line cut
        // through its letters.
        auto* preview = new LineClampLabel(summary, 2);
        preview->setObjectName(QStringLiteral("meetingSummary"));
        muted(13).applyTo(*preview);
        preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(preview);
    }
    auto* foot = new QHBoxLayout;
    foot->setSpacing(8);
    if (meeting.durationSeconds > 0)
        foot->addWidget(text(formatMeetingDuration(meeting.durationSeconds), QStringLiteral("meetingDuration"), muted(12)));
    foot->addWidget(text(formatWhen(meeting.createdAt), QStringLiteral("meetingWhen"), muted(12)));
    foot->addStretch(1);
    // The card's open affordance; a click anywhere else on the card opens it too.
    auto* open = new QPushButton(QStringLiteral("Open →"));
    open->setObjectName(QStringLiteral("meetingOpen"));
    open->setAccessibleDescription(title);
    open->setFlat(true);
    open->setCursor(Qt::PointingHandCursor);
    open->setStyleSheet(QStringLiteral("QPushButton{border:none;padding:0}"));
    Canvas::sansFont({.color = accent, .fontSize = 12, .fontWeight = 600}).applyTo(*open);
    connect(open, &QPushButton::clicked, this, [this] {
        if (_actions.open) _actions.open();
    });
    foot->addWidget(open);
    column->addLayout(foot);
}

MeetingSummaryTab::MeetingSummaryTab(const MeetingItem& meeting, std::function<void(QString)> onOpenNote, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("meetingSummaryTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QString markdown = meeting.summary.trimmed();
    if (markdown.isEmpty()) markdown = meeting.rawMarkdown.trimmed();
    if (markdown.isEmpty() && meeting.decisions.isEmpty() && meeting.actionItems.isEmpty()) {
        QLabel* none = text(QStringLiteral("No summary generated for this meeting yet."), QStringLiteral("noSummary"), muted(13));
        none->setAlignment(Qt::AlignCenter);
        outer->addWidget(none);
        return;
    }
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (!markdown.isEmpty()) {
        // The summary is in the note body format: drawn as a note reads, a leading heading that
        // repeats the title left out.
        auto* view = new note_editor::NoteMarkdownView(markdown, meeting.title.trimmed().isEmpty() ? std::nullopt
                                                                                                  : std::optional(meeting.title));
        view->setObjectName(QStringLiteral("summaryMarkdown"));
        view->setAccessibleName(QStringLiteral("Meeting summary"));
        connect(view, &note_editor::NoteMarkdownView::openNote, view, [onOpenNote](const QString& id) {
            if (!id.isEmpty() && onOpenNote) onOpenNote(id);
        });
        column->addWidget(section(view, QStringLiteral("summarySection")));
    }
    if (!meeting.decisions.isEmpty())
        column->addWidget(bulletSection(QStringLiteral("emblem-ok-symbolic"), QStringLiteral("Key Decisions"), meeting.decisions, false,
                                        QStringLiteral("decisionsSection")));
    if (!meeting.actionItems.isEmpty())
        column->addWidget(bulletSection(QStringLiteral("view-list-symbolic"), QStringLiteral("Action Items"), meeting.actionItems, true,
                                        QStringLiteral("actionItemsSection")));
    outer->addWidget(new FadeSlideIn(content, 8));
}

MeetingTranscriptTab::MeetingTranscriptTab(const MeetingItem& meeting, QWidget* parent) : QWidget(parent), _meeting(meeting) {
    setObjectName(QStringLiteral("meetingTranscriptTab"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void MeetingTranscriptTab::setMode(TranscriptViewMode mode) {
    if (_mode == mode) return;
    _mode = mode;
    rebuild();
}

void MeetingTranscriptTab::rebuild() {
    if (_body) {
        _body->hide();
        _body->setParent(nullptr);
        _body->deleteLater();
    }
    _body = new QWidget;
    auto* column = new QVBoxLayout(_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (_meeting.segments.empty()) {
        const QStringList paragraphs = transcriptParagraphs(_meeting.transcript);
        if (paragraphs.isEmpty()) column->addWidget(noTranscript());
        for (const QString& p : paragraphs) column->addWidget(section(directed(p, QStringLiteral("rawText")), QStringLiteral("rawTranscriptCard")));
    } else {
        const std::vector<TranscriptBlock> blocks =
            buildTranscriptBlocks(meetingSpeakerDisplayMap(_meeting.segments), _mode, _meeting.segments);
        auto* head = new QHBoxLayout;
        auto* tabs = new SlidingPillTabs({QStringLiteral("Detailed"), QStringLiteral("Compact")},
                                         _mode == TranscriptViewMode::detailed ? 0 : 1);
        tabs->setObjectName(QStringLiteral("transcriptMode"));
        tabs->setFixedWidth(200);
        connect(tabs, &SlidingPillTabs::changed, this, [this](int index) {
            QMetaObject::invokeMethod(
                this, [this, index] { setMode(index == 0 ? TranscriptViewMode::detailed : TranscriptViewMode::compact); },
                Qt::QueuedConnection);
        });
        head->addWidget(tabs);
        head->addStretch(1);
        const QString unit = _mode == TranscriptViewMode::compact ? QStringLiteral(" turns") : QStringLiteral(" lines");
        head->addWidget(text(QString::number(blocks.size()) + unit, QStringLiteral("transcriptCount"), muted(12)));
        column->addLayout(head);
        column->addSpacing(4);
        if (blocks.empty()) column->addWidget(noTranscript());
        for (const TranscriptBlock& block : blocks) column->addWidget(segmentCard(block, _mode == TranscriptViewMode::compact));
    }
    column->addStretch(1);
    _column->addWidget(_body);
    _body->show();
}

}  // namespace tamvo

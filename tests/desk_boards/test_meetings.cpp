// The meetings board, the meeting detail view and the transcript grouping: states against a
// loopback backend, the label rules as tables, and the pages drawn offscreen.

#include "screens/meetings/meeting_texts.h"
#include "screens/meetings/meeting_views.h"
#include "screens/meetings/meetings_board.h"

#include "desk_backend.h"
#include "shot_checks.h"
#include "platform/meeting_speakers.h"
#include "platform/workspace_signals.h"
#include "support/test_env.h"
#include "theme/canvas.h"
#include "widgets/desk/desk_message.h"
#include "widgets/desk/fade_slide_in.h"
#include "widgets/desk/line_clamp_label.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tamvo {
namespace test_meetings {

using test::DeskBackend;
using Json = nlohmann::ordered_json;

constexpr int kBound = 10'000;  // ms; only a bound

const QByteArray kMeetings = R"([
  {"id":"m1","title":"Weekly sync","meetingType":"standup","status":"ready","summary":"Shipped the beta","durationSeconds":600},
  {"id":"m2","title":"Acme","meetingType":"client_call","status":" Processing ","summary":"Pricing talk","noteId":"n2"},
  {"id":"m3","title":"","meetingType":"","status":"failed","summary":""}
])";

QStringList ids(const std::vector<MeetingItem>& meetings) {
    QStringList out;
    for (const MeetingItem& m : meetings) out << m.id;
    return out;
}

TEST(MeetingTexts, Labels) {
    const struct {
        const char* type;
        const char* card;
        const char* detail;
    } types[] = {
        {"standup", "Standup", "Standup"},
        {"Brainstorm", "Brainstorming", "Brainstorming"},
        {"client_call", "client call", "Client Call"},
        {"Client_Call ", "Client Call ", "Client Call"},
        {"sales_call", "sales call", "sales call"},
        {"", "General", "General"},
        {"  ", "General", "  "},
    };
    for (const auto& t : types) {
        EXPECT_EQ(meetingtext::cardType(QString::fromLatin1(t.type)), QLatin1String(t.card)) << t.type;
        EXPECT_EQ(meetingtext::detailType(QString::fromLatin1(t.type)), QLatin1String(t.detail)) << t.type;
    }
    EXPECT_EQ(meetingtext::status(QStringLiteral(" Processing ")), QLatin1String("Processing"));
    EXPECT_EQ(meetingtext::status(QStringLiteral("FAILED")), QLatin1String("Failed"));
    EXPECT_EQ(meetingtext::status(QStringLiteral("ready")), QLatin1String("Completed"));
    EXPECT_EQ(meetingtext::language(QStringLiteral("en")), QStringLiteral("English"));
    EXPECT_EQ(meetingtext::language(QStringLiteral("ar")), QStringLiteral("Arabic"));
    EXPECT_EQ(meetingtext::language(QStringLiteral("fr")), QStringLiteral("fr"));
    EXPECT_FALSE(meetingtext::language(QStringLiteral("same_as_meeting")));
    EXPECT_FALSE(meetingtext::language(QString()));
    EXPECT_EQ(meetingtext::count(0), QLatin1String("0 meetings"));
    EXPECT_EQ(meetingtext::count(1), QLatin1String("1 meeting"));
    EXPECT_EQ(meetingtext::count(7), QLatin1String("7 meetings"));
}

TEST(MeetingTexts, ExportedNoteId) {
    const MeetingItem own = MeetingItem::fromJson(Json::parse(R"({"id":"m","noteId":"own"})"));
    const MeetingItem none = MeetingItem::fromJson(Json::parse(R"({"id":"m"})"));
    const struct {
        const char* answer;
        const MeetingItem* meeting;
        std::optional<QString> expected;
        bool fails;
    } cases[] = {
        {R"({"noteId":"n1","pageId":"p1"})", &own, QStringLiteral("n1"), false},
        {R"({"noteId":null,"pageId":"p1"})", &own, QStringLiteral("p1"), false},
        {R"({})", &own, QStringLiteral("own"), false},
        {R"({})", &none, std::nullopt, false},
        {R"({"noteId":42})", &own, std::nullopt, true},
        {R"({"pageId":["x"]})", &own, std::nullopt, true},
        // A non-text page id is never consulted while the note id is a text.
        {R"({"noteId":"n1","pageId":7})", &own, QStringLiteral("n1"), false},
    };
    for (const auto& c : cases) {
        if (c.fails) {
            EXPECT_THROW(meetingtext::exportedNoteId(Json::parse(c.answer), *c.meeting), meetingtext::ExportAnswerError) << c.answer;
        } else {
            EXPECT_EQ(meetingtext::exportedNoteId(Json::parse(c.answer), *c.meeting), c.expected) << c.answer;
        }
    }
}

TEST(MeetingTranscript, MeaningfulLength) {
    const struct {
        QString text;
        int length;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("."), 1},
        {QStringLiteral("a b"), 2},
        {QStringLiteral("ok"), 2},
        {QStringLiteral("\u200B\u200Ba\u00AD\uFEFF"), 1},
        {QStringLiteral(" \u2066\u2069 \t\n"), 0},
        {QStringLiteral("\u00A0x\u3000y\u2028"), 2},  // Unicode white space goes too
        {QString::fromUtf8("😀"), 2},  // one character outside the BMP counts two
        {QStringLiteral("<b>"), 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(meaningfulTranscriptLength(c.text), c.length) << c.text.toStdString();
        EXPECT_EQ(isDisplayableTranscriptText(c.text), c.length >= 2);
    }
}

DiarizedSegment segment(const char* speaker, const char* text, const char* source = "system", double start = 0,
                        const char* name = "") {
    DiarizedSegment s;
    s.speaker = QString::fromLatin1(speaker);
    s.text = QString::fromUtf8(text);
    s.source = QString::fromLatin1(source);
    s.start = start;
    s.displayName = QString::fromLatin1(name);
    return s;
}

TEST(MeetingTranscript, CompactMergesTurnsByDisplayName) {
    const std::vector<DiarizedSegment> segments{
        segment("A", "first  one", "mic", 1, "Ann"),   segment("A", "x", "mic", 2, "Ann"),  // hidden: one letter
        segment("A", "second\nline", "system", 3, "Ann"), segment("B", "reply", "system", 4, "Bo"),
        segment("A", "again", "mic", 5, "Ann"),
    };
    const auto names = meetingSpeakerDisplayMap(segments);
    const std::vector<TranscriptBlock> compact = buildTranscriptBlocks(names, TranscriptViewMode::compact, segments);
    ASSERT_EQ(compact.size(), 3u);
    EXPECT_EQ(compact[0], (TranscriptBlock{"Ann", "mic", 1, "first one second line", 2}));
    EXPECT_EQ(compact[1].speakerName, QLatin1String("Bo"));
    EXPECT_EQ(compact[2].text, QLatin1String("again"));
    const std::vector<TranscriptBlock> detailed = buildTranscriptBlocks(names, TranscriptViewMode::detailed, segments);
    ASSERT_EQ(detailed.size(), 4u);
    EXPECT_EQ(detailed[1].text, QLatin1String("second\nline")) << "detailed keeps inner breaks";
    EXPECT_EQ(detailed[1].segmentCount, 1);
    EXPECT_TRUE(buildTranscriptBlocks(names, TranscriptViewMode::compact, {segment("A", ".")}).empty());
}

TEST(MeetingTranscript, RawParagraphs) {
    EXPECT_EQ(transcriptParagraphs(QStringLiteral("One para.\n\n  Two para. \n\n x ")), (QStringList{"One para.", "Two para."}));
    EXPECT_EQ(transcriptParagraphs(QStringLiteral("Kept\n  \nwhole")), (QStringList{"Kept\n  \nwhole"}));
    EXPECT_TRUE(transcriptParagraphs(QStringLiteral("   ")).isEmpty());
}

class MeetingsBoardTest : public ::testing::Test {
protected:
    MeetingsBoardTest() {
        backend.answer("GET", "/meeting/sessions", kMeetings);
        backend.answer("DELETE", "/meeting/sessions/*", "{}");
        backend.answer("POST", "/meeting/sessions/*/export-note", R"({"noteId":null,"pageId":"p9"})");
    }

    MeetingsBoard& open() {
        board = std::make_unique<MeetingsBoard>(
            backend.client(), [this](QString id) { openedMeetings << id; }, [this](QString id) { openedNotes << id; });
        board->resize(900, 800);
        board->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !board->state().loading(); }, kBound));
        // The cards fade in once shown.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (const FadeSlideIn* f : board->findChildren<FadeSlideIn*>())
                    if (f->isVisibleTo(board.get()) && f->progress() < 1) return false;
                return true;
            },
            kBound));
        return *board;
    }

    template <typename T>
    QList<T*> shown(const QString& name) const {
        QList<T*> out;
        for (T* w : board->findChildren<T*>(name))
            if (w->isVisibleTo(board.get())) out << w;
        return out;
    }

    DeskBackend backend;
    std::unique_ptr<MeetingsBoard> board;
    QStringList openedMeetings;
    QStringList openedNotes;
};

TEST_F(MeetingsBoardTest, SearchFiltersByTitleSummaryAndStoredType) {
    open();
    EXPECT_EQ(shown<QLabel>(QStringLiteral("meetingsCount")).first()->text(), QLatin1String("3 meetings"));
    const struct {
        const char* query;
        QStringList ids;
    } cases[] = {
        {"", {"m1", "m2", "m3"}}, {"call", {"m2"}}, {"BETA", {"m1"}}, {" ", {"m2", "m1"}}, {"zzz", {}},
    };
    for (const auto& c : cases) {
        board->state().setQuery(QString::fromLatin1(c.query));
        QStringList got = ids(board->state().filtered());
        QStringList want = c.ids;
        got.sort();
        want.sort();
        EXPECT_EQ(got, want) << '"' << c.query << '"';
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(shown<QLabel>(QStringLiteral("meetingsNoMatch")).first()->text(), QLatin1String("No meetings match \"zzz\""));
    EXPECT_EQ(shown<QLabel>(QStringLiteral("meetingsCount")).first()->text(), QLatin1String("3 meetings")) << "counts all";
}

TEST_F(MeetingsBoardTest, DeleteAndExport) {
    open();
    test::run(board->state().deleteMeeting(QStringLiteral("m1")));
    EXPECT_EQ(ids(board->state().meetings()), (QStringList{"m2", "m3"}));
    EXPECT_EQ(backend.requests("DELETE", "/meeting/sessions/m1").size(), 1);
    EXPECT_EQ(backend.requests("GET", "/meeting/sessions").size(), 1) << "no reload";

    test::run(board->state().exportToNote(board->state().meetings().front()));
    EXPECT_EQ(openedNotes, QStringList{"p9"});
    EXPECT_TRUE(backend.requests("POST", "/meeting/sessions/m2/export-note").first().body.isEmpty());

    backend.answer("POST", "/meeting/sessions/*/export-note", R"({"noteId":5})");
    test::run(board->state().exportToNote(board->state().meetings().front()));
    EXPECT_EQ(board->state().error(), QStringLiteral("Could not export meeting note."));
    EXPECT_EQ(openedNotes.size(), 1);

    backend.fail("DELETE", "/meeting/sessions/*", "nope");
    test::run(board->state().deleteMeeting(QStringLiteral("m2")));
    EXPECT_EQ(board->state().error(), QStringLiteral("Could not delete meeting."));
    EXPECT_EQ(board->state().meetings().size(), 2u);
}

TEST_F(MeetingsBoardTest, AFailedFirstLoadShowsOnlyTheErrorAndRetry) {
    backend.fail("GET", "/meeting/sessions", "Gateway down", 502);
    open();
    EXPECT_EQ(shown<DeskMessage>(QStringLiteral("meetingsError")).first()->text(), QLatin1String("Gateway down"));
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("meetingsRetry")).size(), 1);
    EXPECT_TRUE(shown<QWidget>(QStringLiteral("meetingsEmpty")).isEmpty());
    EXPECT_TRUE(shown<QWidget>(QStringLiteral("meetingsCountPill")).isEmpty()) << "no count of a list that did not load";
    backend.answer("GET", "/meeting/sessions", kMeetings);
    QTest::mouseClick(shown<QPushButton>(QStringLiteral("meetingsRetry")).first(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return board->state().meetings().size() == 3; }, kBound));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown<QWidget>(QStringLiteral("meetingsCountPill")).isEmpty(); }, kBound));
    EXPECT_TRUE(shown<QWidget>(QStringLiteral("meetingsFailure")).isEmpty());
}

TEST_F(MeetingsBoardTest, ASavedRecordingJoinsTheOpenBoard) {
    open();
    const qsizetype before = backend.requests("GET", "/meeting/sessions").size();
    backend.answer("GET", "/meeting/sessions", R"([{"id":"m9","title":"Just recorded","status":"processing"}])");
    emit WorkspaceSignals::instance().meetingSaved(QStringLiteral("m9"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ids(board->state().meetings()) == QStringList{"m9"}; }, kBound));
    EXPECT_EQ(backend.requests("GET", "/meeting/sessions").size(), before + 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return board->findChild<MeetingCard*>(QStringLiteral("meetingCard-m9")) != nullptr; }, kBound));
}

TEST_F(MeetingsBoardTest, ATappedCardOpensItsMeeting) {
    open();
    auto* card = board->findChild<MeetingCard*>(QStringLiteral("meetingCard-m2"));
    ASSERT_TRUE(card);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, card->height() - 10));
    EXPECT_EQ(openedMeetings, QStringList{"m2"});
    QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("meetingOpen")), Qt::LeftButton);
    EXPECT_EQ(openedMeetings, (QStringList{"m2", "m2"}));
    QStringList statuses;
    for (QLabel* l : shown<QLabel>(QStringLiteral("meetingStatus"))) statuses << l->text();
    EXPECT_EQ(statuses, (QStringList{"Completed", "Processing", "Failed"}));
}

// From the keyboard: Tab comes to a card, Return or Space opens its meeting; a screen reader sees a
// button named by the meeting's title (told apart by what the card shows) whose press opens it.
TEST_F(MeetingsBoardTest, TheKeyboardAndAScreenReaderOpenACard) {
    open();
    board->activateWindow();
    QApplication::setActiveWindow(board.get());
    auto* card = board->findChild<MeetingCard*>(QStringLiteral("meetingCard-m1"));
    ASSERT_TRUE(card);
    // Tab from the search field reaches the first card.
    auto* search = board->findChild<QLineEdit*>(QStringLiteral("meetingsSearch"));
    ASSERT_TRUE(search);
    search->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 20 && !card->hasFocus(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(card->hasFocus()) << "Tab never reached the first meeting's card";
    QTest::keyClick(card, Qt::Key_Return);
    EXPECT_EQ(openedMeetings, QStringList{"m1"});
    QTest::keyClick(card, Qt::Key_Space);
    EXPECT_EQ(openedMeetings, (QStringList{"m1", "m1"}));

    auto* untitled = board->findChild<MeetingCard*>(QStringLiteral("meetingCard-m3"));
    ASSERT_TRUE(untitled);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(untitled);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_EQ(face->text(QAccessible::Name), QLatin1String("Untitled Meeting"));
    EXPECT_TRUE(face->text(QAccessible::Description).contains(QLatin1String("Failed"))) << face->text(QAccessible::Description).toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(card)->text(QAccessible::Name), QLatin1String("Weekly sync"));
    ASSERT_NE(face->actionInterface(), nullptr);
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(openedMeetings, (QStringList{"m1", "m1", "m3"}));
}

// A long summary shows two whole lines, the second ending in an ellipsis: no line is cut through.
TEST(MeetingCardPreview, ALongSummaryShowsTwoWholeLines) {
    MeetingItem meeting;
    meeting.id = QStringLiteral("m7");
    meeting.title = QStringLiteral("Planning");
    meeting.status = QStringLiteral("ready");
    meeting.summary = QStringLiteral("So we looked at the launch plan and the budget for next quarter and then Sam will send "
                                     "the notes to everyone by Friday and Ana needs to book the room for the review.");
    MeetingCard card(meeting, {});
    card.resize(300, 400);
    card.show();
    QCoreApplication::processEvents();
    auto* preview = card.findChild<LineClampLabel*>(QStringLiteral("meetingSummary"));
    ASSERT_NE(preview, nullptr);
    const QStringList lines = preview->visibleLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("…"))) << lines.last().toStdString();
    EXPECT_GE(preview->height(), preview->fontMetrics().lineSpacing() * 2) << "both lines are whole";
    EXPECT_EQ(preview->text(), meeting.summary);
}

TEST_F(MeetingsBoardTest, Screenshot) {
    open();
    const QImage shot = board->grab().toImage();
    EXPECT_TRUE(test::pixelIs(shot, QPoint(2, 300), QColor::fromRgba(Canvas::paper)));
    auto* card = board->findChild<MeetingCard*>(QStringLiteral("meetingCard-m1"));
    const QPoint inside = card->mapTo(board.get(), QPoint(card->width() / 2, card->height() / 2));
    EXPECT_TRUE(test::pixelIs(shot, inside, QColor::fromRgba(Canvas::card)));
    EXPECT_GE(card->height(), 90);
    // "Open →" is drawn in the accent colour.
    QPushButton* openLabel = card->findChild<QPushButton*>(QStringLiteral("meetingOpen"));
    const QRect area(openLabel->mapTo(board.get(), QPoint()), openLabel->size());
    int accentPixels = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            accentPixels += test::pixelIs(shot, QPoint(x, y), QColor::fromRgba(Canvas::accent), 24) ? 1 : 0;
    EXPECT_GT(accentPixels, 10);
    if (const QString dir = qEnvironmentVariable("TAMVO_SHOT_DIR"); !dir.isEmpty()) shot.save(dir + QStringLiteral("/meetings.png"));
}

class MeetingDetailTest : public ::testing::Test {
protected:
    MeetingDetailTest() {
        backend.answer("GET", "/meeting/sessions/*", R"({"id":"m1","title":"Weekly sync","meetingType":"client_call",
          "durationSeconds":0,"createdAt":"","summaryLanguage":"fr","summary":"# Weekly sync\n\nWe shipped.",
          "actionItems":["Write notes"],"segments":[
            {"speaker":"A","text":"Hello all","source":"mic","start":0},
            {"speaker":"A","text":"and welcome","source":"mic","start":2},
            {"speaker":"B","text":"Thanks","source":"system","start":4}]})");
        backend.answer("PATCH", "/meeting/sessions/*", R"({"id":"m1","title":"Renamed"})");
        backend.answer("DELETE", "/meeting/sessions/*", "{}");
        backend.answer("POST", "/meeting/sessions/*/export-note", R"({"noteId":"n7"})");
    }

    MeetingDetailView& open() {
        MeetingDetailState::Actions actions;
        actions.openNote = [this](QString id) { notes << id; };
        actions.back = [this] { ++backs; };
        actions.deleted = [this](QString id) { deleted << id; };
        view = std::make_unique<MeetingDetailView>(QStringLiteral("m1"), backend.client(), std::move(actions));
        view->resize(900, 800);
        view->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view->state().loading(); }, kBound));
        QCoreApplication::processEvents();
        return *view;
    }

    template <typename T>
    QList<T*> shown(const QString& name) const {
        QList<T*> out;
        for (T* w : view->findChildren<T*>(name))
            if (w->isVisibleTo(view.get())) out << w;
        return out;
    }

    void key(int k, Qt::KeyboardModifiers mods = {}, bool repeat = false) {
        QKeyEvent press(QEvent::KeyPress, k, mods, QString(), repeat);
        QCoreApplication::sendEvent(view.get(), &press);
        QCoreApplication::processEvents();
    }

    DeskBackend backend;
    std::unique_ptr<MeetingDetailView> view;
    QStringList notes;
    QStringList deleted;
    int backs = 0;
};

TEST_F(MeetingDetailTest, KeysSwitchTabsAndLeaveButNotWhileEditing) {
    open();
    EXPECT_EQ(view->state().tab(), 0);
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        int tab;
    } cases[] = {
        {Qt::Key_2, {}, 1}, {Qt::Key_1, Qt::ControlModifier, 0}, {Qt::Key_2, Qt::KeypadModifier, 1}, {Qt::Key_A, {}, 1},
    };
    for (const auto& c : cases) {
        key(c.key, c.mods);
        EXPECT_EQ(view->state().tab(), c.tab) << c.key;
    }
    EXPECT_EQ(shown<QLabel>(QStringLiteral("transcriptCount")).first()->text(), QLatin1String("2 turns"));
    key(Qt::Key_1, {}, true);
    EXPECT_EQ(view->state().tab(), 1) << "repeats are ignored";
    view->state().startEditing();
    key(Qt::Key_1);
    key(Qt::Key_Escape);
    EXPECT_EQ(view->state().tab(), 1);
    EXPECT_EQ(backs, 0);
    view->state().cancelEditing();
    key(Qt::Key_Escape);
    EXPECT_EQ(backs, 1);
}

// The keys work while the Summary and Transcript choices have the keyboard too: typed there, they
// are no letters for the choices to look for.
TEST_F(MeetingDetailTest, TheKeysWorkWithTheKeyboardOnTheTabs) {
    open();
    view->activateWindow();
    QApplication::setActiveWindow(view.get());
    QWidget* summary = view->findChild<QWidget*>(QStringLiteral("tab0"));
    ASSERT_TRUE(summary);
    summary->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->state().tab() == 1; }, kBound)) << "2 on the Summary tab";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->state().tab() == 0; }, kBound)) << "1 on the tabs";
    EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), QStringLiteral("tab0"))
        << "the keyboard stays on the tabs";
}

TEST_F(MeetingDetailTest, TheTranscriptKeepsItsModeUntilItsTabIsChosenAgain) {
    open();
    key(Qt::Key_2);
    auto mode = [&] {
        QList<MeetingTranscriptTab*> tabs = shown<MeetingTranscriptTab>(QStringLiteral("meetingTranscriptTab"));
        return tabs.size() == 1 ? std::optional(tabs.first()->mode()) : std::nullopt;
    };
    ASSERT_EQ(mode(), TranscriptViewMode::compact);
    shown<MeetingTranscriptTab>(QStringLiteral("meetingTranscriptTab")).first()->setMode(TranscriptViewMode::detailed);
    QCoreApplication::processEvents();
    const QList<QLabel*> count = shown<QLabel>(QStringLiteral("transcriptCount"));
    ASSERT_EQ(count.size(), 1);
    EXPECT_EQ(count.first()->text(), QLatin1String("3 lines"));
    view->state().setConfirmingDelete(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(mode(), TranscriptViewMode::detailed) << "other changes keep the tab as it is";
    key(Qt::Key_1);
    key(Qt::Key_2);
    EXPECT_EQ(mode(), TranscriptViewMode::compact);
}

TEST_F(MeetingDetailTest, TitleSaveRules) {
    open();
    // A new edit starts with the whole title selected.
    view->state().startEditing();
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->titleField());
    EXPECT_EQ(view->titleField()->selectedText(), QLatin1String("Weekly sync"));
    view->state().cancelEditing();
    const struct {
        const char* typed;
        bool sends;
    } cases[] = {{"  Weekly sync ", false}, {"   ", false}, {"  Renamed  ", true}};
    for (const auto& c : cases) {
        view->state().startEditing();
        const qsizetype before = backend.requests("PATCH", "/meeting/sessions/m1").size();
        test::run(view->state().saveTitle(QString::fromLatin1(c.typed)));
        EXPECT_EQ(backend.requests("PATCH", "/meeting/sessions/m1").size(), before + (c.sends ? 1 : 0)) << c.typed;
        EXPECT_FALSE(view->state().editingTitle());
    }
    EXPECT_EQ(Json::parse(backend.requests("PATCH", "/meeting/sessions/m1").last().body), Json::parse(R"({"title":"Renamed"})"));
    EXPECT_EQ(view->state().meeting()->title, QLatin1String("Renamed"));

    backend.fail("PATCH", "/meeting/sessions/*", "no");
    view->state().startEditing();
    test::run(view->state().saveTitle(QStringLiteral("Other")));
    EXPECT_EQ(view->state().error(), QStringLiteral("Could not update title."));
    EXPECT_TRUE(view->state().editingTitle());
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->titleField());
    EXPECT_TRUE(view->titleField()->isEnabled());
}

TEST_F(MeetingDetailTest, ExportTurnsTheButtonIntoOpenAndDeleteLeaves) {
    open();
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("meetingSaveNote")).size(), 1);
    QStringList pills;
    for (QLabel* l : view->findChildren<QLabel*>())
        if (l->objectName().startsWith(QLatin1String("pill")) && l->isVisibleTo(view.get())) pills << l->text();
    EXPECT_EQ(pills, (QStringList{"Client Call", "fr"}));
    test::run(view->state().exportToNote());
    EXPECT_EQ(notes, QStringList{"n7"});
    QCoreApplication::processEvents();
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("meetingOpenNote")).size(), 1);

    backend.fail("DELETE", "/meeting/sessions/*", "no");
    view->state().setConfirmingDelete(true);
    test::run(view->state().deleteMeeting());
    EXPECT_EQ(view->state().error(), QStringLiteral("Could not delete meeting."));
    EXPECT_FALSE(view->state().confirmingDelete());
    backend.answer("DELETE", "/meeting/sessions/*", "{}");
    test::run(view->state().deleteMeeting());
    EXPECT_EQ(deleted, QStringList{"m1"});
    EXPECT_EQ(backs, 1);
}

TEST_F(MeetingDetailTest, AMissingMeetingOffersGoBack) {
    backend.fail("GET", "/meeting/sessions/*", "Meeting gone", 404);
    open();
    EXPECT_EQ(shown<QLabel>(QStringLiteral("meetingMissingText")).first()->text(), QLatin1String("Meeting gone"));
    QTest::mouseClick(shown<QPushButton>(QStringLiteral("meetingGoBack")).first(), Qt::LeftButton);
    EXPECT_EQ(backs, 1);
}

// What the window shows, as its backing store holds it after the entrances have played.
QImage windowShot(QWidget& window) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const FadeSlideIn* f : window.findChildren<FadeSlideIn*>())
                if (f->isVisibleTo(&window) && f->effectActive()) return false;
            return true;
        },
        kBound));
    window.repaint();
    QCoreApplication::processEvents();
    return window.screen()->grabWindow(window.winId()).toImage();
}

TEST_F(MeetingDetailTest, ScreenshotOfBothTabs) {
    open();
    // The summary tab opens first; its text is drawn inside its card.
    QImage shot = windowShot(*view);
    QList<QWidget*> summary = shown<QWidget>(QStringLiteral("summaryMarkdown"));
    ASSERT_EQ(summary.size(), 1);
    const QRect summaryBox(summary.first()->mapTo(view.get(), QPoint()), summary.first()->size());
    EXPECT_GT(test::inkPixels(shot, summaryBox), 20) << "the summary's text is not on screen";
    QList<QWidget*> summaryCard = shown<QWidget>(QStringLiteral("summarySection"));
    ASSERT_EQ(summaryCard.size(), 1);
    EXPECT_TRUE(test::pixelIs(shot,
                              summaryCard.first()->mapTo(view.get(), QPoint(summaryCard.first()->width() - 30,
                                                                            summaryCard.first()->height() / 2)),
                              QColor::fromRgba(Canvas::card)));
    QList<QWidget*> items = shown<QWidget>(QStringLiteral("actionItemsSection"));
    ASSERT_EQ(items.size(), 1);
    EXPECT_GT(test::inkPixels(shot, QRect(items.first()->mapTo(view.get(), QPoint()), items.first()->size())), 20);
    EXPECT_TRUE(shown<QWidget>(QStringLiteral("segmentCard")).isEmpty());
    if (const QString dir = qEnvironmentVariable("TAMVO_SHOT_DIR"); !dir.isEmpty()) shot.save(dir + QStringLiteral("/meeting-summary.png"));

    // The transcript tab: its cards in order, drawn on the card colour, with the summary gone.
    key(Qt::Key_2);
    shot = windowShot(*view);
    EXPECT_TRUE(shown<QWidget>(QStringLiteral("summaryMarkdown")).isEmpty());
    QList<QWidget*> cards = shown<QWidget>(QStringLiteral("segmentCard"));
    ASSERT_EQ(cards.size(), 2);
    EXPECT_TRUE(test::pixelIs(shot, cards.first()->mapTo(view.get(), QPoint(cards.first()->width() - 30, cards.first()->height() / 2)),
                              QColor::fromRgba(Canvas::card)));
    EXPECT_LT(cards.first()->mapTo(view.get(), QPoint()).y(), cards.last()->mapTo(view.get(), QPoint()).y());
    for (QWidget* card : cards) {
        QLabel* text = card->findChild<QLabel*>(QStringLiteral("segmentText"));
        ASSERT_TRUE(text);
        EXPECT_GT(test::inkPixels(shot, QRect(text->mapTo(view.get(), QPoint()), text->size())), 10) << text->text().toStdString();
    }
    if (const QString dir = qEnvironmentVariable("TAMVO_SHOT_DIR"); !dir.isEmpty())
        shot.save(dir + QStringLiteral("/meeting-transcript.png"));
}

}  // namespace test_meetings
}  // namespace tamvo

namespace tamvo {
namespace test_meetings {

TEST(MeetingSummary, SectionsShownForWhatTheMeetingHolds) {
    MeetingItem none;
    MeetingSummaryTab empty(none, {});
    EXPECT_TRUE(empty.findChild<QLabel*>(QStringLiteral("noSummary")));
    EXPECT_FALSE(empty.findChild<QWidget*>(QStringLiteral("summarySection")));

    MeetingItem onlyItems;
    onlyItems.actionItems = {QStringLiteral("Send notes"), QStringLiteral("<b>Book</b> room")};
    MeetingSummaryTab items(onlyItems, {});
    EXPECT_FALSE(items.findChild<QWidget*>(QStringLiteral("summarySection")));
    EXPECT_FALSE(items.findChild<QWidget*>(QStringLiteral("decisionsSection")));
    ASSERT_TRUE(items.findChild<QWidget*>(QStringLiteral("actionItemsSection")));
    QStringList markers;
    QStringList texts;
    for (QLabel* l : items.findChildren<QLabel*>(QStringLiteral("itemMarker"))) markers << l->text();
    for (QLabel* l : items.findChildren<QLabel*>(QStringLiteral("itemText"))) texts << l->text();
    EXPECT_EQ(markers, (QStringList{"☐", "☐"}));
    EXPECT_EQ(texts, (QStringList{"Send notes", "<b>Book</b> room"}));
    EXPECT_EQ(items.findChildren<QLabel*>(QStringLiteral("itemText")).last()->textFormat(), Qt::PlainText);

    // The raw markdown stands in for an empty summary; a leading heading repeating the title goes.
    MeetingItem raw;
    raw.title = QStringLiteral("Plan");
    raw.rawMarkdown = QStringLiteral("# Plan\n\nWe **agreed** on <i>dates</i>.");
    raw.decisions = {QStringLiteral("Ship friday")};
    MeetingSummaryTab markdown(raw, {});
    markdown.resize(640, 600);
    markdown.show();
    auto* view = markdown.findChild<QWidget*>(QStringLiteral("summaryMarkdown"));
    ASSERT_TRUE(view);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->findChildren<QTextBrowser*>().isEmpty(); }, kBound));
    QStringList shownText;
    for (QTextBrowser* body : view->findChildren<QTextBrowser*>()) shownText << body->toPlainText();
    EXPECT_EQ(shownText, QStringList{"We agreed on <i>dates</i>."});
    EXPECT_TRUE(markdown.findChild<QWidget*>(QStringLiteral("decisionsSection")));
}

TEST(MeetingSummary, ArabicActionItemsReadRightToLeft) {
    MeetingItem m;
    m.actionItems = {QStringLiteral("إرسال الملاحظات"), QStringLiteral("مراجعة الخطة")};
    MeetingSummaryTab tab(m, {});
    QWidget* section = tab.findChild<QWidget*>(QStringLiteral("actionItemsSection"));
    ASSERT_TRUE(section);
    QLabel* text = section->findChild<QLabel*>(QStringLiteral("itemText"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->parentWidget()->layoutDirection(), Qt::RightToLeft);
}

}  // namespace test_meetings
}  // namespace tamvo

namespace tamvo {
namespace test_meetings {

TEST(MeetingTranscript, ARightToLeftCardEndsAtItsRightEdge) {
    const struct {
        const char* paragraph;
        bool rtl;
    } cases[] = {{"مراجعة الخطة للأسبوع القادم", true}, {"Review the plan", false}};
    for (const auto& c : cases) {
        MeetingItem m;
        m.transcript = QString::fromUtf8(c.paragraph);
        MeetingTranscriptTab tab(m);
        tab.resize(600, 300);
        tab.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
        tab.repaint();
        QCoreApplication::processEvents();
        const QImage shot = tab.screen()->grabWindow(tab.winId()).toImage();
        QLabel* text = tab.findChild<QLabel*>(QStringLiteral("rawText"));
        ASSERT_TRUE(text);
        const QRect box(text->mapTo(&tab, QPoint()), text->size());
        const int left = test::inkLeftEdge(shot, box);
        const int right = test::inkRightEdge(shot, box);
        ASSERT_GE(left, 0) << c.paragraph;
        if (c.rtl) {
            EXPECT_GE(right, box.right() - 8) << c.paragraph;
            EXPECT_GT(left, box.left() + 60) << c.paragraph;
        } else {
            EXPECT_LE(left, box.left() + 8) << c.paragraph;
        }
    }
}

}  // namespace test_meetings
}  // namespace tamvo

namespace tamvo {
namespace test_meetings {

TEST(MeetingSummary, TheReadOnlyViewDrawsCalloutCodeAndTable) {
    MeetingItem m;
    m.title = QStringLiteral("Plan");
    m.summary = QStringLiteral(
        "> 💡 Ship on friday\n\n```cpp\nint x = 1;\n```\n\n| Owner | Task |\n| --- | --- |\n| Ann | **Notes** |\n");
    MeetingSummaryTab tab(m, {});
    tab.resize(640, 700);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const FadeSlideIn* f : tab.findChildren<FadeSlideIn*>())
                if (f->effectActive()) return false;
            return tab.findChild<QWidget*>(QStringLiteral("tableGrid")) != nullptr;
        },
        kBound));
    tab.repaint();
    QCoreApplication::processEvents();
    const QImage shot = tab.screen()->grabWindow(tab.winId()).toImage();
    const auto inside = [&](const QWidget* w, QPoint at) { return w->mapTo(&tab, at); };

    auto* callout = tab.findChild<QWidget*>(QStringLiteral("calloutBox"));
    ASSERT_TRUE(callout);
    QColor tint = QColor::fromRgba(Canvas::accent);
    tint.setAlphaF(0.10f);
    EXPECT_TRUE(test::pixelIs(shot, inside(callout, QPoint(callout->width() - 6, callout->height() / 2)),
                              test::over(tint, QColor::fromRgba(Canvas::card)), 4));

    auto* code = tab.findChild<QWidget*>(QStringLiteral("codeBox"));
    ASSERT_TRUE(code);
    EXPECT_TRUE(test::pixelIs(shot, inside(code, QPoint(code->width() - 8, code->height() / 2)), QColor(0x1f, 0x1d, 0x1a)));
    auto* language = code->findChild<QLabel*>(QStringLiteral("codeLang"));
    ASSERT_TRUE(language);
    EXPECT_EQ(language->text(), QLatin1String("cpp"));
    // The code is light on the dark box.
    auto* codeText = code->findChild<QTextBrowser*>();
    ASSERT_TRUE(codeText);
    int light = 0;
    const QRect codeBox(codeText->mapTo(&tab, QPoint()), codeText->size());
    for (int y = codeBox.top(); y < codeBox.bottom(); ++y)
        for (int x = codeBox.left(); x < codeBox.right(); ++x)
            if (qGray(shot.pixel(QPoint(x, y) * shot.devicePixelRatio())) > 170) ++light;
    EXPECT_GT(light, 10);

    auto* header = tab.findChild<QLabel*>(QStringLiteral("tableHeaderCell"));
    const QList<QLabel*> cells = tab.findChildren<QLabel*>(QStringLiteral("tableCell"));
    ASSERT_TRUE(header);
    ASSERT_EQ(cells.size(), 2);
    EXPECT_EQ(cells.last()->text(), QLatin1String("**Notes**")) << "cells show their markers as written";
    const QColor headerFill(shot.pixel(inside(header, QPoint(header->width() - 3, 3)) * shot.devicePixelRatio()));
    const QColor cellFill(shot.pixel(inside(cells.first(), QPoint(cells.first()->width() - 3, 3)) * shot.devicePixelRatio()));
    EXPECT_NE(headerFill, cellFill) << "the header row is tinted";
    EXPECT_TRUE(test::pixelIs(shot, inside(cells.first(), QPoint(cells.first()->width() - 3, 3)), QColor::fromRgba(Canvas::card)));
    // A line between the header and the first row.
    EXPECT_TRUE(test::pixelIs(shot, inside(cells.first(), QPoint(cells.first()->width() / 2, -1)), QColor::fromRgba(Canvas::line)));
    if (const QString dir = qEnvironmentVariable("TAMVO_SHOT_DIR"); !dir.isEmpty()) shot.save(dir + QStringLiteral("/summary-blocks.png"));
}

}  // namespace test_meetings
}  // namespace tamvo

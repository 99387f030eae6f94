#include "selection_fixture.h"

#include <functional>
#include <memory>

namespace tamvo::test {
namespace test_text_insertion {

using os::AxElement;
using os::AxRange;
using os::AxStatus;
using os::RunningApplication;
using Delivery = TextSelectionManager::InsertDelivery;
using Code = SelectionError::Code;

const QString kReplacementFailed = SelectionError::description(Code::replacementFailed);
const RunningApplication kChrome{61, QStringLiteral("google-chrome"), QStringLiteral("Chrome")};

class InsertionTest : public SelectionFixture {
public:
    // The editor in front with "Dear team, " and the caret at its end; it is the source, and the
    // user's clipboard holds two items.
    void prepare() {
        openEditor(QStringLiteral("Dear team, "), AxRange{11, 0});
        manager.setSource(editor);
        pasteboard.simulateExternalCopy(userClipboard());
        firstWrite = pasteboard.writes().size();
    }
    void bringSelfToFront() {
        workspace.addApplication(workspace.currentApplication());
        workspace.bringToFront(workspace.currentApplication().pid);
    }
    QString clipboardText() const { return pasteboard.string().value_or(QStringLiteral("<none>")); }
    // Every write after prepare(), as plain texts (a snapshot restore shows as "<restore>").
    QStringList writesSincePrepare() const {
        QStringList texts;
        for (qsizetype i = firstWrite; i < pasteboard.writes().size(); ++i) {
            const auto& items = pasteboard.writes()[i].items;
            texts << (items == userClipboard() ? QStringLiteral("<restore>")
                                               : QString::fromUtf8(items.value(0).entries.value(0).data));
        }
        return texts;
    }
    QStringList selectionLog() const { return log.containing(QStringLiteral("TextSelection: voice insert")); }

    qsizetype firstWrite = 0;
    // A change of the field that shows only later.
    std::unique_ptr<Timer> later;
};

// ---- the paste through the clipboard ----

TEST_F(InsertionTest, ClipboardPasteRunsItsStepsOnTimeAndPutsTheClipboardBack) {
    prepare();
    bringSelfToFront();
    std::vector<std::pair<QString, qint64>> timeline;
    pasteboard.setWriteHook([&](const os::FakePasteboard::Write&) { timeline.emplace_back(QStringLiteral("write"), nowMs()); });
    QObject::connect(&workspace, &os::Workspace::applicationActivated, &workspace,
                     [&](const RunningApplication& app) { timeline.emplace_back(QStringLiteral("front:") + app.localizedName, nowMs()); });
    eventTap.setPostHook([&](const os::FakeEventTap::PostedKeyStroke& key) {
        timeline.emplace_back(QStringLiteral("key:%1").arg(key.keyCode), nowMs());
        accessibility.tree.setAttribute(field, QStringLiteral("AXSelectedText"), pasteboard.string().value_or(QString()));
    });

    auto paste = launch(manager.replaceUsingClipboard(QStringLiteral("hello")));
    finish(paste);
    ASSERT_FALSE(paste->error);
    const std::vector<std::pair<QString, qint64>> expected{
        {QStringLiteral("write"), 0}, {QStringLiteral("front:Editor"), 60}, {QStringLiteral("key:9"), 260}, {QStringLiteral("write"), 540}};
    EXPECT_EQ(timeline, expected);
    EXPECT_EQ(SelectionFixture::msOf(paste->finishedAt, origin), 540);
    EXPECT_EQ(fieldValue(field), QStringLiteral("Dear team, hello"));
    EXPECT_EQ(pasteboard.items(), userClipboard());
    EXPECT_EQ(eventTap.posts().back().targetPid, std::optional<qint64>(editor.pid));
}

TEST_F(InsertionTest, ClipboardPasteLeavesAnotherWritersClipboardAlone) {
    prepare();
    auto paste = launch(manager.replaceUsingClipboard(QStringLiteral("hello")));
    advance(std::chrono::milliseconds(400));
    ASSERT_EQ(eventTap.posts().size(), 1);
    pasteboard.simulateExternalCopy(QStringLiteral("copied meanwhile"));
    finish(paste);
    EXPECT_FALSE(paste->error);
    EXPECT_EQ(clipboardText(), QStringLiteral("copied meanwhile"));
    EXPECT_EQ(writesSincePrepare(), QStringList{QStringLiteral("hello")});
}

TEST_F(InsertionTest, ClipboardPasteStopsBeforeTheKeyAndRestores) {
    struct Case {
        const char* name;
        std::function<void(InsertionTest&)> setup;
        bool predicate;
        int cancelAtMs;  // -1: never
        std::optional<Code> error;  // none: cancelled
    };
    const std::vector<Case> cases{
        {"withdrawn", [](InsertionTest&) {}, false, -1, std::nullopt},
        {"cancelled while waiting", [](InsertionTest&) {}, true, 100, std::nullopt},
        {"source stays behind",
         [](InsertionTest& t) {
             t.bringSelfToFront();
             t.workspace.setActivationBehaviour(t.editor.pid, os::FakeWorkspace::ActivationBehaviour::acceptedButStaysBehind);
         },
         true, -1, Code::noFrontmostApp},
        {"no source", [](InsertionTest& t) { t.manager.sourceAppPID.reset(); }, true, -1, Code::noFrontmostApp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        c.setup(*this);
        const auto postsBefore = eventTap.posts().size();
        SleepCanceller cancel;
        auto paste = launch(manager.replaceUsingClipboard(QStringLiteral("hello"), [&] { return c.predicate; }, cancel));
        if (c.cancelAtMs >= 0) {
            advance(std::chrono::milliseconds(c.cancelAtMs));
            cancel.cancel();
        }
        finish(paste);
        if (c.error) {
            ASSERT_TRUE(paste->errorAs<SelectionError>());
            EXPECT_EQ(paste->errorAs<SelectionError>()->code(), *c.error);
        } else {
            EXPECT_TRUE(paste->errorAs<SelectionCancelled>());
        }
        EXPECT_EQ(eventTap.posts().size(), postsBefore);
        EXPECT_EQ(pasteboard.items(), userClipboard());
        workspace.setActivationBehaviour(editor.pid, os::FakeWorkspace::ActivationBehaviour::comesToFront);
    }
}

// ---- inserting at the cursor ----

struct InsertCase {
    const char* name;
    std::function<void(InsertionTest&)> setup;
    QString text;
    Delivery delivery;
    QString field;      // the field's value afterwards (failures cleared)
    QString clipboard;  // "<user>": the user's clipboard is back
    bool keySent;
    QString logLine;  // the one "TextSelection:" line, empty for none
};

TEST_F(InsertionTest, InsertionConfirmsByReadingTheFieldBackOrLeavesTheTextOnTheClipboard) {
    const QString fallback = QStringLiteral("TextSelection: voice insert → clipboard fallback (%1)");
    const QString unconfirmed = QStringLiteral("TextSelection: voice insert → sent to org.example.editor unconfirmed, kept on the clipboard");
    const std::vector<InsertCase> cases{
        {"confirmed", [](InsertionTest&) {}, QStringLiteral("  hello\n"), Delivery::pasted, QStringLiteral("Dear team, hello"),
         QStringLiteral("<user>"), true, QStringLiteral("TextSelection: voice insert → pasted into org.example.editor")},
        {"the field shows the paste late",
         [](InsertionTest& t) {
             // Its value reads again 0.14 s after the clipboard was put back (at 0.66 s).
             t.accessibility.tree.setFailure(t.field, QStringLiteral("AXValue"), AxStatus::cannotComplete);
             t.later = t.clock.singleShot(std::chrono::milliseconds(800), [&t] {
                 t.accessibility.tree.clearFailure(t.field, QStringLiteral("AXValue"));
             });
         },
         QStringLiteral("hello"), Delivery::pasted, QStringLiteral("Dear team, hello"), QStringLiteral("<user>"), true,
         QStringLiteral("TextSelection: voice insert → pasted into org.example.editor")},
        {"the application ignores the paste", [](InsertionTest& t) { t.pasteDelayMs = -1; }, QStringLiteral("hello"),
         Delivery::copiedToClipboard, QStringLiteral("Dear team, "), QStringLiteral("hello"), true, fallback.arg(kReplacementFailed)},
        // Where accessibility is silent the paste is still sent; it cannot be confirmed, so the
        // text stays on the clipboard.
        {"the field's value cannot be read",
         [](InsertionTest& t) { t.accessibility.tree.setFailure(t.field, QStringLiteral("AXValue"), AxStatus::cannotComplete); },
         QStringLiteral("hello"), Delivery::pastedUnconfirmed, QStringLiteral("Dear team, hello"), QStringLiteral("hello"), true,
         unconfirmed},
        {"the text was there already and the paste did nothing",
         [](InsertionTest& t) {
             t.accessibility.tree.put(t.field, QStringLiteral("AXValue"), QStringLiteral("hello there"));
             t.pasteDelayMs = -1;
         },
         QStringLiteral("hello"), Delivery::copiedToClipboard, QStringLiteral("hello there"), QStringLiteral("hello"), true,
         fallback.arg(kReplacementFailed)},
        {"the text was there already and the paste landed",
         [](InsertionTest& t) {
             t.accessibility.tree.put(t.field, QStringLiteral("AXValue"), QStringLiteral("hello "));
             t.accessibility.tree.put(t.field, QStringLiteral("AXSelectedTextRange"), AxRange{6, 0});
         },
         QStringLiteral("hello"), Delivery::pasted, QStringLiteral("hello hello"), QStringLiteral("<user>"), true,
         QStringLiteral("TextSelection: voice insert → pasted into org.example.editor")},
        {"the source stays behind",
         [](InsertionTest& t) {
             t.bringSelfToFront();
             t.workspace.setActivationBehaviour(t.editor.pid, os::FakeWorkspace::ActivationBehaviour::acceptedButStaysBehind);
         },
         QStringLiteral("hello"), Delivery::copiedToClipboard, QStringLiteral("Dear team, "), QStringLiteral("hello"), false,
         fallback.arg(SelectionError::description(Code::noFrontmostApp))},
        {"no focused field", [](InsertionTest& t) { t.accessibility.tree.setFocused(0); }, QStringLiteral("hello"),
         Delivery::pastedUnconfirmed, QStringLiteral("Dear team, "), QStringLiteral("hello"), true, unconfirmed},
        {"the application does not tell its focus, and the paste lands",
         [](InsertionTest& t) {
             t.accessibility.tree.setFailure(t.editorApp, QStringLiteral("AXFocusedUIElement"), AxStatus::cannotComplete);
         },
         QStringLiteral("hello"), Delivery::pastedUnconfirmed, QStringLiteral("Dear team, hello"), QStringLiteral("hello"), true,
         unconfirmed},
        {"the focus moved to another field that takes the paste",
         [](InsertionTest& t) {
             // The keys go to another field, while the application still names the old one as
             // its focus until a little after the paste.
             const AxElement other = t.accessibility.tree.addTextField(t.editorApp, QString(), AxRange{0, 0});
             t.accessibility.tree.setFocused(other);
             t.accessibility.tree.put(t.editorApp, QStringLiteral("AXFocusedUIElement"), t.field);
             t.later = t.clock.singleShot(std::chrono::milliseconds(100), [&t, other] {
                 t.accessibility.tree.put(t.editorApp, QStringLiteral("AXFocusedUIElement"), other);
             });
         },
         QStringLiteral("hello"), Delivery::pasted, QStringLiteral("Dear team, "), QStringLiteral("<user>"), true,
         QStringLiteral("TextSelection: voice insert → pasted into org.example.editor")},
        {"the key cannot be sent",
         [](InsertionTest& t) { t.eventTap.failPosts(os::EventTapError{os::EventTapError::Code::postFailed, {}}); },
         QStringLiteral("hello"), Delivery::copiedToClipboard, QStringLiteral("Dear team, "), QStringLiteral("hello"), false,
         fallback.arg(kReplacementFailed)},
        {"not trusted", [](InsertionTest& t) { t.accessibility.tree.setTrusted(false); }, QStringLiteral(" hello "),
         Delivery::copiedToClipboard, QStringLiteral("Dear team, "), QStringLiteral("hello"), false,
         QStringLiteral("TextSelection: voice insert → clipboard (no Accessibility)")},
        {"no source", [](InsertionTest& t) { t.manager.sourceAppPID.reset(); }, QStringLiteral("hello"),
         Delivery::copiedToClipboard, QStringLiteral("Dear team, "), QStringLiteral("hello"), false, QString()},
        {"the source is this application", [](InsertionTest& t) { t.manager.setSource(t.workspace.currentApplication()); },
         QStringLiteral("hello"), Delivery::copiedToClipboard, QStringLiteral("Dear team, "), QStringLiteral("hello"), false,
         QString()},
        {"the source has quit", [](InsertionTest& t) { t.workspace.terminate(t.editor.pid); }, QStringLiteral("hello"),
         Delivery::copiedToClipboard, QStringLiteral("Dear team, "), QStringLiteral("hello"), false, QString()},
        {"blank text", [](InsertionTest&) {}, QStringLiteral(" \n\t "), Delivery::copiedToClipboard, QStringLiteral("Dear team, "),
         QStringLiteral("<user>"), false, QString()},
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        c.setup(*this);
        log.clear();
        const auto postsBefore = eventTap.posts().size();
        auto insert = launch(manager.insertTextAtCursorPreferringSource(c.text));
        finish(insert);
        ASSERT_FALSE(insert->error);
        EXPECT_EQ(*insert->value, c.delivery);
        accessibility.tree.setTrusted(true);
        accessibility.tree.clearFailure(field, QStringLiteral("AXValue"));
        EXPECT_EQ(fieldValue(field), c.field);
        if (c.clipboard == QLatin1String("<user>")) {
            EXPECT_EQ(pasteboard.items(), userClipboard());
        } else {
            EXPECT_EQ(clipboardText(), c.clipboard);
        }
        EXPECT_EQ(eventTap.posts().size() > postsBefore, c.keySent);
        EXPECT_EQ(selectionLog(), c.logLine.isEmpty() ? QStringList() : QStringList{c.logLine});
        if (c.text.trimmed().isEmpty()) {
            EXPECT_TRUE(writesSincePrepare().isEmpty());
        }

        // Back to a well-behaved editor for the next case.
        later.reset();
        pasteDelayMs = 0;
        eventTap.failPosts(std::nullopt);
        workspace.setActivationBehaviour(editor.pid, os::FakeWorkspace::ActivationBehaviour::comesToFront);
        accessibility.tree.remove(editorApp);
        workspace.terminate(editor.pid);
    }
}

TEST_F(InsertionTest, TheApplicationInFrontIsPastedIntoAtOnceAnotherOneAfterItsActivation) {
    struct Case {
        const char* name;
        bool sourceInFront;
        qint64 keyAtMs;
        int activations;
    };
    // In front: no wait before the key. Behind: brought forward, 0.12 s for it to settle, the key.
    const std::vector<Case> cases{{"in front", true, 0, 0}, {"behind", false, 120, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        if (!c.sourceInFront) bringSelfToFront();
        postedAtMs.clear();
        const qint64 start = nowMs();
        const auto activationsBefore = workspace.activations().size();
        auto insert = launch(manager.insertTextAtCursorPreferringSource(QStringLiteral("hello")));
        finish(insert);
        EXPECT_EQ(*insert->value, Delivery::pasted);
        ASSERT_EQ(postedAtMs.size(), 1u);
        EXPECT_EQ(postedAtMs.front() - start, c.keyAtMs);
        // The confirmation comes after the key, never before it.
        EXPECT_GE(SelectionFixture::msOf(insert->finishedAt, origin), postedAtMs.front());
        EXPECT_EQ(workspace.activations().size() - activationsBefore, static_cast<std::size_t>(c.activations));
        ASSERT_TRUE(manager.lastPasteSentAt().has_value());
        EXPECT_EQ(SelectionFixture::msOf(*manager.lastPasteSentAt(), origin), postedAtMs.front());
        EXPECT_EQ(pasteboard.items(), userClipboard());
        accessibility.tree.remove(editorApp);
        workspace.terminate(editor.pid);
    }
}

// An application slow to show its field (a large document, a busy process) holds the take up only
// a moment: then the paste goes out without the field's text, a space typed first as where
// nothing shows, and the field is read back once it answers. The read that came too late is
// never made.
TEST_F(InsertionTest, AFieldThatAnswersLateHoldsThePasteUpOnlyAMoment) {
    openEditor(QStringLiteral("Dear team."), AxRange{10, 0});
    manager.setSource(editor);
    accessibilityWorker.hold();
    const qint64 start = nowMs();
    auto insert = launch(manager.insertTextAtCursorPreferringSource(QStringLiteral("hello")));
    while (eventTap.posts().size() < 2 && nowMs() < start + 5000) advance(std::chrono::milliseconds(1));
    ASSERT_EQ(eventTap.posts().size(), 2u);
    EXPECT_EQ(eventTap.posts()[0].keyCode, TextSelectionManager::spaceKeyCode);
    EXPECT_EQ(eventTap.posts()[1].keyCode, TextSelectionManager::pasteKeyCode);
    // Tens of milliseconds, the time the field is given to answer.
    EXPECT_EQ(postedAtMs.back() - start, TextSelectionManager::insertionContextDeadline.count());
    EXPECT_LT(postedAtMs.back() - start, 100);

    accessibilityWorker.release();
    finish(insert);
    EXPECT_EQ(*insert->value, Delivery::pasted);
    EXPECT_EQ(fieldValue(field), QStringLiteral("Dear team. hello"));
    EXPECT_EQ(accessibility.count(ScriptedAccessibility::CallKind::read, field, QStringLiteral("AXSelectedTextRange")), 0);
}

// An application that holds the clipboard and does not answer (a hung one) holds the paste up only
// while the user's clipboard is read, for that read's deadline; the words land, and what it held,
// which nothing could read, is not put back.
TEST_F(InsertionTest, AClipboardHolderThatDoesNotAnswerHoldsThePasteUpOnlyForItsDeadline) {
    prepare();
    const auto keyAfter = [this](bool silent) {
        accessibility.tree.put(field, QStringLiteral("AXValue"), QStringLiteral("Dear team, "));
        accessibility.tree.put(field, QStringLiteral("AXSelectedTextRange"), AxRange{11, 0});
        pasteboard.simulateExternalCopy(userClipboard());
        pasteboard.setHolderSilent(silent);
        const qint64 start = nowMs();
        const std::size_t keys = eventTap.posts().size();
        auto insert = launch(manager.insertTextAtCursorPreferringSource(QStringLiteral("hello")));
        finish(insert);
        EXPECT_EQ(*insert->value, Delivery::pasted);
        EXPECT_EQ(fieldValue(field), QStringLiteral("Dear team, hello"));
        EXPECT_EQ(eventTap.posts().size(), keys + 1);
        return postedAtMs.back() - start;
    };
    const qint64 answered = keyAfter(false);
    EXPECT_EQ(pasteboard.items(), userClipboard());
    EXPECT_TRUE(log.containing(QStringLiteral("did not answer in time")).isEmpty());

    const qint64 silent = keyAfter(true);
    EXPECT_EQ(silent - answered, TextSelectionManager::clipboardReadDeadline.count());
    EXPECT_EQ(log.containing(QStringLiteral("TextSelection: the clipboard's holder did not answer in time")).size(), 1);
    EXPECT_TRUE(pasteboard.items().isEmpty());
}

TEST_F(InsertionTest, ASupersededInsertionSendsNoKeyRestoresTheClipboardAndWritesNoFallback) {
    prepare();
    bringSelfToFront();
    bool current = true;
    auto insert = launch(manager.insertTextAtCursorPreferringSource(QStringLiteral("hello"), [&] { return current; }));
    advance(std::chrono::milliseconds(60));
    current = false;
    finish(insert);
    EXPECT_EQ(*insert->value, Delivery::copiedToClipboard);
    EXPECT_TRUE(eventTap.posts().isEmpty());
    EXPECT_EQ(pasteboard.items(), userClipboard());
    EXPECT_EQ(writesSincePrepare(), (QStringList{QStringLiteral("hello"), QStringLiteral("<restore>")}));
    EXPECT_TRUE(selectionLog().isEmpty());
    EXPECT_EQ(fieldValue(field), QStringLiteral("Dear team, "));
}

TEST_F(InsertionTest, ACancelledInsertionLeavesTheTextOnTheClipboard) {
    prepare();
    bringSelfToFront();
    SleepCanceller cancel;
    auto insert = launch(manager.insertTextAtCursorPreferringSource(QStringLiteral("hello"), TextSelectionManager::always(), cancel));
    advance(std::chrono::milliseconds(50));
    cancel.cancel();
    finish(insert);
    EXPECT_EQ(*insert->value, Delivery::copiedToClipboard);
    EXPECT_TRUE(eventTap.posts().isEmpty());
    EXPECT_EQ(clipboardText(), QStringLiteral("hello"));
    // Cancelled while the source came forward, before the clipboard was touched for the paste.
    EXPECT_EQ(writesSincePrepare(), QStringList{QStringLiteral("hello")});
    ASSERT_EQ(selectionLog().size(), 1);
    EXPECT_TRUE(selectionLog().front().startsWith(QStringLiteral("TextSelection: voice insert → clipboard fallback (")));
}

TEST_F(InsertionTest, ACopyTheUserMakesWhileThePasteIsReadSurvives) {
    prepare();
    // The field takes the paste at once but shows it only 0.3 s later.
    accessibility.tree.setFailure(field, QStringLiteral("AXValue"), AxStatus::cannotComplete);
    later = clock.singleShot(std::chrono::milliseconds(300),
                             [this] { accessibility.tree.clearFailure(field, QStringLiteral("AXValue")); });
    auto insert = launch(manager.insertTextAtCursorPreferringSource(QStringLiteral("hello")));
    advance(std::chrono::milliseconds(100));
    ASSERT_EQ(eventTap.posts().size(), 1);
    pasteboard.simulateExternalCopy(QStringLiteral("the user's own copy"));
    finish(insert);
    EXPECT_EQ(*insert->value, Delivery::pasted);
    EXPECT_EQ(clipboardText(), QStringLiteral("the user's own copy"));
    EXPECT_EQ(writesSincePrepare(), QStringList{QStringLiteral("hello")});
}

// ---- replacing the selection ----

class ReplaceTest : public InsertionTest {
public:
    // The editor with "say old word", "old" selected.
    void prepareSelection() {
        prepare();
        accessibility.tree.put(field, QStringLiteral("AXValue"), QStringLiteral("say old word"));
        accessibility.tree.put(field, QStringLiteral("AXSelectedTextRange"), AxRange{4, 3});
    }
    int axSelectedTextWrites() const {
        return accessibility.count(ScriptedAccessibility::CallKind::write, 0, QStringLiteral("AXSelectedText"));
    }
};

TEST_F(ReplaceTest, AnAccessibilityWriteThatShowsIsEnoughAndTheTextIsNotTrimmed) {
    prepareSelection();
    auto replace = launch(manager.replaceSelection(QStringLiteral("  new\n")));
    finish(replace);
    ASSERT_FALSE(replace->error);
    EXPECT_EQ(fieldValue(field), QStringLiteral("say   new\n word"));
    EXPECT_TRUE(eventTap.posts().isEmpty());
    EXPECT_TRUE(writesSincePrepare().isEmpty());
    EXPECT_EQ(workspace.activations(), (QList<os::FakeWorkspace::Activation>{{editor.pid, true}}));
}

TEST_F(ReplaceTest, ARefusedWriteOfAWholeSelectionSetsTheValue) {
    prepareSelection();
    accessibility.tree.put(field, QStringLiteral("AXSelectedTextRange"), AxRange{0, 12});
    accessibility.tree.setWritable(field, QStringLiteral("AXSelectedText"), false);
    auto replace = launch(manager.replaceSelection(QStringLiteral("all new")));
    finish(replace);
    ASSERT_FALSE(replace->error);
    EXPECT_EQ(fieldValue(field), QStringLiteral("all new"));
    EXPECT_TRUE(eventTap.posts().isEmpty());

    // The value write decides, unchecked: refused, the paste route runs.
    prepareSelection();
    accessibility.tree.put(field, QStringLiteral("AXSelectedTextRange"), AxRange{0, 12});
    accessibility.tree.setWritable(field, QStringLiteral("AXSelectedText"), false);
    accessibility.tree.setWritable(field, QStringLiteral("AXValue"), false);
    auto refused = launch(manager.replaceSelection(QStringLiteral("all new")));
    finish(refused);
    ASSERT_FALSE(refused->error);
    EXPECT_EQ(eventTap.posts().size(), 1);
}

TEST_F(ReplaceTest, OtherwiseThePasteRouteRuns) {
    struct Case {
        const char* name;
        std::function<void(ReplaceTest&)> setup;
        bool axWriteTried;
    };
    const std::vector<Case> cases{
        {"write refused on part of the value",
         [](ReplaceTest& t) { t.accessibility.tree.setWritable(t.field, QStringLiteral("AXSelectedText"), false); }, true},
        {"write accepted but not seen",
         [](ReplaceTest& t) {
             // The editor puts its old text back after the first write; the paste it lets through.
             auto reverted = std::make_shared<bool>(false);
             t.accessibility.tree.setWriteHook([&t, reverted](const os::FakeAccessibility::Write& write) {
                 if (*reverted || write.name != QLatin1String("AXSelectedText")) return;
                 *reverted = true;
                 t.accessibility.tree.put(t.field, QStringLiteral("AXValue"), QStringLiteral("say old word"));
                 t.accessibility.tree.put(t.field, QStringLiteral("AXSelectedTextRange"), AxRange{4, 3});
             });
         },
         true},
        {"inside a web area",
         [](ReplaceTest& t) {
             const AxElement web = t.accessibility.tree.addElement(t.editorApp, QStringLiteral("AXWebArea"));
             const AxElement inner = t.accessibility.tree.addTextField(web, QStringLiteral("say old word"), AxRange{4, 3});
             t.accessibility.tree.setFocused(inner);
             t.field = inner;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepareSelection();
        c.setup(*this);
        accessibility.calls.clear();
        const auto postsBefore = eventTap.posts().size();
        auto replace = launch(manager.replaceSelection(QStringLiteral("fresh")));
        finish(replace);
        ASSERT_FALSE(replace->error);
        EXPECT_EQ(axSelectedTextWrites() > 0, c.axWriteTried);
        ASSERT_EQ(eventTap.posts().size(), postsBefore + 1);
        EXPECT_EQ(eventTap.posts().back().keyCode, TextSelectionManager::pasteKeyCode);
        EXPECT_EQ(pasteboard.items(), userClipboard());
        accessibility.tree.setWriteHook(nullptr);
        accessibility.tree.remove(editorApp);
        workspace.terminate(editor.pid);
    }
}

TEST_F(ReplaceTest, ClipboardPreferredApplicationsAreNeverWrittenThroughAccessibility) {
    const AxElement browserField = addApplicationWithField(kChrome, QStringLiteral("say old word"), AxRange{4, 3});
    accessibility.tree.setFocused(browserField);
    workspace.bringToFront(kChrome.pid);
    manager.setSource(kChrome);
    pasteboard.simulateExternalCopy(userClipboard());
    auto replace = launch(manager.replaceSelection(QStringLiteral("  padded  ")));
    finish(replace);
    ASSERT_FALSE(replace->error);
    EXPECT_EQ(accessibility.count(ScriptedAccessibility::CallKind::write, 0, QStringLiteral("AXSelectedText")), 0);
    EXPECT_EQ(fieldValue(browserField), QStringLiteral("say   padded   word"));
    EXPECT_EQ(pasteboard.items(), userClipboard());
}

TEST_F(ReplaceTest, FailuresReachTheCaller) {
    prepareSelection();
    accessibility.tree.setTrusted(false);
    auto untrusted = launch(manager.replaceSelection(QStringLiteral("x")));
    finish(untrusted);
    ASSERT_TRUE(untrusted->errorAs<SelectionError>());
    EXPECT_EQ(untrusted->errorAs<SelectionError>()->code(), Code::accessibilityNotGranted);
    EXPECT_TRUE(workspace.activations().isEmpty());
    accessibility.tree.setTrusted(true);

    // No application anywhere to write to.
    workspace.terminate(editor.pid);
    manager.sourceAppPID.reset();
    manager.sourceBundleID.reset();
    auto nowhere = launch(manager.replaceSelection(QStringLiteral("x")));
    finish(nowhere);
    ASSERT_TRUE(nowhere->errorAs<SelectionError>());
    EXPECT_EQ(nowhere->errorAs<SelectionError>()->code(), Code::noFrontmostApp);

    // The paste route cannot bring the source to front.
    const AxElement browserField = addApplicationWithField(kChrome, QStringLiteral("say old word"), AxRange{4, 3});
    accessibility.tree.setFocused(browserField);
    manager.setSource(kChrome);
    workspace.setActivationBehaviour(kChrome.pid, os::FakeWorkspace::ActivationBehaviour::refused);
    auto behind = launch(manager.replaceSelection(QStringLiteral("x")));
    finish(behind);
    ASSERT_TRUE(behind->errorAs<SelectionError>());
    EXPECT_EQ(behind->errorAs<SelectionError>()->code(), Code::noFrontmostApp);
    EXPECT_TRUE(eventTap.posts().isEmpty());
    EXPECT_EQ(pasteboard.items(), userClipboard());
}

// ---- a field nothing shows ----

// Tk's entries and the Athena text widget show nothing over accessibility and paste at the caret
// beside their selection, which stays. Their selection is their primary selection: the rewrite
// reads it there, and a replace removes it first, while it is still the text that was read.
class UnseenReplaceTest : public InsertionTest {
public:
    struct Field {
        QString text = QStringLiteral("say old word");
        qsizetype start = 4;
        qsizetype length = 3;
        bool takesDelete = true;
    };
    const RunningApplication tk{48, QStringLiteral("tk_field.tcl"), QStringLiteral("Tk_field.tcl")};
    const RunningApplication xedit{47, QStringLiteral("xedit"), QStringLiteral("Xedit")};

    // `application` in front with "say old word", "old" selected, read for a rewrite.
    void readFrom(const RunningApplication& application) {
        field = Field{};
        workspace.addApplication(application);
        workspace.bringToFront(application.pid);
        workspace.setPrimarySelectionOwner(application.pid);
        pasteboard.simulateExternalSelection(QStringLiteral("old"));
        pasteboard.simulateExternalCopy(userClipboard());
        eventTap.setPostHook([this](const os::FakeEventTap::PostedKeyStroke& key) { typed(key); });
        auto read = launch(manager.readForRewrite(application));
        finish(read);
        ASSERT_FALSE(read->error);
        EXPECT_EQ(*read->value, QStringLiteral("old"));
    }
    std::shared_ptr<Pending<TextSelectionManager::ReplaceDelivery>> replace() {
        auto replaced = launch(manager.replaceSelection(QStringLiteral("fresh"), {}, QStringLiteral("old")));
        finish(replaced);
        return replaced;
    }
    // The keys sent since `from` posts.
    QList<quint16> keysSince(qsizetype from) const {
        QList<quint16> codes;
        for (qsizetype i = from; i < eventTap.posts().size(); ++i) codes << eventTap.posts()[i].keyCode;
        return codes;
    }

    Field field;
    // The application in front as each key went out (0: none).
    QList<qint64> frontAtKeys;

private:
    // What the scripted field does with a key: Delete takes the selection (or the character after
    // the caret), a paste goes in at the caret, after the selection, and leaves it.
    void typed(const os::FakeEventTap::PostedKeyStroke& key) {
        const std::optional<RunningApplication> front = workspace.keyboardFocusApplication();
        frontAtKeys << (front ? front->pid : 0);
        if (key.keyCode == TextSelectionManager::forwardDeleteKeyCode && key.flags == 0) {
            if (!field.takesDelete) return;
            field.text.remove(field.start, std::max<qsizetype>(field.length, 1));
            field.length = 0;
            pasteboard.simulateExternalSelection(std::nullopt);
            return;
        }
        const bool clipboard = key.keyCode == TextSelectionManager::pasteKeyCode && key.flags == os::EventFlags::command;
        const bool primary = key.keyCode == TextSelectionManager::insertKeyCode && key.flags == os::EventFlags::shift;
        if (!clipboard && !primary) return;
        const QString pasted = (primary ? pasteboard.primarySelection() : pasteboard.string()).value_or(QString());
        const qsizetype caret = field.start + field.length;
        field.text.insert(caret, pasted);
        field.start = caret + pasted.size();
        field.length = 0;
    }
};

TEST_F(UnseenReplaceTest, TheSelectionGoesBeforeThePasteAndNothingClaimsItWasSeen) {
    for (const RunningApplication& application : {tk, xedit}) {
        SCOPED_TRACE(application.bundleIdentifier.toStdString());
        readFrom(application);
        const qsizetype before = eventTap.posts().size();
        auto replaced = replace();
        ASSERT_FALSE(replaced->error);
        EXPECT_EQ(field.text, QStringLiteral("say fresh word"));
        EXPECT_EQ(*replaced->value, TextSelectionManager::ReplaceDelivery::pastedUnconfirmed);
        const bool primary = application.pid == xedit.pid;
        EXPECT_EQ(keysSince(before), (QList<quint16>{TextSelectionManager::forwardDeleteKeyCode,
                                          primary ? TextSelectionManager::insertKeyCode : TextSelectionManager::pasteKeyCode}));
        // Nothing can confirm it: the rewrite stays on the clipboard.
        EXPECT_EQ(clipboardText(), QStringLiteral("fresh"));
        workspace.terminate(application.pid);
    }
}

TEST_F(UnseenReplaceTest, NoKeyGoesOutWhileTheSelectionIsNotCertainlyThere) {
    struct Case {
        const char* name;
        std::function<void(UnseenReplaceTest&)> change;
        Code code;
        QList<quint16> keys;
    };
    const std::vector<Case> cases{
        {"the user selected something else",
         [](UnseenReplaceTest& t) { t.pasteboard.simulateExternalSelection(QStringLiteral("word")); }, Code::selectionChanged, {}},
        {"the selection is gone", [](UnseenReplaceTest& t) { t.pasteboard.simulateExternalSelection(std::nullopt); },
         Code::selectionChanged, {}},
        {"another application selected since",
         [](UnseenReplaceTest& t) { t.workspace.setPrimarySelectionOwner(t.editor.pid); }, Code::selectionChanged, {}},
        // Whether it still holds the selection is not known.
        {"the field's application no longer answers", [](UnseenReplaceTest& t) { t.pasteboard.setHolderSilent(true); },
         Code::replacementFailed, {}},
        // Delete went out but the selection stayed: the paste would go in beside it.
        {"the field does not take Delete", [](UnseenReplaceTest& t) { t.field.takesDelete = false; }, Code::replacementFailed,
         {TextSelectionManager::forwardDeleteKeyCode}},
    };
    workspace.addApplication(editor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readFrom(tk);
        c.change(*this);
        const qsizetype before = eventTap.posts().size();
        auto replaced = replace();
        ASSERT_TRUE(replaced->errorAs<SelectionError>());
        EXPECT_EQ(replaced->errorAs<SelectionError>()->code(), c.code);
        EXPECT_EQ(keysSince(before), c.keys);
        EXPECT_EQ(field.text, QStringLiteral("say old word"));
        EXPECT_EQ(pasteboard.items(), userClipboard());
        pasteboard.setHolderSilent(false);
        workspace.terminate(tk.pid);
    }
}

// Replace is pressed in our panel: the field's application is brought back, and Delete and the
// paste go out only once it has the keyboard, however long the window manager takes; an
// application that does not come back gets no key at all.
TEST_F(UnseenReplaceTest, TheKeysWaitUntilTheFieldsApplicationHasTheKeyboard) {
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> comesBackAfter;
        // Named in front at once, but without the keyboard until it comes back.
        bool namedInFrontFirst = false;
    };
    const std::vector<Case> cases{{"it comes back late", std::chrono::milliseconds(900)},
                                  {"it is named in front before it has the keyboard", std::chrono::milliseconds(900), true},
                                  {"it stays behind", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readFrom(xedit);
        bringSelfToFront();
        if (c.namedInFrontFirst) {
            workspace.setKeyboardNowhere(true);
        } else {
            workspace.setActivationBehaviour(xedit.pid, os::FakeWorkspace::ActivationBehaviour::acceptedButStaysBehind);
        }
        const qsizetype before = eventTap.posts().size();
        frontAtKeys.clear();
        std::unique_ptr<Timer> back;
        if (c.comesBackAfter) {
            back = clock.singleShot(*c.comesBackAfter, [this] {
                workspace.setKeyboardNowhere(false);
                workspace.bringToFront(xedit.pid);
            });
        }
        auto replaced = launch(manager.replaceSelection(QStringLiteral("fresh"), {}, QStringLiteral("old")));
        finish(replaced);
        // A key sent while it was behind would have gone to another window.
        for (const qint64 front : frontAtKeys) EXPECT_EQ(front, xedit.pid) << "a key went out while the field's application was behind";
        if (c.comesBackAfter) {
            ASSERT_FALSE(replaced->error);
            EXPECT_EQ(keysSince(before), (QList<quint16>{TextSelectionManager::forwardDeleteKeyCode, TextSelectionManager::insertKeyCode}));
        } else {
            ASSERT_TRUE(replaced->errorAs<SelectionError>());
            EXPECT_EQ(replaced->errorAs<SelectionError>()->code(), Code::noFrontmostApp);
            EXPECT_EQ(keysSince(before), QList<quint16>{});
        }
        workspace.setActivationBehaviour(xedit.pid, os::FakeWorkspace::ActivationBehaviour::comesToFront);
        workspace.terminate(xedit.pid);
    }
}

TEST_F(UnseenReplaceTest, ATerminalGetsThePasteAlone) {
    const RunningApplication xterm{41, QStringLiteral("xterm"), QStringLiteral("XTerm")};
    readFrom(xterm);
    const qsizetype before = eventTap.posts().size();
    auto replaced = replace();
    ASSERT_FALSE(replaced->error);
    EXPECT_EQ(keysSince(before), QList<quint16>{TextSelectionManager::insertKeyCode});
    EXPECT_EQ(*replaced->value, TextSelectionManager::ReplaceDelivery::pastedUnconfirmed);
}

// A paste key while the clipboard (or, for the xterm family and the Athena editors, the primary
// selection) is still another application's would paste that application's text: nothing goes
// out, and nothing is called pasted.
TEST_F(InsertionTest, ASelectionThatCannotBeTakenSendsNoKey) {
    const RunningApplication xedit{47, QStringLiteral("xedit"), QStringLiteral("Xedit")};
    struct Case {
        const char* name;
        RunningApplication application;
        std::function<void(os::FakePasteboard&)> refuse;
    };
    const std::vector<Case> cases{
        {"the clipboard", editor, [](os::FakePasteboard& p) { p.failWrites(1); }},
        {"the primary selection", xedit, [](os::FakePasteboard& p) { p.refusePrimarySelection(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        workspace.addApplication(c.application);
        workspace.bringToFront(c.application.pid);
        manager.setSource(c.application);
        pasteboard.simulateExternalCopy(userClipboard());
        c.refuse(pasteboard);
        const qsizetype before = eventTap.posts().size();
        auto insert = launch(manager.insertTextAtCursorPreferringSource(QStringLiteral("hello")));
        finish(insert);
        EXPECT_EQ(*insert->value, Delivery::copiedToClipboard);
        EXPECT_EQ(eventTap.posts().size(), before);

        pasteboard.simulateExternalCopy(userClipboard());
        c.refuse(pasteboard);
        auto replaced = launch(manager.replaceUsingClipboard(QStringLiteral("hello")));
        finish(replaced);
        ASSERT_TRUE(replaced->errorAs<SelectionError>());
        EXPECT_EQ(replaced->errorAs<SelectionError>()->code(), Code::clipboardUnavailable);
        EXPECT_EQ(eventTap.posts().size(), before);
        EXPECT_EQ(pasteboard.items(), userClipboard());
        workspace.terminate(c.application.pid);
    }
}

// ---- text that looks like something else ----

TEST_F(ReplaceTest, HostileTextArrivesExactlyAndNeverReachesTheLog) {
    const QStringList texts{
        QStringLiteral("<script>alert('x')</script><b>bold</b>"),
        QStringLiteral("%1 %2 %n %s {0} ${HOME}"),
        QStringLiteral("$(rm -rf ~) && `id`; echo \"quoted\" 'single'"),
        QStringLiteral("\u202Etxt.exe \u2066isolate\u2069"),
        QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467 e\u0301\u0301 \uFEFFbom"),
        QStringLiteral("line one\nline two\r\n\tindented"),
        QString(QStringLiteral("nul") + QChar(0) + QStringLiteral("inside")),
        QStringLiteral("nq.sel.00000000-0000-0000-0000-000000000000"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // Inserted at the cursor through the clipboard.
        prepare();
        auto insert = launch(manager.insertTextAtCursorPreferringSource(text));
        finish(insert);
        EXPECT_EQ(*insert->value, Delivery::pasted);
        EXPECT_EQ(fieldValue(field), QStringLiteral("Dear team, ") + text);
        EXPECT_EQ(pasteboard.items(), userClipboard());

        // Replacing a selection through accessibility, and through the paste route.
        accessibility.tree.put(field, QStringLiteral("AXSelectedTextRange"), AxRange{0, 4});
        auto replace = launch(manager.replaceSelection(text));
        finish(replace);
        EXPECT_FALSE(replace->error);
        EXPECT_EQ(fieldValue(field), text + QStringLiteral(" team, ") + text);
        accessibility.tree.put(field, QStringLiteral("AXSelectedTextRange"), AxRange{0, 0});
        manager.sourceBundleID = QStringLiteral("firefox");
        auto pasted = launch(manager.replaceSelection(text));
        finish(pasted);
        EXPECT_FALSE(pasted->error);
        EXPECT_EQ(fieldValue(field), text + text + QStringLiteral(" team, ") + text);
        EXPECT_EQ(pasteboard.items(), userClipboard());

        for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(text.trimmed())) << line.toStdString();
        accessibility.tree.remove(editorApp);
        workspace.terminate(editor.pid);
    }
}

// ---- spacing and blanks ----

TEST(InsertionSpacing, ASeparatingSpaceWhereAWordWouldTouchAWord) {
    struct Case {
        const char* name;
        QString before;
        QString text;
        QString after;
        QString inserted;
    };
    const std::vector<Case> cases{
        {"after a sentence", QStringLiteral("My shopping list."), QStringLiteral("He's right"), QString(),
         QStringLiteral(" He's right")},
        {"after a space", QStringLiteral("Dear team, "), QStringLiteral("hello"), QString(), QStringLiteral("hello")},
        {"an empty field", QString(), QStringLiteral("hello"), QString(), QStringLiteral("hello")},
        {"after a line break", QStringLiteral("line\n"), QStringLiteral("next"), QString(), QStringLiteral("next")},
        {"after an opening bracket", QStringLiteral("see ("), QStringLiteral("below"), QStringLiteral(")"),
         QStringLiteral("below")},
        {"after an opening quote", QStringLiteral("he said “"), QStringLiteral("yes"), QStringLiteral("”"),
         QStringLiteral("yes")},
        {"before punctuation", QStringLiteral("Thanks"), QStringLiteral(", everyone"), QString(),
         QStringLiteral(", everyone")},
        {"a full stop of its own", QStringLiteral("Done"), QStringLiteral("."), QString(), QStringLiteral(".")},
        {"between two words", QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"),
         QStringLiteral(" two ")},
        {"before a space", QStringLiteral("one "), QStringLiteral("two"), QStringLiteral(" three"), QStringLiteral("two")},
        {"before a full stop", QStringLiteral("one "), QStringLiteral("two"), QStringLiteral(". Next"), QStringLiteral("two")},
        // Markup is words like any other.
        {"text that looks like markup", QStringLiteral("<p>"), QStringLiteral("<b>bold</b>"), QStringLiteral("</p>"),
         QStringLiteral(" <b>bold</b> ")},
        {"odd Unicode", QStringLiteral("日本語"), QStringLiteral("\u200Fשלום 👋🏽"), QStringLiteral("x"),
         QStringLiteral(" \u200Fשלום 👋🏽 ")},
        {"nothing to insert", QStringLiteral("a"), QString(), QStringLiteral("b"), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextSelectionManager::spacedForInsertion(c.text, c.before, c.after), c.inserted) << c.name;
    }
}

// Where nothing shows the text before the caret, words go after a space; punctuation that closes
// and anything typed into a terminal do not.
TEST(InsertionSpacing, ASpaceFirstWhereTheFieldIsUnseen) {
    struct Case {
        const char* name;
        QString text;
        QString application;
        bool spaceFirst;
    };
    const std::vector<Case> cases{
        {"words in a Tk entry", QStringLiteral("Please write"), QStringLiteral("tk_field.tcl"), true},
        {"words in xedit", QStringLiteral("hello"), QStringLiteral("xedit"), true},
        {"a comma", QStringLiteral(", everyone"), QStringLiteral("xedit"), false},
        {"a closing bracket", QStringLiteral(") and"), QStringLiteral("xedit"), false},
        {"words in xterm", QStringLiteral("ls -la"), QStringLiteral("xterm"), false},
        {"words in another terminal", QStringLiteral("ls -la"), QStringLiteral("Konsole"), false},
        {"markup", QStringLiteral("<b>bold</b>"), QStringLiteral("xedit"), true},
        {"odd Unicode", QStringLiteral("\u200Fשלום 👋🏽"), QStringLiteral("xedit"), true},
        {"nothing", QString(), QStringLiteral("xedit"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextSelectionManager::spaceFirstWhereUnseen(c.text, c.application), c.spaceFirst) << c.name;
}

TEST(RewriteBlanks, TheSelectionsLeadingAndTrailingBlanksStay) {
    struct Case {
        const char* name;
        QString source;
        QString replacement;
        QString kept;
    };
    const std::vector<Case> cases{
        {"a trailing space", QStringLiteral("teh cat "), QStringLiteral("The cat."), QStringLiteral("The cat. ")},
        {"both ends", QStringLiteral("\n  teh cat\t "), QStringLiteral("The cat."), QStringLiteral("\n  The cat.\t ")},
        {"none", QStringLiteral("teh cat"), QStringLiteral("The cat."), QStringLiteral("The cat.")},
        {"the answer's own blanks go", QStringLiteral("x "), QStringLiteral("  y\n"), QStringLiteral("y ")},
        {"blanks only", QStringLiteral("   "), QStringLiteral("y"), QStringLiteral("y")},
        {"nothing read", QString(), QStringLiteral("y"), QStringLiteral("y")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextSelectionManager::keepingBlanksOf(c.source, c.replacement), c.kept) << c.name;
    }
}

TEST_F(InsertionTest, DictatedTextIsSpacedToItsNeighbours) {
    struct Case {
        const char* name;
        QString value;
        AxRange caret;
        QString field;
    };
    const std::vector<Case> cases{
        {"glued to a sentence", QStringLiteral("My shopping list."), AxRange{17, 0},
         QStringLiteral("My shopping list. He's right")},
        {"inside brackets", QStringLiteral("see ()"), AxRange{5, 0}, QStringLiteral("see (He's right)")},
        {"before a word", QStringLiteral("Then go"), AxRange{0, 0}, QStringLiteral("He's right Then go")},
        {"over a selection", QStringLiteral("one XX two"), AxRange{4, 2}, QStringLiteral("one He's right two")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openEditor(c.value, c.caret);
        manager.setSource(editor);
        auto insert = launch(manager.insertTextAtCursorPreferringSource(QStringLiteral("He's right")));
        finish(insert);
        EXPECT_EQ(*insert->value, Delivery::pasted);
        EXPECT_EQ(fieldValue(field), c.field);
        accessibility.tree.remove(editorApp);
        workspace.terminate(editor.pid);
    }
}

// ---- terminals ----

// Applications that show nothing over accessibility, each with the paste keystroke it takes: the
// xterm family and the Athena text widget (xedit, where Ctrl+V pages down) paste the primary
// selection with Shift+Insert; other terminals and Tk take the clipboard. Outside a terminal a
// space is typed first, since the words most likely follow others that nothing shows.
TEST_F(InsertionTest, EachSilentApplicationGetsItsOwnPasteKeystroke) {
    struct Case {
        const char* name;
        RunningApplication terminal;
        quint16 key;
        quint64 flags;
        bool primary;
        bool spaceFirst;
    };
    const std::vector<Case> cases{
        {"xterm", {41, QStringLiteral("xterm"), QStringLiteral("XTerm")}, TextSelectionManager::insertKeyCode,
         os::EventFlags::shift, true, false},
        {"uxterm", {42, QStringLiteral("uxterm"), QStringLiteral("UXTerm")}, TextSelectionManager::insertKeyCode,
         os::EventFlags::shift, true, false},
        {"urxvt", {43, QStringLiteral("urxvt"), QStringLiteral("URxvt")}, TextSelectionManager::insertKeyCode,
         os::EventFlags::shift, true, false},
        // The others take the clipboard with the terminal paste keystroke the platform makes of
        // Command-V.
        {"GNOME Terminal", {44, QStringLiteral("gnome-terminal-server"), QStringLiteral("Gnome-terminal-server")},
         TextSelectionManager::pasteKeyCode, os::EventFlags::command, false, false},
        {"Konsole", {45, QStringLiteral("konsole"), QStringLiteral("konsole")}, TextSelectionManager::pasteKeyCode,
         os::EventFlags::command, false, false},
        {"Xfce Terminal", {46, QStringLiteral("xfce4-terminal"), QStringLiteral("Xfce4-terminal")},
         TextSelectionManager::pasteKeyCode, os::EventFlags::command, false, false},
        {"xedit", {47, QStringLiteral("xedit"), QStringLiteral("Xedit")}, TextSelectionManager::insertKeyCode,
         os::EventFlags::shift, true, true},
        // Tk names its windows after the script; its entries paste the clipboard on Ctrl+V.
        {"a Tk entry", {48, QStringLiteral("tk_field.tcl"), QStringLiteral("Tk_field.tcl")}, TextSelectionManager::pasteKeyCode,
         os::EventFlags::command, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A terminal shows nothing over accessibility.
        workspace.addApplication(c.terminal);
        workspace.bringToFront(c.terminal.pid);
        manager.setSource(c.terminal);
        pasteboard.simulateExternalCopy(userClipboard());
        const auto postsBefore = eventTap.posts().size();
        log.clear();
        auto insert = launch(manager.insertTextAtCursorPreferringSource(QStringLiteral("ls -la")));
        finish(insert);
        EXPECT_EQ(*insert->value, Delivery::pastedUnconfirmed);
        ASSERT_EQ(eventTap.posts().size(), postsBefore + (c.spaceFirst ? 2 : 1));
        if (c.spaceFirst) {
            EXPECT_EQ(eventTap.posts()[postsBefore].keyCode, TextSelectionManager::spaceKeyCode);
            EXPECT_EQ(eventTap.posts()[postsBefore].flags, 0u);
        }
        EXPECT_EQ(eventTap.posts().back().keyCode, c.key);
        EXPECT_EQ(eventTap.posts().back().flags, c.flags);
        EXPECT_EQ(pasteboard.primarySelection() == std::optional<QString>(QStringLiteral("ls -la")), c.primary);
        // Unconfirmed: the text stays on the clipboard.
        EXPECT_EQ(clipboardText(), QStringLiteral("ls -la"));
        EXPECT_EQ(selectionLog().size(), 1);
        workspace.terminate(c.terminal.pid);
        pasteboard.setPrimarySelectionString(QString());
    }
}

TEST(TerminalPaste, OnlyTheXtermFamilyAndAthenaEditorsPasteThePrimarySelection) {
    for (const char* name : {"xterm", "XTerm", "uxterm", "rxvt", "urxvt", "rxvt-unicode", "Eterm", "xedit", "Xedit"})
        EXPECT_TRUE(os::pastesPrimarySelection(QString::fromLatin1(name))) << name;
    for (const char* name : {"", "konsole", "gnome-terminal-server", "xfce4-terminal", "mousepad", "xterm-like", "x term",
                             "wish", "tk_field.tcl"})
        EXPECT_FALSE(os::pastesPrimarySelection(QString::fromLatin1(name))) << name;
}

}  // namespace test_text_insertion
}  // namespace tamvo::test

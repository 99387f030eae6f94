#include "selection_fixture.h"

#include <QRegularExpression>
#include <QUuid>

namespace tamvo::test {
namespace test_selection_reading {

using os::AxElement;
using os::AxRange;
using os::AxStatus;
using os::RunningApplication;
using Code = SelectionError::Code;
using Posted = os::FakeEventTap::PostedKeyStroke;

const RunningApplication kBrowser{52, QStringLiteral("google-chrome"), QStringLiteral("Chrome")};
const RunningApplication kNoId{53, QString(), QStringLiteral("Anonymous")};

class ReadingTest : public SelectionFixture {
protected:
    RunningApplication self() const { return workspace.currentApplication(); }
    void bringSelfToFront() {
        workspace.addApplication(self());
        workspace.bringToFront(self().pid);
    }
    // The clipboard as the user left it, and the source fields some earlier session left.
    void prepareCopy() {
        pasteboard.simulateExternalCopy(userClipboard());
        manager.sourceAppPID = 77;
        manager.sourceBundleID = QStringLiteral("org.example.earlier");
    }
    void expectRestored() {
        EXPECT_EQ(pasteboard.items(), userClipboard());
        EXPECT_EQ(manager.sourceAppPID, std::optional<qint64>(77));
        EXPECT_EQ(manager.sourceBundleID, std::optional<QString>(QStringLiteral("org.example.earlier")));
    }
};

// ---- the application in front ----

TEST_F(ReadingTest, TrackingRemembersForeignApplicationsOnly) {
    openEditor(QStringLiteral("x"), {0, 0});
    EXPECT_FALSE(manager.lastForeignApp());
    manager.startTrackingFrontApp();
    EXPECT_EQ(manager.lastForeignApp(), std::optional<RunningApplication>(editor));
    bringSelfToFront();
    EXPECT_EQ(manager.lastForeignApp(), std::optional<RunningApplication>(editor));
    workspace.addApplication(kNoId);
    workspace.bringToFront(kNoId.pid);
    // An application without an identifier is foreign while this one has an identifier.
    EXPECT_EQ(manager.lastForeignApp(), std::optional<RunningApplication>(kNoId));
    // A second start adds no second observer: one activation, one update.
    manager.startTrackingFrontApp();
    workspace.bringToFront(editor.pid);
    EXPECT_EQ(manager.lastForeignApp(), std::optional<RunningApplication>(editor));

    // Where this application has no identifier either, such an application counts as this one.
    os::FakeWorkspace anonymous(RunningApplication{4242, QString(), QStringLiteral("Tamvo")});
    TextSelectionManager other(accessibilityWorker, pasteboard, anonymous, eventTap, screens);
    other.rememberForeignApp(kNoId);
    EXPECT_FALSE(other.lastForeignApp());
    other.rememberForeignApp(editor);
    EXPECT_EQ(other.lastForeignApp(), std::optional<RunningApplication>(editor));
}

TEST_F(ReadingTest, RewriteTargetIsTheForeignFrontElseTheLastForeignStillRunning) {
    EXPECT_EQ(manager.targetAppForRewrite(), std::nullopt);
    openEditor(QStringLiteral("x"), {0, 0});
    EXPECT_EQ(manager.targetAppForRewrite(), std::optional<RunningApplication>(editor));
    EXPECT_EQ(manager.lastForeignApp(), std::optional<RunningApplication>(editor));
    bringSelfToFront();
    EXPECT_EQ(manager.targetAppForRewrite(), std::optional<RunningApplication>(editor));
    workspace.terminate(editor.pid);
    EXPECT_EQ(manager.targetAppForRewrite(), std::optional<RunningApplication>(self()));
}

TEST(ClipboardPreference, ExactIdsLinuxClassesAndBrowserSubstrings) {
    const std::vector<std::pair<std::optional<QString>, bool>> cases{
        {std::nullopt, false},
        {QStringLiteral("com.apple.Notes"), true},
        {QStringLiteral("md.obsidian"), true},
        {QStringLiteral("MD.OBSIDIAN"), false},
        {QStringLiteral("com.notion.ID"), false},
        {QStringLiteral("com.tinyspeck.slackmacgap"), true},
        {QStringLiteral("com.apple.Safari"), true},
        {QStringLiteral("com.apple.safari.web"), true},
        {QStringLiteral("Google-chrome"), true},
        {QStringLiteral("chromium-browser"), true},
        {QStringLiteral("firefox-esr"), true},
        {QStringLiteral("brave-browser"), true},
        {QStringLiteral("com.microsoft.EdgeMac.Canary"), true},
        {QStringLiteral("microsoft-edge"), true},
        {QStringLiteral("Slack"), true},
        {QStringLiteral("discord"), true},
        {QStringLiteral("obsidian"), true},
        {QStringLiteral("org.gnome.TextEditor"), false},
        {QStringLiteral("code"), false},
        {QStringLiteral("gnome-terminal-server"), false},
        {QString(), false},
    };
    os::FakeAccessibility accessibility;
    os::FakePasteboard pasteboard;
    os::FakeWorkspace workspace;
    os::FakeEventTap eventTap;
    os::FakeScreens screens;
    os::AccessibilityWorker worker(accessibility);
    TextSelectionManager manager(worker, pasteboard, workspace, eventTap, screens);
    for (const auto& [id, preferred] : cases) {
        SCOPED_TRACE(id.value_or(QStringLiteral("<none>")).toStdString());
        manager.sourceBundleID = id;
        EXPECT_EQ(manager.prefersClipboardPath(), preferred);
    }
    EXPECT_EQ(TextSelectionManager::clipboardPreferredBundleIDs().size(), 26);
}

// ---- the clipboard snapshot ----

TEST_F(ReadingTest, SnapshotKeepsEveryItemAndTypeButLeavesSecretsOut) {
    QList<os::PasteboardItem> items = userClipboard();
    const os::PasteboardItem secret{{os::PasteboardEntry{os::Pasteboard::plainTextType, QByteArrayLiteral("hunter2")},
                                     os::PasteboardEntry{os::Pasteboard::passwordManagerHintType, QByteArrayLiteral("secret")}}};
    const os::PasteboardItem hinted{{os::PasteboardEntry{os::Pasteboard::plainTextType, QByteArrayLiteral("not secret")},
                                     os::PasteboardEntry{os::Pasteboard::passwordManagerHintType, QByteArrayLiteral("other")}}};
    items.insert(1, secret);
    items.append(hinted);
    items.append(os::PasteboardItem{});
    pasteboard.simulateExternalCopy(items);

    const auto snapshot = tamvo::test::run(TextSelectionManager::PasteboardSnapshot::capture(pasteboard, TextSelectionManager::clipboardReadDeadline));
    EXPECT_EQ(snapshot.items, (QList<os::PasteboardItem>{userClipboard()[0], userClipboard()[1], hinted, os::PasteboardItem{}}));

    pasteboard.simulateExternalCopy(QStringLiteral("something else"));
    snapshot.restore(pasteboard);
    EXPECT_EQ(pasteboard.items(), snapshot.items);
    // The items went back in one write.
    ASSERT_EQ(pasteboard.writes().size(), 1);
    EXPECT_EQ(pasteboard.writes().front().items, snapshot.items);

    // A clipboard that held only a secret comes back empty.
    pasteboard.simulateExternalCopy(QList<os::PasteboardItem>{secret});
    const auto onlySecret = tamvo::test::run(TextSelectionManager::PasteboardSnapshot::capture(pasteboard, TextSelectionManager::clipboardReadDeadline));
    EXPECT_TRUE(onlySecret.items.isEmpty());
    pasteboard.simulateExternalCopy(QStringLiteral("marker"));
    onlySecret.restore(pasteboard);
    EXPECT_TRUE(pasteboard.items().isEmpty());
    EXPECT_EQ(pasteboard.writes().size(), 1);
}

// ---- the command key ----

TEST_F(ReadingTest, CommandKeyChecksTrustThenGoesToTheSourceOrToTheFocus) {
    struct Case {
        const char* name;
        bool trusted;
        std::optional<qint64> pid;
        std::optional<Posted> expected;
    };
    const std::vector<Case> cases{
        {"untrusted", false, 31, std::nullopt},
        {"to the source", true, 31, Posted{9, os::EventFlags::command, 31}},
        {"pid 0 goes to the focus", true, 0, Posted{9, os::EventFlags::command, std::nullopt}},
        {"no source goes to the focus", true, std::nullopt, Posted{9, os::EventFlags::command, std::nullopt}},
    };
    pasteDelayMs = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = eventTap.posts().size();
        accessibility.tree.setTrusted(c.trusted);
        manager.sourceAppPID = c.pid;
        if (c.expected) {
            manager.postCommandKey(TextSelectionManager::pasteKeyCode);
            ASSERT_EQ(eventTap.posts().size(), before + 1);
            EXPECT_EQ(eventTap.posts().back(), *c.expected);
        } else {
            try {
                manager.postCommandKey(TextSelectionManager::pasteKeyCode);
                ADD_FAILURE() << "no error";
            } catch (const SelectionError& error) {
                EXPECT_EQ(error.code(), Code::accessibilityNotGranted);
            }
            EXPECT_EQ(eventTap.posts().size(), before);
        }
    }
    accessibility.tree.setTrusted(true);
    eventTap.failPosts(os::EventTapError{os::EventTapError::Code::postFailed, QStringLiteral("no XTest")});
    EXPECT_THROW(manager.postCommandKey(TextSelectionManager::copyKeyCode), SelectionError);
}

TEST(SelectionErrors, DescriptionsAreTheUsersSentences) {
    EXPECT_EQ(SelectionError(Code::noSelection).description(),
              "No text is selected. Select some text in another app and try again.");
    EXPECT_EQ(SelectionError(Code::noFrontmostApp).description(), "No other app is currently focused.");
    EXPECT_EQ(SelectionError(Code::readFailed).description(), "Couldn't read the selected text.");
    EXPECT_EQ(SelectionError(Code::replacementFailed).description(),
              "Couldn't replace the selected text. Click back into the field, re-select the text, and try Replace again.");
    EXPECT_EQ(SelectionError(Code::unsupportedApp).description(),
              "This app doesn't expose its text selection via Accessibility.");
    EXPECT_EQ(SelectionError(Code::clipboardUnavailable).description(), "Couldn't access the clipboard.");
    const QString grant = SelectionError(Code::accessibilityNotGranted).description();
    EXPECT_TRUE(grant.startsWith("Accessibility access is required. Turn on assistive technologies in your desktop's "
                                 "accessibility settings (in an X11 session) so that "));
    EXPECT_TRUE(grant.endsWith(" can read and change text in other apps."));
    EXPECT_EQ(QString::fromUtf8(SelectionError(Code::noSelection).what()), SelectionError(Code::noSelection).description());
    EXPECT_EQ(SelectionError(Code::readFailed), SelectionError(Code::readFailed));
}

// ---- peeking ----

class PeekTest : public ReadingTest {
protected:
    PeekTest() {
        screens.setScreens({{QRectF(0, 0, 1000, 1000), QRectF()}, {QRectF(1000, 0, 1000, 2000), QRectF()}});
        other = addApplicationWithField(kBrowser, QStringLiteral("pointer words"), AxRange{0, 7});
        accessibility.tree.setFrame(other, QRectF(0, 90, 400, 20));
        openEditor(QStringLiteral("focus words"), AxRange{0, 5});
        ownApp = accessibility.tree.addApplication(self().pid);
        ownField = accessibility.tree.addTextField(ownApp, QStringLiteral("our own words"), AxRange{0, 3});
        accessibility.tree.setFrame(ownField, QRectF(500, 90, 400, 20));
    }
    // The pointer in screen coordinates (y up) over the element at accessibility y 100.
    void pointAt(double x) { screens.setMouseLocation(QPointF(x, 900)); }

    AxElement other = 0;
    AxElement ownApp = 0;
    AxElement ownField = 0;
};

TEST_F(PeekTest, ThePointedElementComesFirstAndTheFlipUsesTheFirstScreen) {
    pointAt(100);
    EXPECT_EQ(run(manager.peekSelectedText()), QStringLiteral("pointer"));
    // Flipped about the second screen's height the pointer would miss it.
    screens.setMouseLocation(QPointF(100, 1900));
    EXPECT_EQ(run(manager.peekSelectedText()), QStringLiteral("focus"));
}

TEST_F(PeekTest, OurOwnElementsAreSkippedUnderThePointerAndInTheFocus) {
    pointAt(600);
    EXPECT_EQ(run(manager.peekSelectedText()), QStringLiteral("focus"));
    accessibility.tree.setFocused(ownField);
    // Neither the pointed element nor the focus counts; the editor in front is searched itself.
    accessibility.tree.put(editorApp, QStringLiteral("AXFocusedUIElement"), field);
    EXPECT_EQ(run(manager.peekSelectedText()), QStringLiteral("focus"));
    EXPECT_GE(accessibility.count(ScriptedAccessibility::CallKind::write, editorApp, QStringLiteral("AXEnhancedUserInterface")), 1);
}

TEST_F(PeekTest, WithUsInFrontTheLastForeignApplicationIsSearched) {
    manager.startTrackingFrontApp();
    bringSelfToFront();
    accessibility.tree.setFocused(ownField);
    accessibility.tree.put(editorApp, QStringLiteral("AXFocusedUIElement"), field);
    pointAt(5000);
    EXPECT_EQ(run(manager.peekSelectedText()), QStringLiteral("focus"));
    // Peeking never touches the clipboard, the keys or the source fields.
    EXPECT_TRUE(pasteboard.writes().isEmpty());
    EXPECT_TRUE(eventTap.posts().isEmpty());
    EXPECT_FALSE(manager.sourceAppPID);

    workspace.terminate(editor.pid);
    EXPECT_EQ(run(manager.peekSelectedText()), std::nullopt);
    accessibility.tree.setTrusted(false);
    pointAt(100);
    EXPECT_EQ(run(manager.peekSelectedText()), std::nullopt);
}

// ---- the strict read ----

TEST_F(ReadingTest, StrictReadGivesTheAttributeUntrimmedAndKeepsTheSource) {
    accessibility.tree.setTrusted(false);
    try {
        run(manager.readSelectedText());
        ADD_FAILURE() << "no error";
    } catch (const SelectionError& error) {
        EXPECT_EQ(error.code(), Code::accessibilityNotGranted);
    }
    accessibility.tree.setTrusted(true);
    try {
        run(manager.readSelectedText());
        ADD_FAILURE() << "no error";
    } catch (const SelectionError& error) {
        EXPECT_EQ(error.code(), Code::noFrontmostApp);
    }

    const AxElement element = openEditor(QStringLiteral("a   b"), AxRange{1, 3});
    EXPECT_EQ(run(manager.readSelectedText()), QStringLiteral("   "));
    EXPECT_EQ(manager.sourceAppPID, std::optional<qint64>(editor.pid));
    EXPECT_EQ(manager.sourceBundleID, std::optional<QString>(editor.bundleIdentifier));

    // The range route answers when the attribute does not.
    accessibility.tree.setFailure(element, QStringLiteral("AXSelectedText"), AxStatus::attributeUnsupported);
    accessibility.tree.put(element, QStringLiteral("AXSelectedTextRange"), AxRange{0, 2});
    EXPECT_EQ(run(manager.readSelectedText()), QStringLiteral("a "));
    accessibility.tree.put(element, QStringLiteral("AXSelectedTextRange"), AxRange{1, 0});
    try {
        run(manager.readSelectedText());
        ADD_FAILURE() << "no error";
    } catch (const SelectionError& error) {
        EXPECT_EQ(error.code(), Code::noSelection);
    }
    accessibility.tree.setFocused(0);
    try {
        run(manager.readSelectedText());
        ADD_FAILURE() << "no error";
    } catch (const SelectionError& error) {
        EXPECT_EQ(error.code(), Code::readFailed);
    }
}

// ---- the read for a rewrite ----

TEST_F(ReadingTest, RewriteReadOfAFrontFieldSendsNoKeyAndLeavesTheClipboard) {
    openEditor(QStringLiteral("hello brave world"), AxRange{6, 5});
    pasteboard.simulateExternalCopy(userClipboard());
    const qint64 count = pasteboard.changeCount();
    auto read = launch(manager.readForRewrite(editor));
    // Read at once: no moment passes.
    settle();
    ASSERT_TRUE(read->done);
    EXPECT_EQ(read->finishedAt, clock.monotonic());
    EXPECT_EQ(read->value, QStringLiteral("brave"));
    EXPECT_TRUE(eventTap.posts().isEmpty());
    EXPECT_TRUE(pasteboard.writes().isEmpty());
    EXPECT_EQ(pasteboard.changeCount(), count);
    EXPECT_EQ(manager.sourceAppPID, std::optional<qint64>(editor.pid));
}

TEST_F(ReadingTest, RewriteReadCopiesWithAMarkerAndPutsEverythingBack) {
    openEditor(QStringLiteral("hello  brave \n world"), AxRange{6, 8});
    // The field answers no accessibility read of its selection, so the strict read finds none.
    for (const char* attribute : {"AXSelectedText", "AXStringForRange", "AXValue"})
        accessibility.tree.setFailure(field, QString::fromLatin1(attribute), AxStatus::cannotComplete);
    prepareCopy();
    QStringList writtenTexts;
    pasteboard.setWriteHook([&](const os::FakePasteboard::Write& write) {
        if (write.items.size() == 1 && write.items[0].entries.size() == 1)
            writtenTexts << QString::fromUtf8(write.items[0].entries[0].data);
    });
    eventTap.setPostHook([&](const Posted& key) {
        postedAtMs.push_back(nowMs());
        if (key.keyCode == TextSelectionManager::copyKeyCode) pasteboard.simulateExternalCopy(QStringLiteral(" brave \n"));
    });

    auto read = launch(manager.readForRewrite(editor));
    finish(read);
    ASSERT_FALSE(read->error);
    // The copy comes back untrimmed.
    EXPECT_EQ(read->value, QStringLiteral(" brave \n"));
    ASSERT_EQ(eventTap.posts().size(), 1);
    EXPECT_EQ(eventTap.posts().front(), (Posted{8, os::EventFlags::command, editor.pid}));
    ASSERT_FALSE(writtenTexts.isEmpty());
    const QString marker = writtenTexts.front();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^nq\\.sel\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(marker)
                    .hasMatch())
        << marker.toStdString();
    EXPECT_FALSE(QUuid::fromString(marker.mid(7)).isNull());
    // The target is activated even in front, then the copy waits 90 ms.
    EXPECT_EQ(workspace.activations(), (QList<os::FakeWorkspace::Activation>{{editor.pid, true}}));
    EXPECT_EQ(postedAtMs.front(), 90);
    EXPECT_EQ(pasteboard.items(), userClipboard());
    // The rewrite keeps its target as the source.
    EXPECT_EQ(manager.sourceAppPID, std::optional<qint64>(editor.pid));
}

// Where accessibility shows no selection, what the user selected is the primary selection, when
// the target holds it; a terminal never gets a copy key (Ctrl+C interrupts its program).
TEST_F(ReadingTest, RewriteReadTakesThePrimarySelectionAndNeverCopiesInATerminal) {
    const os::RunningApplication terminal{77, QStringLiteral("xterm"), QStringLiteral("XTerm")};
    const os::RunningApplication tk{78, QStringLiteral("wish"), QStringLiteral("Wish")};
    struct Case {
        const char* name;
        os::RunningApplication target;
        qint64 primaryOwner;
        std::optional<QString> result;  // none: "No text is selected"
        int copyKeys;
    };
    const std::vector<Case> cases{
        {"a toolkit without accessibility holding the selection", tk, tk.pid, QStringLiteral("picked words"), 0},
        {"a terminal holding the selection", terminal, terminal.pid, QStringLiteral("picked words"), 0},
        {"a terminal while another application holds it", terminal, tk.pid, std::nullopt, 0},
        {"a terminal with nothing selected", terminal, 0, std::nullopt, 0},
        {"another application while a third holds it: the copy route", tk, terminal.pid, QStringLiteral("copied"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        workspace.addApplication(terminal);
        workspace.addApplication(tk);
        workspace.bringToFront(c.target.pid);
        workspace.setPrimarySelectionOwner(c.primaryOwner);
        pasteboard.simulateExternalSelection(QStringLiteral("picked words"));
        const qsizetype postsBefore = eventTap.posts().size();
        eventTap.setPostHook([&](const Posted& key) {
            if (key.keyCode == TextSelectionManager::copyKeyCode) pasteboard.simulateExternalCopy(QStringLiteral("copied"));
        });
        auto read = launch(manager.readForRewrite(c.target));
        finish(read);
        EXPECT_EQ(eventTap.posts().size() - postsBefore, c.copyKeys);
        if (c.result) {
            ASSERT_FALSE(read->error);
            EXPECT_EQ(read->value, *c.result);
        } else {
            ASSERT_TRUE(read->error);
            try {
                std::rethrow_exception(read->error);
            } catch (const SelectionError& error) {
                EXPECT_EQ(error.code(), SelectionError::Code::noSelection);
            }
        }
    }
}

// A target that holds the primary selection and does not answer (a hung one) fails the read by the
// read's deadline: no copy key goes to it, which it would not answer either.
TEST_F(ReadingTest, RewriteReadOfAPrimarySelectionNobodyHandsOverFailsByItsDeadline) {
    const os::RunningApplication tk{78, QStringLiteral("wish"), QStringLiteral("Wish")};
    workspace.addApplication(tk);
    workspace.bringToFront(tk.pid);
    workspace.setPrimarySelectionOwner(tk.pid);
    pasteboard.simulateExternalSelection(QStringLiteral("picked words"));
    pasteboard.setHolderSilent(true);
    const qint64 start = nowMs();
    auto read = launch(manager.readForRewrite(tk));
    finish(read);
    ASSERT_TRUE(read->errorAs<SelectionError>());
    EXPECT_EQ(read->errorAs<SelectionError>()->code(), SelectionError::Code::readFailed);
    EXPECT_EQ(SelectionFixture::msOf(read->finishedAt, origin) - start, TextSelectionManager::clipboardReadDeadline.count());
    EXPECT_TRUE(eventTap.posts().empty());
}

TEST_F(ReadingTest, RewriteReadOfATargetBehindActivatesItFirst) {
    openEditor(QStringLiteral("hello brave world"), AxRange{6, 5});
    bringSelfToFront();
    auto read = launch(manager.readForRewrite(editor));
    finish(read);
    EXPECT_EQ(read->value, QStringLiteral("brave"));
    EXPECT_EQ(workspace.activations(), (QList<os::FakeWorkspace::Activation>{{editor.pid, true}}));
    EXPECT_EQ(postedAtMs, (std::vector<qint64>{90}));

    // This application as the target copies without activating anything, after the short wait.
    postedAtMs.clear();
    const qint64 launchedAt = nowMs();
    auto own = launch(manager.readForRewrite(self()));
    finish(own);
    EXPECT_EQ(workspace.activations().size(), 1);
    ASSERT_EQ(postedAtMs.size(), 1u);
    EXPECT_EQ(postedAtMs.front() - launchedAt, 50);
    EXPECT_EQ(eventTap.posts().back().targetPid, std::optional<qint64>(self().pid));
}

TEST_F(ReadingTest, RewriteReadPassesAMissingPermissionThrough) {
    openEditor(QStringLiteral("hello"), AxRange{0, 5});
    accessibility.tree.setTrusted(false);
    auto read = launch(manager.readForRewrite(editor));
    finish(read);
    ASSERT_TRUE(read->errorAs<SelectionError>());
    EXPECT_EQ(read->errorAs<SelectionError>()->code(), Code::accessibilityNotGranted);
    EXPECT_TRUE(eventTap.posts().isEmpty());
}

struct CopyTiming {
    const char* name;
    int copyDelayMs;
    bool found;
};

TEST_F(ReadingTest, CopyRouteChecksTwelveTimesFortyMillisecondsApart) {
    const std::vector<CopyTiming> cases{
        {"copied at once", 0, true},
        {"copied by the first check", 40, true},
        {"copied by the twelfth check", 480, true},
        {"copied just after the twelfth check", 481, false},
        {"never copied", -1, false},
    };
    openEditor(QStringLiteral("take this"), AxRange{5, 4});
    for (const CopyTiming& c : cases) {
        SCOPED_TRACE(c.name);
        prepareCopy();
        postedAtMs.clear();
        copyDelayMs = c.copyDelayMs;
        auto read = launch(manager.readSelectedTextViaClipboard(editor, false));
        finish(read);
        ASSERT_EQ(postedAtMs.size(), 1u);
        if (c.found) {
            EXPECT_EQ(read->value, QStringLiteral("this"));
            EXPECT_EQ(SelectionFixture::msOf(read->finishedAt, origin) - postedAtMs.front(), std::max(40, (c.copyDelayMs + 39) / 40 * 40));
        } else {
            ASSERT_TRUE(read->errorAs<SelectionError>());
            EXPECT_EQ(read->errorAs<SelectionError>()->code(), Code::noSelection);
            EXPECT_EQ(SelectionFixture::msOf(read->finishedAt, origin) - postedAtMs.front(), 480);
        }
        // Whatever arrived, the user's clipboard and the earlier source are back.
        expectRestored();
        // Let a late copy land before the next case.
        advance(std::chrono::milliseconds(10));
    }
}

TEST_F(ReadingTest, CopyRoutePutsEverythingBackOnErrorsAndCancellation) {
    openEditor(QStringLiteral("take this"), AxRange{5, 4});

    // The key cannot be sent.
    prepareCopy();
    eventTap.failPosts(os::EventTapError{os::EventTapError::Code::postFailed, {}});
    auto failed = launch(manager.readSelectedTextViaClipboard(editor, true));
    finish(failed);
    ASSERT_TRUE(failed->errorAs<SelectionError>());
    EXPECT_EQ(failed->errorAs<SelectionError>()->code(), Code::replacementFailed);
    expectRestored();
    eventTap.failPosts(std::nullopt);

    // Not trusted any more when the key is due.
    prepareCopy();
    accessibility.tree.setTrusted(false);
    auto untrusted = launch(manager.readSelectedTextViaClipboard(editor, true));
    finish(untrusted);
    ASSERT_TRUE(untrusted->errorAs<SelectionError>());
    EXPECT_EQ(untrusted->errorAs<SelectionError>()->code(), Code::accessibilityNotGranted);
    expectRestored();
    accessibility.tree.setTrusted(true);

    // The calling task is cancelled while the checks run, and before the copy starts.
    for (const int cancelAfterMs : {200, 20}) {
        SCOPED_TRACE(cancelAfterMs);
        prepareCopy();
        copyDelayMs = -1;
        SleepCanceller cancel;
        auto cancelled = launch(manager.readSelectedTextViaClipboard(editor, true, cancel));
        advance(std::chrono::milliseconds(cancelAfterMs));
        EXPECT_FALSE(cancelled->done);
        cancel.cancel();
        finish(cancelled);
        EXPECT_TRUE(cancelled->errorAs<SelectionCancelled>());
        expectRestored();
    }
}

TEST_F(ReadingTest, ACopyTheUserMakesDuringTheChecksIsTaken) {
    openEditor(QStringLiteral("take this"), AxRange{5, 4});
    prepareCopy();
    copyDelayMs = -1;
    auto read = launch(manager.readSelectedTextViaClipboard(editor, false));
    advance(std::chrono::milliseconds(150));
    pasteboard.simulateExternalCopy(QStringLiteral("by hand"));
    finish(read);
    EXPECT_EQ(read->value, QStringLiteral("by hand"));
    expectRestored();
}

// ---- where the selection is ----

TEST_F(ReadingTest, SelectionBoundsAreFlippedIntoScreenCoordinates) {
    screens.setScreens({{QRectF(0, 0, 1600, 1000), QRectF()}});
    EXPECT_EQ(run(manager.selectionScreenBounds()), std::nullopt);
    openEditor(QStringLiteral("x"), AxRange{0, 1});
    EXPECT_EQ(run(manager.selectionScreenBounds()), std::nullopt);
    accessibility.tree.setFrame(field, QRectF(40, 100, 300, 20));
    EXPECT_EQ(run(manager.selectionScreenBounds()), QRectF(40, 880, 300, 20));

    // A field without a frame gives its window's.
    accessibility.tree.unset(field, QStringLiteral("AXSize"));
    const AxElement window = accessibility.tree.addElement(editorApp, QStringLiteral("AXWindow"));
    accessibility.tree.setFrame(window, QRectF(0, 50, 800, 600));
    accessibility.tree.put(field, QStringLiteral("AXWindow"), window);
    EXPECT_EQ(run(manager.selectionScreenBounds()), QRectF(0, 350, 800, 600));

    accessibility.tree.setTrusted(false);
    EXPECT_EQ(run(manager.selectionScreenBounds()), std::nullopt);
}

}  // namespace test_selection_reading
}  // namespace tamvo::test

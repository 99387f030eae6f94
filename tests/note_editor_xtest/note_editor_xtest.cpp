// Keys typed through XTest into the block editor's window reach the note body as markdown.
#include "xvfb_fixture.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace test_note_editor_xtest {

class NoteEditorXTest : public tamvo::test::XvfbFixture {
protected:
    void press(KeySym sym, bool shift = false) {
        const unsigned int shiftCode = XKeysymToKeycode(client, XK_Shift_L);
        if (shift) key(shiftCode, true);
        tap(XKeysymToKeycode(client, sym));
        if (shift) key(shiftCode, false);
        settle(20);
    }

    void type(const QString& text) {
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u == u' ') press(XK_space);
            else if (u == u'#') press(XK_numbersign, true);
            else if (u == u'.') press(XK_period);
            else if (u >= u'A' && u <= u'Z') press(XK_a + (u - u'A'), true);
            else if (u >= u'a' && u <= u'z') press(XK_a + (u - u'a'));
            else if (u >= u'0' && u <= u'9') press(XK_0 + (u - u'0'));
        }
    }

    // The body the editor last handed its owner, after the window has had time to answer.
    QString lastBody() {
        settle(300);
        QString body;
        for (const QString& line : windowLines())
            if (line.startsWith(QStringLiteral("body "))) body = line.mid(5);
        return body;
    }
};

TEST_F(NoteEditorXTest, TypedNoteReadsBackAsMarkdown) {
    ASSERT_TRUE(startWindow(QStringLiteral("note-editor"))) << "the editor window did not start";
    type(QStringLiteral("# Plan"));
    EXPECT_EQ(lastBody(), QStringLiteral("# Plan"));
    press(XK_Return, true);
    type(QStringLiteral("2023."));
    press(XK_Return);
    press(XK_Return);
    type(QStringLiteral("#"));
    // The year stays text, and a lone "#" is written so that it reads back as text.
    EXPECT_EQ(lastBody(), QStringLiteral("# Plan\\n\\n2023.\\n\\n\\\\#"));
}

}  // namespace test_note_editor_xtest

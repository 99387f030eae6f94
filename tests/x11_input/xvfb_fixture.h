#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

struct _XDisplay;

// The test window program, named by the test executable; tests that start no window leave it unnamed.
#ifndef TAMVO_X11_INPUT_WINDOW
#define TAMVO_X11_INPUT_WINDOW ""
#endif

namespace tamvo::test {

// A private Xvfb server for one test (skipped without Xvfb or XTest), a client connection to it
// for XTest input, and optionally a window of another application on it. DISPLAY points at the
// server for the test's length; every process started here is stopped in TearDown.
class XvfbFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Presses (or releases) an X keycode / pointer button through XTest and flushes.
    void key(unsigned int keycode, bool press);
    // The same, `delayMs` after the X server handled the request before it: the server spaces the
    // two by its own clock, however late this process gets to run.
    void keyAfter(unsigned int keycode, bool press, unsigned long delayMs);
    void tap(unsigned int keycode);
    void button(unsigned int number, bool press);
    void movePointer(int x, int y);
    void sync();

    // Starts the test window with `instance` as the first part of its WM_CLASS; true once it has
    // the focus.
    bool startWindow(const QString& instance, const QStringList& arguments = {});
    // Waits for the next line the window prints that starts with `prefix`, skipping others, and
    // answers it (empty: none came in time; a loaded machine may take seconds to run the window).
    // Without `withEvents` this thread's event loop does not run meanwhile, as a busy main thread's.
    QString waitForWindowLine(const QString& prefix, int timeoutMs = 30000, bool withEvents = true);
    // Every line the window printed so far.
    QStringList windowLines() const { return _lines; }
    void settle(int ms);

    _XDisplay* client = nullptr;
    QByteArray display;
    // The program startWindow runs. The fixture is compiled once, into a library; the executable's
    // own sources, which construct it, give the program.
    QString windowProgram = QStringLiteral(TAMVO_X11_INPUT_WINDOW);

private:
    void readWindow();

    QProcess _server;
    QProcess _window;
    QByteArray _previousDisplay;
    QStringList _lines;
    QByteArray _partial;
    qsizetype _consumed = 0;
};

}  // namespace tamvo::test

// Reading another client's selections on the reader's own connection and thread: a large answer
// comes whole through the increments of the protocol, Latin-1 text is decoded, nobody's selection
// is empty, and an owner that never answers ends the read by its deadline while the main loop
// goes on turning.
#include "xvfb_fixture.h"

#include "os/linux/x11_selection_reader.h"
#include "support/test_env.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <thread>

#include <poll.h>
#include <xcb/xcb.h>

namespace tamvo::os {
void PrintTo(const PasteboardTextRead& read, std::ostream* out) {
    *out << (read.answered ? "answered " : "not answered ")
         << (read.text ? "\"" + read.text->toStdString() + "\"" : std::string("without text"));
}
}  // namespace tamvo::os

namespace test_x11_selection_reader_xvfb {

using namespace std::chrono_literals;
using tamvo::os::PasteboardEntry;
using tamvo::os::PasteboardTextRead;
using tamvo::os::X11Selection;
using tamvo::os::X11SelectionReader;

// Another client that owns a selection and answers requests for it in one of a few ways, on a
// connection and a thread of its own.
class SelectionOwner {
public:
    enum class Answers {
        // TARGETS, UTF8_STRING and text/html; text larger than `piece` goes in increments.
        utf8,
        // TARGETS and STRING only, in Latin-1.
        latin1,
        // Nothing at all, as a hung application.
        never,
    };

    SelectionOwner(xcb_atom_t selection, Answers answers, QByteArray text, std::size_t piece = 4096)
        : _answers(answers), _text(std::move(text)), _piece(piece) {
        _connection = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data;
        _window = xcb_generate_id(_connection);
        xcb_create_window(_connection, XCB_COPY_FROM_PARENT, _window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        _selection = selection;
        for (const char* name : {"TARGETS", "UTF8_STRING", "INCR", "text/html", "CLIPBOARD"}) atom(name);
        if (_selection == XCB_ATOM_NONE) _selection = atom("CLIPBOARD");
        xcb_set_selection_owner(_connection, _window, _selection, XCB_CURRENT_TIME);
        std::free(xcb_get_selection_owner_reply(_connection, xcb_get_selection_owner(_connection, _selection), nullptr));
        _thread = std::thread([this] { serve(); });
    }
    ~SelectionOwner() {
        _stop = true;
        _thread.join();
        xcb_disconnect(_connection);
    }
    SelectionOwner(const SelectionOwner&) = delete;
    SelectionOwner& operator=(const SelectionOwner&) = delete;

    static xcb_atom_t clipboard() { return XCB_ATOM_NONE; }
    int requests() const { return _requests; }
    int increments() const { return _increments; }

private:
    xcb_atom_t atom(const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(_connection, xcb_intern_atom(_connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    void notify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
        xcb_selection_notify_event_t told;
        std::memset(&told, 0, sizeof told);
        told.response_type = XCB_SELECTION_NOTIFY;
        told.time = request.time;
        told.requestor = request.requestor;
        told.selection = request.selection;
        told.target = request.target;
        told.property = property;
        xcb_send_event(_connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&told));
        xcb_flush(_connection);
    }

    void put(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint8_t format, const void* data, uint32_t units) {
        xcb_change_property(_connection, XCB_PROP_MODE_REPLACE, window, property, type, format, units, data);
    }

    void answer(const xcb_selection_request_event_t& request) {
        ++_requests;
        if (_answers == Answers::never) return;
        const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
        const xcb_atom_t textType = _answers == Answers::latin1 ? xcb_atom_t(XCB_ATOM_STRING) : atom("UTF8_STRING");
        if (request.target == atom("TARGETS")) {
            std::vector<xcb_atom_t> targets{atom("TARGETS"), textType};
            if (_answers == Answers::utf8) targets.push_back(atom("text/html"));
            put(request.requestor, property, XCB_ATOM_ATOM, 32, targets.data(), static_cast<uint32_t>(targets.size()));
            notify(request, property);
            return;
        }
        if (request.target == atom("text/html") && _answers == Answers::utf8) {
            const QByteArray html = "<b>" + _text.left(16) + "</b>";
            put(request.requestor, property, atom("text/html"), 8, html.constData(), static_cast<uint32_t>(html.size()));
            notify(request, property);
            return;
        }
        if (request.target != textType) {
            notify(request, XCB_ATOM_NONE);
            return;
        }
        if (static_cast<std::size_t>(_text.size()) <= _piece) {
            put(request.requestor, property, textType, 8, _text.constData(), static_cast<uint32_t>(_text.size()));
            notify(request, property);
            return;
        }
        // In increments: the size first, then a piece each time the requestor takes the last.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(_connection, request.requestor, XCB_CW_EVENT_MASK, &mask);
        const uint32_t size = static_cast<uint32_t>(_text.size());
        put(request.requestor, property, atom("INCR"), 32, &size, 1);
        notify(request, property);
        _incremental = Incremental{request.requestor, property, textType, 0};
    }

    void nextPiece(const xcb_property_notify_event_t& event) {
        if (!_incremental || event.window != _incremental->requestor || event.atom != _incremental->property ||
            event.state != XCB_PROPERTY_DELETE)
            return;
        Incremental& sending = *_incremental;
        const QByteArray piece = _text.mid(static_cast<qsizetype>(sending.sent), static_cast<qsizetype>(_piece));
        put(sending.requestor, sending.property, sending.type, 8, piece.constData(), static_cast<uint32_t>(piece.size()));
        xcb_flush(_connection);
        ++_increments;
        sending.sent += static_cast<std::size_t>(piece.size());
        if (piece.isEmpty()) _incremental.reset();
    }

    void serve() {
        while (!_stop) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_poll_for_event(_connection), &std::free);
            if (!event) {
                if (xcb_connection_has_error(_connection)) return;
                pollfd fd{xcb_get_file_descriptor(_connection), POLLIN, 0};
                ::poll(&fd, 1, 50);
                continue;
            }
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST) answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event.get()));
            else if (type == XCB_PROPERTY_NOTIFY) nextPiece(*reinterpret_cast<const xcb_property_notify_event_t*>(event.get()));
            xcb_flush(_connection);
        }
    }

    struct Incremental {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        std::size_t sent;
    };

    xcb_connection_t* _connection = nullptr;
    xcb_window_t _window = 0;
    xcb_atom_t _selection = XCB_ATOM_NONE;
    const Answers _answers;
    const QByteArray _text;
    const std::size_t _piece;
    std::optional<Incremental> _incremental;
    std::atomic<bool> _stop{false};
    std::atomic<int> _requests{0};
    std::atomic<int> _increments{0};
    std::thread _thread;
};

class X11SelectionReaderXvfb : public tamvo::test::XvfbFixture {};

TEST_F(X11SelectionReaderXvfb, ALargeAnswerComesWholeThroughItsIncrements) {
    QByteArray text;
    for (int i = 0; text.size() < 300000; ++i) text += "line " + QByteArray::number(i) + " grüße\n";
    SelectionOwner owner(SelectionOwner::clipboard(), SelectionOwner::Answers::utf8, text);
    X11SelectionReader reader;

    const PasteboardTextRead read = tamvo::test::run(reader.readText(X11Selection::clipboard, 10s));
    ASSERT_TRUE(read.answered);
    ASSERT_TRUE(read.text.has_value());
    EXPECT_EQ(read.text->size(), QString::fromUtf8(text).size());
    EXPECT_EQ(*read.text, QString::fromUtf8(text));
    EXPECT_GT(owner.increments(), 10);

    // Every representation, the text under the toolkit's name for it.
    const std::optional<QList<PasteboardEntry>> all = tamvo::test::run(reader.readAll(X11Selection::clipboard, 10s));
    ASSERT_TRUE(all.has_value());
    QList<PasteboardEntry> expected{{QStringLiteral("text/plain"), text},
                                    {QStringLiteral("text/html"), "<b>" + text.left(16) + "</b>"}};
    EXPECT_EQ(*all, expected);
}

TEST_F(X11SelectionReaderXvfb, Latin1TextIsDecodedAndNobodysSelectionIsEmpty) {
    X11SelectionReader reader;
    {
        const QString words = QStringLiteral("grüße à tous");
        SelectionOwner owner(XCB_ATOM_PRIMARY, SelectionOwner::Answers::latin1, words.toLatin1());
        const PasteboardTextRead read = tamvo::test::run(reader.readText(X11Selection::primary, 10s));
        EXPECT_EQ(read, (PasteboardTextRead{true, words}));
        const std::optional<QList<PasteboardEntry>> all = tamvo::test::run(reader.readAll(X11Selection::primary, 10s));
        EXPECT_EQ(all, (QList<PasteboardEntry>{{QStringLiteral("text/plain"), words.toUtf8()}}));
    }
    // The owner is gone: nobody holds the primary selection.
    EXPECT_EQ(tamvo::test::run(reader.readText(X11Selection::primary, 10s)), (PasteboardTextRead{true, std::nullopt}));
    EXPECT_EQ(tamvo::test::run(reader.readAll(X11Selection::primary, 10s)), QList<PasteboardEntry>{});
}

TEST_F(X11SelectionReaderXvfb, AnOwnerThatNeverAnswersEndsTheReadByItsDeadlineAndTheLoopTurnsMeanwhile) {
    SelectionOwner owner(SelectionOwner::clipboard(), SelectionOwner::Answers::never, "never sent");
    X11SelectionReader reader;
    // Work queued after the read began runs while it waits.
    bool loopTurned = false;
    bool readEnded = false;
    bool turnedBeforeTheEnd = false;
    QTimer::singleShot(0, [&] {
        loopTurned = true;
        turnedBeforeTheEnd = !readEnded;
    });
    const PasteboardTextRead read = tamvo::test::run([&]() -> QCoro::Task<PasteboardTextRead> {
        PasteboardTextRead answer = co_await reader.readText(X11Selection::clipboard, 300ms);
        readEnded = true;
        co_return answer;
    }());
    EXPECT_FALSE(read.answered);
    EXPECT_EQ(read.text, std::nullopt);
    EXPECT_TRUE(loopTurned);
    EXPECT_TRUE(turnedBeforeTheEnd);
    EXPECT_GE(owner.requests(), 1);

    // The reader is not stuck behind it: a selection with an owner that answers is read next.
    SelectionOwner other(XCB_ATOM_PRIMARY, SelectionOwner::Answers::utf8, "answered");
    EXPECT_EQ(tamvo::test::run(reader.readText(X11Selection::primary, 10s)), (PasteboardTextRead{true, QStringLiteral("answered")}));
}

}  // namespace test_x11_selection_reader_xvfb

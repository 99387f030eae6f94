#include "desk_fixture.h"

#include "support/test_env.h"

namespace tamvo::test {

DeskControllerTest::DeskControllerTest() {
    AuthGate::isSignedIn = [this] { return session && session->signedIn(); };
    server.route("GET", api("/workspace/notes"), [this](const RecordedRequest&) {
        return notesAnswers.size() > 1 ? notesAnswers.takeFirst() : notesAnswers.first();
    });
    desk->setLeaveDialog([this]() -> QCoro::Task<std::optional<bool>> {
        ++leaveAsked;
        co_return _leaveAnswers.size() > 1 ? _leaveAnswers.takeFirst() : _leaveAnswers.first();
    });
}

DeskControllerTest::~DeskControllerTest() {
    desk.reset();
    session.reset();
}

void DeskControllerTest::startDesk(bool signedIn) {
    authState = authMap(signedIn);
    run(session->start());
    desk->start();
    if (signedIn) waitFor([this] { return !desk->notes().empty(); }, "the first notes list");
}

void DeskControllerTest::answerLeave(QList<std::optional<bool>> answers) { _leaveAnswers = std::move(answers); }

void DeskControllerTest::showDirtyNote(const QString& id) {
    run(coordinator.replace(std::make_shared<DeskNoteRoute>(id)));
    desk->registerNotePending(id, dirty);
}

QByteArray DeskControllerTest::noteJson(const char* id, const char* title, const char* parentId) {
    QByteArray json = QByteArray(R"({"id":")") + id + R"(","title":")" + title + R"(","body":"","version":1)";
    if (parentId) json += QByteArray(R"(,"parentId":")") + parentId + '"';
    return json + '}';
}

QByteArray DeskControllerTest::notesJson(std::initializer_list<QByteArray> notes) {
    QByteArray json = "[";
    for (const QByteArray& note : notes) json += (json.size() > 1 ? "," : "") + note;
    return json + ']';
}

QStringList DeskControllerTest::noteIds() const {
    QStringList ids;
    for (const WorkspaceNote& note : desk->notes()) ids.append(note.id);
    return ids;
}

}  // namespace tamvo::test

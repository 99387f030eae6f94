#pragma once

#include "native/session_controller.h"
#include "routes/app_coordinator.h"
#include "routes/desk_controller.h"
#include "startup_fixture.h"
#include "updater/updater_bootstrap.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

namespace tamvo::test {

// A desk controller over a real session (fake native side, scripted backend), a real router and
// a scripted "Leave this note?" question.
class DeskControllerTest : public StartupTest {
protected:
    DeskControllerTest();
    ~DeskControllerTest() override;

    // Starts the session signed in or out, then the desk, and waits for the first notes list.
    void startDesk(bool signedIn = true);
    // Answers the question in turn; none = dismissed. The last answer repeats.
    void answerLeave(QList<std::optional<bool>> answers);
    // Shows note `id` with unsaved edits (its route on top, its check answering true).
    void showDirtyNote(const QString& id);

    // A note as the backend sends it.
    static QByteArray noteJson(const char* id, const char* title, const char* parentId = nullptr);
    static QByteArray notesJson(std::initializer_list<QByteArray> notes);
    QStringList noteIds() const;
    int noteListFetches() const { return static_cast<int>(server.requestsTo("GET", api("/workspace/notes")).size()); }
    QString uri() const { return coordinator.currentUri(); }

    QList<ScriptedResponse> notesAnswers{ScriptedResponse::json(notesJson({noteJson("a", "Alpha")}))};
    std::unique_ptr<SessionController> session = std::make_unique<SessionController>(client, &engine);
    AppCoordinator coordinator;
    UpdaterBootstrap bootstrap{[](Millis period, std::function<void()> callback) {
        return clock().periodic(period, std::move(callback));
    }};
    std::unique_ptr<DeskController> desk = std::make_unique<DeskController>(coordinator, *session, bootstrap);
    int leaveAsked = 0;
    std::shared_ptr<std::function<bool()>> dirty = std::make_shared<std::function<bool()>>([] { return true; });

private:
    QList<std::optional<bool>> _leaveAnswers{std::optional<bool>(false)};
};

}  // namespace tamvo::test

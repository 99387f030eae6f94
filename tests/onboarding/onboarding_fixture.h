#pragma once

#include "api/tamvo_client.h"
#include "channels_product/ui_channel_fixture.h"
#include "clock/virtual_clock.h"
#include "fake_http_server.h"
#include "screens/onboarding/onboarding_state.h"
#include "support/outcome.h"

#include <QSignalSpy>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace tamvo::test {

// The conversation against a scripted backend and a scripted native recorder, on a virtual clock.
class OnboardingTest : public UiChannelTest {
protected:
    OnboardingTest();

    // A state on `initial` whose hand-overs land in `completed`.
    std::unique_ptr<OnboardingState> make(const nlohmann::ordered_json& initial);

    // Answers the reply, speech or save endpoint with this body from now on (earlier routes go).
    void answerReply(QByteArray body, int status = 200);
    void answerSpeech(QByteArray body, int status = 200);
    void answerSave(QByteArray body, int status = 200);

    // Runs `task` until it finishes, with a generous real-time bound for the loopback I/O.
    void finish(QCoro::Task<void> task, const char* what);
    static void waitFor(const std::function<bool()>& done, const char* what);

    QList<RecordedRequest> replies() const;
    QList<RecordedRequest> speeches() const;
    QList<RecordedRequest> saves() const;
    // Native methods called on the capture channel, in order.
    QStringList nativeCalls() const { return capture.methods(); }

    static QByteArray wav();

    VirtualClock virtualClock{QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC)};
    ScopedClock scopedClock{virtualClock};
    FakeHttpServer server;
    std::shared_ptr<TamvoClient> client;
    FakeMethodEnd capture{native(), QStringLiteral("com.tamvo.desktop/capture")};
    std::vector<nlohmann::ordered_json> completed;
    bool reduceMotion = false;
};

}  // namespace tamvo::test

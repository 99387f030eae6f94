#include "onboarding_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace tamvo::test {

namespace onboarding_fixture {
QCoro::Task<std::optional<QString>> token() { co_return QStringLiteral("tok-1"); }
constexpr const char* kReply = "/api/v1/me/onboarding/reply";
constexpr const char* kSpeech = "/api/v1/me/onboarding/speech";
constexpr const char* kRecord = "/api/v1/me/onboarding";
}  // namespace
using namespace onboarding_fixture;

OnboardingTest::OnboardingTest()
    : client(std::make_shared<TamvoClient>(server.origin() + QStringLiteral("/api/v1"), [] { return token(); })) {}

std::unique_ptr<OnboardingState> OnboardingTest::make(const nlohmann::ordered_json& initial) {
    return std::make_unique<OnboardingState>(
        client, initial, [this](nlohmann::ordered_json record) { completed.push_back(std::move(record)); },
        [this] { return reduceMotion; });
}

void OnboardingTest::answerReply(QByteArray body, int status) {
    server.clearRoutes();
    server.route("POST", kReply, {ScriptedResponse::json(std::move(body), status, status == 200 ? "OK" : "Failed")});
}

void OnboardingTest::answerSpeech(QByteArray body, int status) {
    server.clearRoutes();
    server.route("POST", kSpeech, {ScriptedResponse::json(std::move(body), status, status == 200 ? "OK" : "Failed")});
}

void OnboardingTest::answerSave(QByteArray body, int status) {
    server.clearRoutes();
    server.route("PUT", kRecord, {ScriptedResponse::json(std::move(body), status, status == 200 ? "OK" : "Failed")});
}

void OnboardingTest::finish(QCoro::Task<void> task, const char* what) {
    const auto outcome = launch(std::move(task));
    waitFor([&] { return outcome->done; }, what);
    EXPECT_FALSE(outcome->error) << what << " threw";
}

void OnboardingTest::waitFor(const std::function<bool()>& done, const char* what) {
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(done()) << "timed out waiting for " << what;
}

QList<RecordedRequest> OnboardingTest::replies() const { return server.requestsTo("POST", kReply); }
QList<RecordedRequest> OnboardingTest::speeches() const { return server.requestsTo("POST", kSpeech); }
QList<RecordedRequest> OnboardingTest::saves() const { return server.requestsTo("PUT", kRecord); }

QByteArray OnboardingTest::wav() { return QByteArray("RIFF\x24\x00\x00\x00WAVEdata", 16); }

}  // namespace tamvo::test

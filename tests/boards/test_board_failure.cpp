// The words a screen shows for a failed call, and which failures may be sent again by themselves.

#include "screens/boards/board_failure.h"

#include "api/tamvo_client_exception.h"

#include <QNetworkReply>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace tamvo {
namespace test_board_failure {

TEST(BoardFailureText, OneWordingForEachKindOfFailure) {
    const std::optional<QString> fallback = QStringLiteral("Could not load tasks.");
    const struct {
        const char* name;
        std::exception_ptr failure;
        std::optional<QString> fallback;
        const char* text;
        bool unreached;
    } cases[] = {
        {"the backend's refusal", std::make_exception_ptr(TamvoClientException(500, QStringLiteral("Internal error"))),
         fallback, "Internal error", false},
        // The backend said it did not take it now: it goes again by itself.
        {"unavailable without words", std::make_exception_ptr(TamvoClientException(503, std::nullopt)), std::nullopt,
         "HTTP status 503", true},
        {"busy", std::make_exception_ptr(TamvoClientException(429, QStringLiteral("Slow down"))), std::nullopt, "Slow down", true},
        // Whatever the board, nothing that names a socket.
        {"nothing listens", std::make_exception_ptr(ApiTransportError(QNetworkReply::ConnectionRefusedError,
                                                                      QStringLiteral("Connection refused"))),
         std::nullopt, "Cannot reach the server.", true},
        {"nothing listens, with the board's words", std::make_exception_ptr(ApiTransportError(
                                                        QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused"))),
         fallback, "Cannot reach the server.", true},
        {"no such host", std::make_exception_ptr(ApiTransportError(QNetworkReply::HostNotFoundError, QStringLiteral("Host x not found"))),
         std::nullopt, "Cannot reach the server.", true},
        // The request may have arrived: it is not sent again by itself.
        {"dropped mid-answer", std::make_exception_ptr(ApiTransportError(QNetworkReply::RemoteHostClosedError,
                                                                         QStringLiteral("Remote host closed"))),
         std::nullopt, "Cannot reach the server.", false},
        {"no answer in time", std::make_exception_ptr(ApiTimeoutError(std::chrono::seconds(30), false)), std::nullopt,
         "The server did not answer in time.", false},
        {"an unreadable answer", std::make_exception_ptr(ApiDecodingError(QStringLiteral("unexpected '<'"))), std::nullopt,
         "The server's answer could not be read.", false},
        {"an unreadable answer, with the board's words", std::make_exception_ptr(ApiTypeError(QStringLiteral("title"))),
         fallback, "Could not load tasks.", false},
        {"anything else", std::make_exception_ptr(std::runtime_error("boom")), fallback, "Could not load tasks.", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(boardFailureText(c.failure, c.fallback).toStdString(), c.text) << c.name;
        const SendRefusal refusal = SendRefusal::of(c.failure, c.fallback);
        EXPECT_EQ(refusal.message.toStdString(), c.text) << c.name;
        EXPECT_EQ(refusal.unreached, c.unreached) << c.name;
    }
    EXPECT_FALSE(failedToReachBackend(nullptr));
}

}  // namespace test_board_failure
}  // namespace tamvo

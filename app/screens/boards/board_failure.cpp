#include "screens/boards/board_failure.h"

#include "api/tamvo_client_exception.h"

namespace tamvo {

QString boardFailureText(std::exception_ptr failure, const std::optional<QString>& fallback) {
    try {
        std::rethrow_exception(failure);
    } catch (const TamvoClientException& e) {
        return e.message().value_or(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        return fallback.value_or(QString::fromUtf8(e.what()));
    } catch (...) {
        return fallback.value_or(QStringLiteral("Unknown error"));
    }
}

}  // namespace tamvo

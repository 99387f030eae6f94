#include "panorel_errors.h"

#include "engine/method_channel.h"

namespace panorel {

PanorelException::PanorelException(QString message) : _message(std::move(message)), _what(_message.toUtf8()) {}

ArgumentError::ArgumentError(QString name_, QString message_, QString invalidValue_)
    : name(std::move(name_)), message(std::move(message_)), invalidValue(std::move(invalidValue_)) {
    _what = QStringLiteral("Invalid argument (%1): %2: %3").arg(name, message, invalidValue).toUtf8();
}

TypeError::TypeError(QString message) : _message(std::move(message)), _what(_message.toUtf8()) {}

PanorelException rootMissingError() {
    return PanorelException(
        QStringLiteral("globalRootState not initialized. Use runMultiApp instead of runApp or runWidget"));
}

QString describeException(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const uiengine::PlatformException& e) {
        return QStringLiteral("PlatformException(%1, %2)").arg(e.code, e.message.value_or(QString()));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

}  // namespace panorel

#include "core/update_errors.h"

#include <engine/method_channel.h>

namespace tamvo::update {

UpdateError::UpdateError(const QString& message) : std::runtime_error(message.toStdString()) {}

ArgumentError::ArgumentError(const QString& name, const QString& message)
    : UpdateError(QStringLiteral("Invalid argument(s) (%1): %2").arg(name, message)), _name(name), _detail(message) {}

QString errorText(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const FormatException& e) {
        return QStringLiteral("FormatException: ") + e.message();
    } catch (const JsonTypeError& e) {
        return QStringLiteral("TypeError: ") + e.message();
    } catch (const StateError& e) {
        return QStringLiteral("Bad state: ") + e.message();
    } catch (const ArgumentError& e) {
        return e.message();
    } catch (const uiengine::PlatformException& e) {
        return QStringLiteral("PlatformException(%1, %2, %3)")
            .arg(e.code, e.message.value_or(QStringLiteral("null")),
                 e.details.isNull() ? QStringLiteral("null") : e.details.debugString());
    } catch (const uiengine::MissingPluginException& e) {
        return QStringLiteral("MissingPluginException(") + e.message + QLatin1Char(')');
    } catch (const std::exception& e) {
        return QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Exception: unknown error");
    }
}

}  // namespace tamvo::update

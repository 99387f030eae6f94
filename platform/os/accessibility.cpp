#include "os/accessibility.h"

namespace tamvo::os {

QString AxError::description() const {
    switch (status) {
    case AxStatus::success: return QStringLiteral("No error.");
    case AxStatus::failure: return QStringLiteral("The accessibility request failed.");
    case AxStatus::illegalArgument: return QStringLiteral("The accessibility request had an invalid argument.");
    case AxStatus::invalidElement: return QStringLiteral("The element no longer exists.");
    case AxStatus::cannotComplete: return QStringLiteral("The application did not answer the accessibility request.");
    case AxStatus::attributeUnsupported: return QStringLiteral("The element does not offer this attribute.");
    case AxStatus::parameterizedAttributeUnsupported:
        return QStringLiteral("The element does not offer this parameterised attribute.");
    case AxStatus::noValue: return QStringLiteral("The attribute has no value.");
    case AxStatus::notTrusted: return QStringLiteral("Accessibility access is not granted.");
    }
    return QStringLiteral("Unknown accessibility error.");
}

Accessibility::~Accessibility() = default;

}  // namespace tamvo::os

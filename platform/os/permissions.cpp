#include "os/permissions.h"

namespace tamvo::os {

Permissions::~Permissions() = default;

bool Permissions::hasPrivacySettings(PrivacyPane) const { return false; }

}  // namespace tamvo::os

#include "os/permissions.h"

namespace tamvo::os {

Permissions::~Permissions() = default;

}  // namespace tamvo::os

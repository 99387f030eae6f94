#include "os/app_installer.h"

namespace tamvo::os {

AppInstaller::~AppInstaller() = default;

}  // namespace tamvo::os

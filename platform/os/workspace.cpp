#include "os/workspace.h"

namespace tamvo::os {

Workspace::~Workspace() = default;

}  // namespace tamvo::os

#include "host_window.h"

namespace panorel {

HostWindowDelegate::~HostWindowDelegate() = default;

HostWindow::~HostWindow() = default;

}  // namespace panorel

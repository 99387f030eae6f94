#include "platform/workspace_signals.h"

namespace tamvo {

WorkspaceSignals& WorkspaceSignals::instance() {
    static WorkspaceSignals signals_;
    return signals_;
}

}  // namespace tamvo

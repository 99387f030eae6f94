#include "capture_system_log.h"

namespace tamvo {

Q_LOGGING_CATEGORY(lcCapture, "tamvo.capture")

}  // namespace tamvo

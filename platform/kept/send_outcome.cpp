#include "kept/send_outcome.h"

namespace tamvo {

SendOutcome classifySend(const SendFailure& failure) {
    if (failure.kind != SendFailure::Kind::status) return SendOutcome::unknown;
    const int64_t status = failure.status;
    // No status at all is no answer either.
    if (status < 100) return SendOutcome::unknown;
    if (status >= 500 || status == 408 || status == 429) return SendOutcome::unknown;
    if (status == 409 && failure.keyed) return SendOutcome::unknown;
    return SendOutcome::refused;
}

}  // namespace tamvo

#include "kept/send_outcome.h"

namespace tamvo {

SendOutcome classifySend(const SendFailure& failure) {
    if (failure.kind == SendFailure::Kind::unusable) return SendOutcome::refused;
    if (failure.kind != SendFailure::Kind::status) return SendOutcome::unknown;
    const int64_t status = failure.status;
    // No status at all is no answer either.
    if (status < 100) return SendOutcome::unknown;
    // A server in front of the backend says 503 or 504 while the backend is away.
    if (status == 408 || status == 429 || status == 503 || status == 504) return SendOutcome::unknown;
    if (status == 409 && failure.keyed) return SendOutcome::unknown;
    return SendOutcome::refused;
}

}  // namespace tamvo

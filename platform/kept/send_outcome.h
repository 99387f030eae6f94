#pragma once

#include <cstdint>

namespace tamvo {

// What is known of a request that did not come back with a success.
struct SendFailure {
    enum class Kind {
        // No answer came in time: the request may have arrived and be worked on.
        noAnswer,
        // The connection failed or was cut: before, while or after the request went out.
        cutConnection,
        // The backend answered with `status`.
        status,
        // The request could not be made or its answer not read (a file gone, an answer of the
        // wrong shape): sending it again meets the same.
        unusable,
    };
    Kind kind = Kind::status;
    int64_t status = 0;
    // It carried an Idempotency-Key: a 409 then says the first request with that key is still
    // being made.
    bool keyed = false;
};

enum class SendOutcome {
    // Nothing says whether it arrived: it is sent again, with the same key, later.
    unknown,
    // The backend answered that it will not take it: sending it again gets the same answer, so
    // it is said to the user and kept for them.
    refused,
};

// The one reading of a failed send, for every road that keeps work (drafts, note edits, takes,
// meetings, assistant requests): time-outs, cut connections, 408, 429, 503 and 504 (and a keyed
// request's 409, the first still being made) leave the outcome unknown; any other answer is a
// refusal, which sending again would only repeat.
SendOutcome classifySend(const SendFailure& failure);

}  // namespace tamvo

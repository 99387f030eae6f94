#pragma once

#include "api/tamvo_client_exception.h"

#include <QtGlobal>

namespace tamvo {

// The most TamvoClient reads of an answer, by kind of call; past it the transfer stops and the
// call fails with ApiAnswerTooLargeError.
namespace answer_limits {
// An ordinary call's JSON answer (the largest are the whole notes list and the memory export).
constexpr qint64 kJsonBytes = 32LL * 1024 * 1024;
// The answer to an upload or an assistant turn, streamed or whole (a reply carries its speech).
constexpr qint64 kUploadBytes = 16LL * 1024 * 1024;
}  // namespace answer_limits

// An answer larger than the client reads for its kind of call; the transfer was stopped there.
class ApiAnswerTooLargeError : public ApiDecodingError {
public:
    explicit ApiAnswerTooLargeError(qint64 limitBytes);
    qint64 limitBytes() const { return _limitBytes; }

private:
    qint64 _limitBytes;
};

}  // namespace tamvo

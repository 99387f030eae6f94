#pragma once

#include "support/test_env.h"

namespace tamvo::update::test {

// Runs `task` to completion on the event loop; its exception, if any, is rethrown.
template <typename T>
T await(QCoro::Task<T>&& task) {
    return tamvo::test::run(std::move(task));
}

}  // namespace tamvo::update::test

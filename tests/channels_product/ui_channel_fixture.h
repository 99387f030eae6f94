#pragma once

#include "channel_fakes.h"
#include "native/native_channels.h"

#include <gtest/gtest.h>

namespace tamvo::test {

// A real messenger pair: the UI layer's facades talk through the second end, the fake native
// side answers on the first.
class UiChannelTest : public ::testing::Test {
protected:
    UiChannelTest();
    ~UiChannelTest() override;

    uiengine::BinaryMessenger* native() const { return pair.first.get(); }
    // Lets queued deliveries and answers run.
    static void settle();

    std::pair<std::unique_ptr<uiengine::BinaryMessenger>, std::unique_ptr<uiengine::BinaryMessenger>> pair;
};

}  // namespace tamvo::test

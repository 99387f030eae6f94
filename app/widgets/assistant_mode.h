#pragma once

namespace tamvo {

// What the desk's assistant button and bubble are doing, in this order.
enum class AssistantMode { idle, ready, recording, thinking, response };

}  // namespace tamvo

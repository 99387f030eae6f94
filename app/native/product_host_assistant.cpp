// The assistant turns of the product channel ("openAssistant", "runAssistantText", the streamed
// take, "commitAssistant", ...) join the request table here. Until they do, their names answer
// like any other unknown method.

#include "native/product_host.h"

namespace tamvo {

ProductHost::RequestTable ProductHost::_assistantRequests() { return {}; }

}  // namespace tamvo

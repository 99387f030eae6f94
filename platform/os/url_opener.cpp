#include "os/url_opener.h"

namespace tamvo::os {

UrlOpener::~UrlOpener() = default;

}  // namespace tamvo::os

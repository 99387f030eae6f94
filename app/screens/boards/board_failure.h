#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace tamvo {

// The text a board shows for a failed call: the backend's message, else `fallback`, else the
// failure's own text ("Unknown error" when it has none).
QString boardFailureText(std::exception_ptr failure, const std::optional<QString>& fallback = std::nullopt);

}  // namespace tamvo

#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace tamvo::os {
class UrlOpener;
}

namespace tamvo {

// Writes the memory export as "tamvo-memory.json" (two-space indented UTF-8 JSON) into
// `documentsDir` (the user's documents folder when empty), replacing an earlier export, then shows
// the folder that holds it. Throws std::runtime_error when the file cannot be written or the
// folder cannot be shown. Answers the file's path.
QString exportMemoryJson(const nlohmann::ordered_json& data, QString documentsDir = {}, os::UrlOpener* opener = nullptr);

}  // namespace tamvo

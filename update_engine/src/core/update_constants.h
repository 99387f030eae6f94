#pragma once

namespace tamvo::update {

// The update engine's own version (reported in diagnostics and the recovery marker).
inline constexpr const char* kMirevoPackageVersion = "3.2.0";
// What this build selects from the feed: Linux builds install "linux" ZIP releases.
inline constexpr const char* kUpdatePlatform = "linux";
inline constexpr const char* kUpdateChannel = "stable";

}  // namespace tamvo::update

// Internal to the Linux back end: the one gate every path text passes before a system call.
#pragma once

#include "dorvane/platform/fs.hpp"

#include <expected>
#include <string>

namespace dorvane::platform {

// The text to hand to the system for `path`, or FsError::nul_in_path when it holds a NUL.
[[nodiscard]] std::expected<const char*, FsError> system_path(const std::string& path);

} // namespace dorvane::platform

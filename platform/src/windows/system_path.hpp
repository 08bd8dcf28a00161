// Internal to the Windows back end: the one gate every path text passes before a system call.
#pragma once

#include "dorvane/platform/fs.hpp"

#include <expected>
#include <string>

namespace dorvane::platform::windows {

// The text to hand to the system for `path`, in the long form that no MAX_PATH bounds (see
// long_path): FsError::nul_in_path when it holds a NUL, ERROR_INVALID_NAME when it is not a
// Windows path text at all.
[[nodiscard]] std::expected<std::wstring, FsError> system_path(const std::string& path);

// The same without the "\\?\" prefix (see full_path), for the shell's interfaces, which refuse
// it.
[[nodiscard]] std::expected<std::wstring, FsError> shell_path(const std::string& path);

} // namespace dorvane::platform::windows

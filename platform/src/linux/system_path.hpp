// Internal to the Linux back end: the one gate every path text passes before a system call.
#pragma once

#include "dorvane/platform/fs.hpp"

#include <expected>
#include <string>

namespace dorvane::platform {

// The text to hand to the system for `path`, or FsError::nul_in_path when it holds a NUL.
[[nodiscard]] std::expected<const char*, FsError> system_path(const std::string& path);

// The identity text (see item_identity) of the entry `name` of the folder `dirfd`, links not
// followed; the trash compares it right before the move.
[[nodiscard]] std::expected<std::string, FsError> identity_at(int dirfd, const char* name);

} // namespace dorvane::platform

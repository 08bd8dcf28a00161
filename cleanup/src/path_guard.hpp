// Internal to the cleanup library.
#pragma once

#include <string>

namespace dorvane::cleanup {

// The system reads a path up to its first NUL character, so a text holding one would reach
// another item than the one it spells: such a text names no file, and the rules treat it as
// missing.
[[nodiscard]] inline bool names_no_file(const std::string& path) {
    return path.find('\0') != std::string::npos;
}

} // namespace dorvane::cleanup

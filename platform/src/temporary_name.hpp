// Internal to FileWriter.
#pragma once

#include <string>

namespace dorvane::platform {

// ".NAME.dorvane-XXXXXX" in the folder of `target` (NAME its last component): the pattern a
// writer's temporary file is made from, the last six characters to be replaced.
[[nodiscard]] std::string temporary_name(const std::string& target);

} // namespace dorvane::platform

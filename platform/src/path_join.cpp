// Joining by the system's own rule (append_component, in each system's path.cpp) is the same
// operation everywhere once that rule is given.
#include "dorvane/platform/path.hpp"

namespace dorvane::platform {

std::string join_path(std::string_view parent, std::string_view name) {
    std::string out;
    out.reserve(parent.size() + name.size() + 1);
    out.append(parent);
    append_component(out, name);
    return out;
}

} // namespace dorvane::platform

// Runs a piece of test code as the unprivileged user 65534 in a forked child. Tests run as
// root, for whom permission bits stop nothing; the child makes "unreadable" mean unreadable.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace dorvane::cleanup::testing {

// Forks, drops every id to 65534, runs `body` and hands its text back. Nothing when the child
// could not drop its ids or died. The body must not use thread pools started by the parent.
[[nodiscard]] std::optional<std::string> run_as_nobody(const std::function<std::string()>& body);

} // namespace dorvane::cleanup::testing

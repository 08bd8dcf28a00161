// Runs a piece of test code as the unprivileged user 65534 in a forked child. Tests run as
// root, for whom permission bits stop nothing; the child makes "unreadable" mean unreadable.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace dorvane::cleanup::testing {

// As root: forks, drops every id to 65534, runs `body` and hands its text back; nothing when the
// child could not drop its ids or died. The body must not use thread pools started by the
// parent. As any other user: runs `body` in this process. Fixtures should use mode 0 for what
// must be unreadable, which binds the owner too.
[[nodiscard]] std::optional<std::string> run_as_nobody(const std::function<std::string()>& body);

} // namespace dorvane::cleanup::testing

// The user's desktop: the home folder, and showing a folder in the desktop's file manager.
// Lives in its own library target, dorvane_platform_desktop, so that only what talks to the
// desktop links GLib (on Linux) or the shell (on Windows).
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace dorvane::platform {

// The home folder: HOME when it is set and not empty, else the password database's entry for
// the process's user; nullopt when neither tells.
[[nodiscard]] std::optional<std::string> home_folder();

// `path` with a leading "~" that stands alone or before a separator replaced by `home`
// ("~" -> home, "~/x" -> home + "/x"). Every other text comes back unchanged: "~user" is a
// name like any other (no other user's home is looked up), and so is "a/~".
[[nodiscard]] std::string expand_home(std::string_view path, std::string_view home);

// True when `path` starts with the "~" that expand_home replaces.
[[nodiscard]] bool starts_with_home(std::string_view path);

// Hands the folder `folder` to the desktop's default handler for folders (the file manager),
// as a file URI built by the system from the path; no shell and no command line is involved.
// Answers the system's reason when nothing could take it (no desktop session, no handler).
[[nodiscard]] std::expected<void, std::string> show_in_file_manager(const std::string& folder);

} // namespace dorvane::platform

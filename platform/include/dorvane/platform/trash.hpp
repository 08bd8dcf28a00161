// Moving files and folders to the user's trash (freedesktop.org Trash standard, through
// GIO). Lives in its own library target, dorvane_platform_trash, so that only what trashes
// links GLib.
//
// There is no permanent delete anywhere behind this seam: when the trash refuses a path, the
// path stays where it is and the caller gets the reason.
#pragma once

#include <expected>
#include <string>

namespace dorvane::platform {

// Moves `path` to the trash: a file by itself, a folder with everything below it, a symbolic
// link as the link itself (its target stays). On the home file system the item goes to
// $XDG_DATA_HOME/Trash/files with its record in Trash/info; on another mounted file system to
// that file system's own trash folder.
//
// Returns the system's reason text on failure (for example a missing path, an immutable file, a
// tmpfs that has no trash, a mount boundary); a path holding a NUL character names no file and
// is refused. Thread-safe; blocks until the move is done.
[[nodiscard]] std::expected<void, std::string> move_to_trash(const std::string& path);

} // namespace dorvane::platform

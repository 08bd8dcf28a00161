// Moving files and folders to the user's trash (on Linux the freedesktop.org Trash layout, on
// Windows the Recycle Bin). Lives in its own library target, dorvane_platform_trash.
//
// There is no permanent delete anywhere behind this seam: when the trash refuses a path, the
// path stays where it is and the caller gets the reason.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace dorvane::platform {

// Moves `path` to the trash: a file by itself, a folder with everything below it, a symbolic
// link as the link itself (its target stays). On the home file system the item goes to
// $XDG_DATA_HOME/Trash/files with its record in Trash/info; on another mounted file system to
// that file system's own trash folder ($topdir/.Trash/$uid, else $topdir/.Trash-$uid). An item
// that no trash on its own file system can take stays in place: it is never copied elsewhere.
//
// With a non-empty `identity` (see item_identity), the item is moved only when `path` still
// names that item at the moment of the move; otherwise the answer is changed_since_listed.
// On Linux the parent folder is resolved once, the identity read and the item moved relative
// to that one resolved folder, so a parent swapped for a link in between cannot send another
// item to the trash.
//
// Returns the reason text on failure (for example a missing path, an immutable file, a tmpfs
// that keeps no trash, a mount point); a path holding a NUL character names no file and is
// refused. Thread-safe; blocks until the move is done.
[[nodiscard]] std::expected<void, std::string> move_to_trash(const std::string& path,
                                                             std::string_view identity = {});

} // namespace dorvane::platform

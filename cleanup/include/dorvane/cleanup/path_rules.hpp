// The rules a selected path must pass before the dry run measures it or the clean-up moves it.
// A path that breaks one is refused with a reason, never rewritten into another path: the item
// moved must be the item the user named.
//
// Thread-safety: the functions read the environment (HOME, XDG_DATA_HOME) and the file system
// and keep no state; they may run concurrently.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dorvane::cleanup {

// Why `path` must not be measured or moved, or nothing when it may be:
// - a relative path ("the path is not absolute");
// - a path with an empty, "." or ".." part, a trailing separator included;
// - the root, the home folder (HOME; on Windows USERPROFILE) and every folder above it;
// - the user's trash ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash), a per-mount trash
//   (a part named ".Trash-<uid>", or a part named by a user id below a ".Trash" part) or
//   anything inside one; on Windows a volume's "$Recycle.Bin" and anything inside it.
// The home and trash rules compare the path as given and its canonical form (the parent's
// links resolved, the last part kept as it is, so a selected link is judged as the link), so
// that a home reached through a linked folder is caught too.
[[nodiscard]] std::optional<std::string> refusal(const std::string& path);

// True when `path` (as given, and with every link resolved) is a trash folder of the kinds
// `refusal` names or lies inside one.
[[nodiscard]] bool inside_trash(const std::string& path);

// The user's own trash folder: $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when
// XDG_DATA_HOME is unset or not absolute; empty when neither variable gives an absolute path,
// and on Windows, where each volume has its own Recycle Bin.
[[nodiscard]] std::string home_trash_folder();

// True when a folder named `name` inside a folder named `parent_name` is a per-mount trash
// folder: ".Trash-<uid>", or "<uid>" inside ".Trash"; on Windows also "$Recycle.Bin".
[[nodiscard]] bool is_mount_trash(std::string_view parent_name, std::string_view name);

} // namespace dorvane::cleanup

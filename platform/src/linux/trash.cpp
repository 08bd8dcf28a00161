// GIO back end of move_to_trash: g_file_trash implements the freedesktop.org Trash
// standard (home trash, per-mount trash folders, the .trashinfo records).
#include "dorvane/platform/trash.hpp"

#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/path.hpp"

#include <gio/gio.h>

namespace dorvane::platform {

std::expected<void, std::string> move_to_trash(const std::string& path) {
    if (names_no_file(path))
        return std::unexpected(FsError{FsError::nul_in_path}.message());
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const gboolean moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (moved)
        return {};
    std::string reason = error != nullptr ? error->message : "the trash refused the item";
    if (error != nullptr)
        g_error_free(error);
    return std::unexpected(std::move(reason));
}

} // namespace dorvane::platform

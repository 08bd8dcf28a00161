// GIO back end of the desktop calls: the default handler of a folder's URI is what the
// desktop's own "open folder" uses (Files, Dolphin, Thunar, ...).
#include "dorvane/platform/desktop.hpp"

#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/path.hpp"

#include <gio/gio.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace dorvane::platform {

// Finds the user's home folder, expands a leading "~" with a home the caller supplies, and asks
// GIO to open a folder in the desktop's default application. HOME wins when it is set and not
// empty; otherwise the password database answers.
std::optional<std::string> home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::string(home);
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no suggested size, hence the fallback.
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A return of 0 with `found` still null means the user has no entry. The strings of `entry`
    // lie in `buffer`, so the result must be a copy.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0')
        return std::nullopt;
    return std::string(found->pw_dir);
}

bool starts_with_home(std::string_view path) {
    // "~name/x" does not match and stays as it is.
    return path == "~" || path.starts_with("~/");
}

std::string expand_home(std::string_view path, std::string_view home) {
    if (!starts_with_home(path))
        return std::string(path);
    std::string expanded(home);
    path.remove_prefix(1); // "" or "/..."
    if (!path.empty() && expanded.ends_with(path_separator))
        path.remove_prefix(1); // a home of "/" gives "/x", not "//x"
    expanded.append(path);
    return expanded;
}

std::expected<void, std::string> show_in_file_manager(const std::string& folder) {
    if (names_no_file(folder))
        return std::unexpected(FsError{FsError::nul_in_path}.message());
    GFile* file = g_file_new_for_path(folder.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
    if (launched)
        return {};
    // The message belongs to `error`, so it is copied before g_error_free.
    std::string reason = error != nullptr ? error->message : "no application opens folders";
    if (error != nullptr)
        g_error_free(error);
    return std::unexpected(std::move(reason));
}

} // namespace dorvane::platform

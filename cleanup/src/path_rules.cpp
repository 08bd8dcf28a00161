#include "dorvane/cleanup/path_rules.hpp"

#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/path.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace dorvane::cleanup {
namespace {

namespace fs = dorvane::platform;

constexpr std::string_view not_absolute = "the path is not absolute";
constexpr std::string_view odd_part = "the path holds an empty, \".\" or \"..\" part";
constexpr std::string_view protected_folder =
    "the root, the home folder and the folders above it are never moved";
#ifdef _WIN32
constexpr std::string_view in_trash = "items in the Recycle Bin are never moved";
// Windows deletes an item on a network share outright where it would recycle a local one.
constexpr std::string_view on_network_share =
    "items on a network share have no Recycle Bin and are never moved";
#else
constexpr std::string_view in_trash = "items in a trash folder are never moved";
#endif

// --- The system's path forms ---------------------------------------------------------------
#ifdef _WIN32
// The user's home folder's variable, and the folder where Windows keeps a volume's Recycle Bin.
constexpr const char* home_variable = "USERPROFILE";

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The length of the root that starts `path` ("C:\", "\\?\C:\"), 0 when `path` is not absolute.
std::size_t root_length(std::string_view path) {
    std::size_t at = path.starts_with("\\\\?\\") ? 4 : 0;
    if (path.size() >= at + 3 && is_letter(path[at]) && path[at + 1] == ':' &&
        fs::is_path_separator(path[at + 2]))
        return at + 3;
    return 0;
}

// A UNC path: "\\server\share\..." (either separator) or "\\?\UNC\server\share\...". Device
// paths ("\\.\...") and "\\?\" before a drive are not.
bool is_network_path(std::string_view path) {
    if (path.size() < 3 || !fs::is_path_separator(path[0]) || !fs::is_path_separator(path[1]))
        return false;
    if (path.starts_with("\\\\?\\")) {
        const std::string_view rest = path.substr(4);
        return rest.size() > 3 && (rest[0] | 0x20) == 'u' && (rest[1] | 0x20) == 'n' &&
               (rest[2] | 0x20) == 'c' && fs::is_path_separator(rest[3]);
    }
    return path[2] != '.' && path[2] != '?';
}

// Windows names compare without regard to case.
std::string comparable(std::string_view path) {
    return fs::path_key(path);
}
#else
constexpr const char* home_variable = "HOME";

std::size_t root_length(std::string_view path) {
    return path.starts_with('/') ? 1 : 0;
}

std::string_view comparable(std::string_view path) {
    return path;
}
#endif

bool is_root(std::string_view path) {
    const std::size_t root = root_length(path);
    return root != 0 && root == path.size();
}

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The parts of an absolute path after its root; the root has none.
std::vector<std::string_view> parts_of(std::string_view path) {
    std::vector<std::string_view> parts;
    if (is_root(path))
        return parts;
    std::size_t start = root_length(path);
    while (true) {
        const std::size_t end = path.find_first_of(fs::separators, start);
        parts.push_back(path.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// True when `path` is `folder` or lies below it. Both are absolute, without empty parts.
bool at_or_below(std::string_view path_text, std::string_view folder_text) {
    const auto path = comparable(path_text);
    const auto folder = comparable(folder_text);
    if (folder.empty() || !path.starts_with(folder))
        return false;
    return path.size() == folder.size() || is_root(folder) ||
           fs::is_path_separator(path[folder.size()]);
}

// `path` (absolute, well formed) with its parent's links resolved and its last part kept;
// nothing when the parent cannot be resolved.
std::optional<std::string> canonical_keeping_last(const std::string& path) {
    const std::size_t slash = path.find_last_of(fs::separators);
    const std::size_t root = root_length(path);
    const std::string parent = slash < root ? path.substr(0, root) : path.substr(0, slash);
    auto resolved = fs::canonical_path(parent);
    if (!resolved)
        return std::nullopt;
    return fs::join_path(*resolved, std::string_view(path).substr(slash + 1));
}

std::string canonical_or_empty(const std::string& path) {
    if (path.empty())
        return {};
    auto resolved = fs::canonical_path(path);
    return resolved ? *resolved : std::string();
}

bool has_mount_trash_part(std::string_view path) {
    const std::vector<std::string_view> parts = parts_of(path);
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (is_mount_trash(i == 0 ? std::string_view() : parts[i - 1], parts[i]))
            return true;
    return false;
}

// True when the absolute path `form` is a trash folder or lies inside one; `trashes` are the
// user's trash folder as named and made canonical.
bool trash_form(std::string_view form, const std::string (&trashes)[2]) {
    for (const std::string& t : trashes)
        if (at_or_below(form, t))
            return true;
    return has_mount_trash_part(form);
}

std::string absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || root_length(value) == 0)
        return {};
    return fs::path_key(value);
}

} // namespace

std::string home_trash_folder() {
#ifdef _WIN32
    return {}; // the Recycle Bin is a folder of each volume (see is_mount_trash)
#endif
    std::string data = absolute_variable("XDG_DATA_HOME");
    if (data.empty()) {
        data = absolute_variable("HOME");
        if (data.empty())
            return {};
        data = fs::join_path(fs::join_path(data, ".local"), "share");
    }
    return fs::join_path(data, "Trash");
}

bool is_mount_trash(std::string_view parent_name, std::string_view name) {
#ifdef _WIN32
    if (fs::path_key(name) == "$recycle.bin")
        return true;
#endif
    if (name.starts_with(".Trash-") && all_digits(name.substr(7)))
        return true;
    return parent_name == ".Trash" && all_digits(name);
}

std::optional<std::string> refusal(const std::string& path) {
#ifdef _WIN32
    if (is_network_path(path))
        return std::string(on_network_share);
#endif
    if (root_length(path) == 0)
        return std::string(not_absolute);
    if (is_root(path))
        return std::string(protected_folder);
    for (std::string_view part : parts_of(path))
        if (part.empty() || part == "." || part == "..")
            return std::string(odd_part);

    std::vector<std::string> forms{path};
    if (auto canonical = canonical_keeping_last(path); canonical && *canonical != path)
        forms.push_back(std::move(*canonical));

    const std::string home = absolute_variable(home_variable);
    const std::string homes[] = {home, canonical_or_empty(home)};
    const std::string trash = home_trash_folder();
    const std::string trashes[] = {trash, canonical_or_empty(trash)};
    for (const std::string& form : forms) {
        if (is_root(form))
            return std::string(protected_folder);
        for (const std::string& h : homes)
            if (at_or_below(h, form))
                return std::string(protected_folder);
        if (trash_form(form, trashes))
            return std::string(in_trash);
    }
    return std::nullopt;
}

bool inside_trash(const std::string& path) {
    const std::string trash = home_trash_folder();
    const std::string trashes[] = {trash, canonical_or_empty(trash)};
    const std::string canonical = canonical_or_empty(path);
    return (root_length(path) != 0 && trash_form(fs::path_key_view(path), trashes)) ||
           (!canonical.empty() && trash_form(canonical, trashes));
}

} // namespace dorvane::cleanup

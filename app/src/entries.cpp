/*
 * Finds entries of a scanned tree by path text and measures paths from the tree's root.
 */
#include "entries.hpp"

#include "dorvane/platform/path.hpp"

namespace dorvane::app::entries {

std::optional<Located> locate(const scanner::ScanTree& tree, std::string_view query) {
    auto found = scanner::find_entry(tree, query);
    if (!found)
        return std::nullopt;
    if (found->node->is_folder())
        return Located{true, found->path, found->path};
    // Copied before found->path is moved from on the next line.
    std::string folder = found->path.substr(0, found->parent_length);
    return Located{false, std::move(found->path), std::move(folder)};
}

std::string relative_to_root(const scanner::ScanTree& tree, std::string_view path) {
    std::string_view rest = platform::path_key_view(path);
    // Cuts by length without comparing, so the path must lie at or below the root; the minimum
    // keeps a shorter one from overrunning.
    rest.remove_prefix(std::min(rest.size(), platform::path_key_view(tree.root_path()).size()));
    while (!rest.empty() && platform::is_path_separator(rest.front()))
        rest.remove_prefix(1);
    return std::string(rest);
}

std::uint64_t depth_below_root(const scanner::ScanTree& tree, std::string_view path) {
    const std::string rest = relative_to_root(tree, path);
    if (rest.empty())
        return 0;
    // Names outnumber separators by one: "a/b/c" has two and gives 3.
    std::uint64_t depth = 1;
    for (char c : rest)
        depth += platform::is_path_separator(c) ? 1 : 0;
    return depth;
}

} // namespace dorvane::app::entries

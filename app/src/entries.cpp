#include "entries.hpp"

#include "dorvane/platform/path.hpp"

namespace dorvane::app::entries {

std::optional<Located> locate(const scanner::ScanTree& tree, std::string_view query) {
    if (auto folder = scanner::find_node(tree, query))
        return Located{true, folder->path, std::move(folder->path)};
    const std::string_view key = platform::path_key_view(query);
    const std::size_t cut = key.find_last_of(platform::separators);
    if (cut == std::string_view::npos || cut + 1 == key.size())
        return std::nullopt;
    auto parent = scanner::find_node(tree, key.substr(0, cut == 0 ? 1 : cut));
    if (!parent)
        return std::nullopt;
    std::string path = parent->path;
    const std::size_t base = path.size();
    for (const scanner::ScanNode& child : *parent->node) {
        if (child.is_folder())
            continue;
        platform::append_name_text(path, child.name_bytes());
        if (platform::path_key_view(path) == key)
            return Located{false, std::move(path), std::move(parent->path)};
        path.resize(base);
    }
    return std::nullopt;
}

std::string relative_to_root(const scanner::ScanTree& tree, std::string_view path) {
    std::string_view rest = platform::path_key_view(path);
    rest.remove_prefix(std::min(rest.size(), platform::path_key_view(tree.root_path()).size()));
    while (!rest.empty() && platform::is_path_separator(rest.front()))
        rest.remove_prefix(1);
    return std::string(rest);
}

std::uint64_t depth_below_root(const scanner::ScanTree& tree, std::string_view path) {
    const std::string rest = relative_to_root(tree, path);
    if (rest.empty())
        return 0;
    std::uint64_t depth = 1;
    for (char c : rest)
        depth += platform::is_path_separator(c) ? 1 : 0;
    return depth;
}

} // namespace dorvane::app::entries

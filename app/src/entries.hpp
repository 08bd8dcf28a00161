// Entries of the held tree named by path text, files included (the tree's own query answers
// folders only).
#pragma once

#include "dorvane/scanner/tree.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorvane::app::entries {

struct Located {
    bool is_folder = false;
    std::string path;        // the entry's path text as the tree spells it
    std::string folder_path; // the entry itself for a folder, else the folder holding it
};

// The entry that `query` names, as find_entry finds it.
[[nodiscard]] std::optional<Located> locate(const scanner::ScanTree& tree, std::string_view query);

// The number of names below the tree's root in `path`, a path text the tree answered.
[[nodiscard]] std::uint64_t depth_below_root(const scanner::ScanTree& tree, std::string_view path);

// `path` relative to the tree's root, names joined by '/' (empty for the root itself).
[[nodiscard]] std::string relative_to_root(const scanner::ScanTree& tree, std::string_view path);

} // namespace dorvane::app::entries

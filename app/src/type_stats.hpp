// Totals per file-name extension under one folder of a finished scan: what the page's table of
// types and its colour legend read. Computed from the tree alone, no file-system calls.
#pragma once

#include "dorvane/app/state.hpp"
#include "dorvane/scanner/tree.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::app::type_stats {

struct TypeStat {
    std::string extension; // ".jpg" (lower case, UTF-8), or "" for names without one
    std::uint64_t size = 0;
    std::uint64_t allocated = 0; // the files' disk usage, each file's as the tree records it
    std::uint64_t count = 0;

    bool operator==(const TypeStat&) const = default;
};

// The extension of a file name's bytes: from its last dot on, unless that dot is the first byte
// (".bashrc") or the last ("notes."), in which case the name has none. Not yet lowered.
[[nodiscard]] std::string_view extension_of(std::string_view name);

// Every file at or below `folder` grouped by extension, the largest total first (then the larger
// count, then the extension text). Extensions that differ only in ASCII letter case are one
// group; extension bytes that are not UTF-8 go through the same conversion as names do, and
// groups whose texts become equal are merged. Folders are not counted, only what they hold.
[[nodiscard]] std::vector<TypeStat> collect(const scanner::ScanNode& folder);

// `[{"extension":".jpg","size":…,"allocated":…,"count":…},…]`
void write(std::string& out, std::span<const TypeStat> stats);

// The reply to a query for the folder that `path` names in the state's tree: an empty list when
// there is no tree or no such folder, as for the children query.
[[nodiscard]] std::string answer(const AppState& state, const std::string& path);

} // namespace dorvane::app::type_stats

// What changed between two scans of the same place: the entries whose growth (or shrinkage)
// explains the change of the whole, found at any depth.
//
// Entries are matched by their path relative to each tree's root, so two scans compare across
// a rename or a move of the scanned folder. An entry present in only one tree is added or
// removed as a whole (its own entries are not listed again). A folder present in both is
// listed only when no single one of its entries carries at least half of its change in the
// same direction: otherwise that entry (or a deeper one) explains it better.
//
// Threads: pure functions over immutable trees, safe from any thread.
#pragma once

#include "dorvane/scanner/tree.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::app {

enum class ChangeKind : std::uint8_t { Added, Removed, Grown, Shrunk };

[[nodiscard]] std::string_view to_string(ChangeKind kind);

struct ChangedEntry {
    std::string path; // relative to the roots, '/'-separated; "." for the root itself
    ChangeKind kind = ChangeKind::Grown;
    bool folder = false;
    std::uint64_t bytes_before = 0;
    std::uint64_t bytes_after = 0;
    std::uint64_t items_before = 0;
    std::uint64_t items_after = 0;

    bool operator==(const ChangedEntry&) const = default;
};

struct Comparison {
    std::uint64_t bytes_before = 0;
    std::uint64_t bytes_after = 0;
    std::uint64_t items_before = 0;
    std::uint64_t items_after = 0;
    // At most `limit` entries, the largest change in bytes first (then in items, then by path).
    std::vector<ChangedEntry> entries;
};

[[nodiscard]] Comparison compare_trees(const scanner::ScanTree& before,
                                       const scanner::ScanTree& after, std::size_t limit = 50);

// The entry of `before` at the place that `path`, a path text of `after`, names: matched by the
// path relative to each tree's root, one name at a time as scanner::find_child matches a name.
// Null when `before` holds nothing there, or when `path` is not inside `after`'s root.
[[nodiscard]] const scanner::ScanNode*
counterpart(const scanner::ScanTree& before, const scanner::ScanTree& after, std::string_view path);

// Whether `tree` knows disk usage: an export without "dsize" keys (a tool that writes only
// apparent sizes) reads as using no disk at all, which would make every change look like a loss.
[[nodiscard]] bool knows_disk_usage(const scanner::ScanTree& tree);

} // namespace dorvane::app

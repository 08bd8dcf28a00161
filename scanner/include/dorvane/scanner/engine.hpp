// The parallel scan engine: turns a ScanOptions request into a ScanTree or a ScanError.
//
// Threads: `scan` runs on the caller's thread and fans the work out over the process-wide
// oneTBB pool; the caller's thread takes part while it waits. The progress sink is called from
// pool threads and from the caller's thread, possibly at the same time. The engine holds no
// lock of its own and keeps no state between scans.
#pragma once

#include "dorvane/platform/fs.hpp"
#include "dorvane/scanner/tree.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::scanner {

struct ScanOptions {
    std::string root;                          // used exactly as given
    bool follow_symlinks = false;              // enter links to folders (cycles are guarded)
    std::optional<std::uint64_t> max_depth;    // keep nodes down to this depth; sizes stay exact
    std::vector<std::string> exclude_patterns; // gitignore-syntax, relative to the root
    bool one_file_system = false; // folders on another device than the root's stay empty

    bool operator==(const ScanOptions&) const = default;
};

struct ScanError {
    enum class Kind : std::uint8_t { PathNotFound, Cancelled };
    Kind kind;
    std::string root; // for PathNotFound: the root text as requested

    [[nodiscard]] std::string text() const;
    bool operator==(const ScanError&) const = default;
};

struct ScanProgress {
    std::uint64_t files_scanned = 0;
    std::uint64_t bytes_scanned = 0;
    std::string current_path;
};

// Called concurrently from several threads; must be thread-safe.
using ProgressSink = std::function<void(const ScanProgress&)>;

// Test hook: called with a folder's path text just before the folder is listed. Lets tests
// block a scan at a known point (to cancel it, or to change the disk under it). Null in
// production.
using ListingHook = std::function<void(const std::string& folder_path)>;

// Test hook: may change a folder's listing before its entries are measured, for instance give
// it the metadata that some systems list together with the names. Lets tests stand in for a file
// system this machine does not have. Null in production.
using ListingEdit = std::function<void(const std::string& folder_path, platform::Listing& listing)>;

struct ScanHooks {
    ListingHook before_listing; // before a folder is opened and listed
    ListingHook after_listing;  // after its listing, before its entries are measured
    ListingEdit edit_listing;   // after after_listing
};

// Runs one whole scan. Answers PathNotFound when the root's metadata (links followed) cannot
// be read, Cancelled when `cancel` was seen raised before an entry was handled, else the tree.
// Entries that cannot be listed or measured never fail the scan.
//
// `exclude_base`: when the root is a folder inside an earlier scan's root (one subtree scanned
// again), the root's path relative to that earlier root, names joined by '/', so that the
// exclude patterns keep speaking of the paths they were written for. Empty for a whole scan.
[[nodiscard]] std::expected<ScanTree, ScanError>
scan(const ScanOptions& options, const std::atomic<bool>& cancel, const ProgressSink& sink,
     const ScanHooks& hooks = {}, std::string_view exclude_base = {});

} // namespace dorvane::scanner

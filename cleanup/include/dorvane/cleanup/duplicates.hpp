// Duplicate files: files below one folder whose contents are byte for byte identical.
//
// Files are grouped by length, then by a BLAKE3 digest of their first bytes, then by the
// BLAKE3 digest of their whole content; the answer is exactly the one that hashing every file of
// a repeated length in full gives. Files are read by streaming through fixed buffers, never held
// whole in memory; zero-length files never take part.
//
// The walk follows links and never enters a trash folder (a copy in the trash is no copy that
// stays). Paths that reach one file (hard links, a file reached directly and
// through a link) take part once, under the first path the walk found, so a file is never
// reported as a duplicate of itself. A folder already walked (reached again through a link) is
// not walked again, which also stops link loops.
//
// Thread-safety: the functions may run concurrently; each call shares nothing with others.
#pragma once

#include "dorvane/cleanup/candidates.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::cleanup {

struct DuplicateOptions {
    // Threads that read and hash; 0 means one per logical processor. The answer does not
    // depend on it.
    unsigned threads = 0;
    // How many files of one length group may be open at once while their first bytes are
    // compared; larger groups are compared by reopening files instead. Must be at least 2.
    std::size_t max_open_per_group = 64;
    // How many folders may stay open between the walk and the reads, so that their files are
    // opened by name instead of by whole path; never more than a quarter of the process's
    // descriptor limit. Files of other folders are opened by path.
    std::size_t max_kept_folders = 8192;
    // Test hook: called once, after the walk and before the first file is read.
    std::function<void()> after_walk;
    // When set: the walk and the reads report to it (stages DuplicatesListing, then
    // DuplicatesHashing with the number of files to read), and a raised cancel flag stops both
    // early; the answer is then incomplete and the caller must not use it.
    DetectControl* control = nullptr;
};

// What the choice of the copy that stays looks at.
struct CopyFacts {
    std::string_view path;                 // the path's bytes below the scanned folder
    std::optional<std::uint64_t> modified; // whole seconds since 1970; absent before 1970
};

// True when `a` is kept in preference to `b`: a copy outside temporary and cache folders (no
// part named Temp, tmp, temp, Cache, cache, "Code Cache" or .cache) first, then the oldest
// modification time, then the shortest path, then the byte order of the paths. A strict weak
// order that ties only equal paths, so the choice never depends on the listing order.
[[nodiscard]] bool keep_before(const CopyFacts& a, const CopyFacts& b);

// One set of identical files: their common length (as the walk measured it) and their UTF-8
// path texts ordered by keep_before. The first path is the copy that stays.
struct DuplicateGroup {
    std::uint64_t size = 0;
    std::vector<std::string> paths;

    bool operator==(const DuplicateGroup&) const = default;
};

// Every set of at least two identical files below `path`, ordered by size, largest first, and
// sets of equal size in the walk order of the member the walk met first. Empty when `path` cannot
// be listed.
[[nodiscard]] std::vector<DuplicateGroup>
find_duplicate_groups(const std::string& path, const DuplicateOptions& options = {});

// The duplicate rule: every copy but the kept one (the first) of each set, as a Duplicates
// candidate described "Duplicate of <kept path> (<size> bytes)" with the kept path in
// `duplicate_of`; sets in find_duplicate_groups order, a set's members in keep_before order.
// Never fails.
[[nodiscard]] std::vector<CleanupCandidate> find_duplicates(const std::string& path,
                                                            const DuplicateOptions& options = {});

} // namespace dorvane::cleanup

// Scans that outlive the process: a tree written to and read from a file in the JSON export
// format that ncdu documents (major version 1, minor version 2), which gdu reads and writes too.
//
// The format: `[1,2,{metadata},ROOT]`, where a folder is an array whose first element is the
// folder's own information object, followed by its entries, and any other entry is an
// information object alone. Keys used here: "name", "asize" (size), "dsize" (allocated),
// "mtime", "notreg" (a link or any other entry that is not a regular file or folder),
// "excluded" (a folder left empty as another file system, "othfs", or a pseudo one, "kernfs";
// what a pattern excluded is not in a scan's tree, so it is never written), "read_error", and
// for a file with several names "dev", "ino", "nlink" and "hlnkc" (its disk usage is counted
// once, on the first name read); every other key is read and ignored.
//
// Names are written as the raw bytes the file system gave (only `"`, `\` and control bytes
// escaped), as ncdu does, so that a name that is not UTF-8 survives the trip exactly.
//
// Threads: pure functions, safe from any thread; each call owns everything it touches.
#pragma once

#include "dorvane/scanner/tree.hpp"

#include <cstdint>
#include <cstdio>
#include <expected>
#include <string>
#include <string_view>

namespace dorvane::app {

// Writes `tree` in the export format to `out`, streaming from the tree (memory beyond the tree
// is one small buffer). `timestamp` is the header's (seconds since 1970). Answers false when a
// write failed.
[[nodiscard]] bool write_scan_file(std::FILE* out, const scanner::ScanTree& tree,
                                   std::uint64_t timestamp);

// Writes the export to `path` ("-": standard output). A file is written under a temporary name
// in the target folder and renamed to `path` only once complete, so no half-written file is
// ever left under the target name; an existing file there is replaced only with
// `replace_existing` (else the export fails and the file is kept). Answers the reason it could
// not ("cannot write the export to PATH: REASON").
[[nodiscard]] std::expected<void, std::string>
export_scan(const scanner::ScanTree& tree, const std::string& path, bool replace_existing = true);

// What an import accepts; past any of them the file is refused with a message naming it.
struct ImportLimits {
    std::uint64_t file_bytes = std::uint64_t{4} << 30; // 4 GiB
    std::uint64_t entries = 20'000'000;
    std::uint32_t depth = 4096; // a path this deep cannot be opened on any common system
};

// Reads an export (ncdu's, gdu's or ours) into a tree whose root path is the root entry's name.
// Folder sizes and item counts are the sums of their entries' (a folder's own size is not
// counted, as a scan does not count it); entries excluded by a pattern are left out, as a scan
// leaves them out; other excluded entries (other or pseudo file systems) are empty folders. A
// file with several names (hlnkc, or nlink above 1, with its inode) keeps its disk usage on the
// first name only, so it counts once.
// Refuses anything else with "Cannot import FILE: at byte N (line L, column C): REASON".
[[nodiscard]] std::expected<scanner::ScanTree, std::string>
import_scan(const std::string& path, const ImportLimits& limits = {});

// The same from text in memory; `source` names it in messages.
[[nodiscard]] std::expected<scanner::ScanTree, std::string>
import_scan_text(std::string_view text, const std::string& source, const ImportLimits& limits = {});

} // namespace dorvane::app

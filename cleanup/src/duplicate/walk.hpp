// The duplicate rule's walk: every file below a folder with its length and identity, in walk
// order (depth first, each folder in listing order, a sub-folder walked at once where it is
// listed). Internal to the cleanup library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::cleanup::duplicate {

struct WalkedFile {
    std::uint64_t size = 0; // length from the walk's metadata (links followed)
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t path_offset = 0; // into WalkResult::paths
    std::uint32_t path_length = 0;
};

struct WalkResult {
    std::vector<WalkedFile> files; // walk order
    std::string paths;             // the files' raw path bytes, back to back

    [[nodiscard]] std::string path(const WalkedFile& f) const {
        return paths.substr(f.path_offset, f.path_length);
    }
};

// Walks `root` following links. Each folder is entered at most once (by identity), which stops
// link loops and never walks a folder twice through two links; kernel pseudo file systems are
// not entered. Entries whose metadata cannot be read and folders that cannot be listed add
// nothing. Zero-length files are left out: they never take part in the comparison.
[[nodiscard]] WalkResult walk_files(const std::string& root);

} // namespace dorvane::cleanup::duplicate

// The duplicate rule's walk: every file below a folder with its length and identity, in walk
// order (depth first, each folder in listing order, a sub-folder walked at once where it is
// listed). Internal to the cleanup library.
#pragma once

#include "dorvane/cleanup/candidates.hpp"
#include "dorvane/platform/fs.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::cleanup::duplicate {

// WalkedFile::folder of a file whose folder was not kept open.
inline constexpr std::uint32_t no_folder = std::numeric_limits<std::uint32_t>::max();

struct WalkedFile {
    std::uint64_t size = 0; // length from the walk's metadata (links followed)
    std::optional<std::uint64_t> modified;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t path_offset = 0; // into WalkResult::paths
    std::uint32_t path_length = 0;
    std::uint32_t name_offset = 0;    // of the last component, within the path
    std::uint32_t folder = no_folder; // into WalkResult::folders
};

struct WalkResult {
    std::vector<WalkedFile> files; // walk order
    std::string paths;             // the files' raw path bytes, each followed by a NUL
    // Open folders holding the files, so that a file is opened by its name alone instead of a
    // lookup of its whole path. Only some folders are kept (descriptors are a limited resource).
    std::vector<platform::Folder> folders;

    [[nodiscard]] std::string path(const WalkedFile& f) const {
        return paths.substr(f.path_offset, f.path_length);
    }
    [[nodiscard]] std::string_view path_view(const WalkedFile& f) const {
        return std::string_view(paths).substr(f.path_offset, f.path_length);
    }
};

// Walks `root` following links; trash folders are not entered. Each folder is entered at most once
// (by identity), which stops link loops and never walks a folder twice through two links; kernel
// pseudo file systems are not entered. Entries whose metadata cannot be read and folders that
// cannot be listed add nothing. Zero-length files are left out: they never take part in the
// comparison. With `threads` above 1, the metadata of wide folders' entries is read in parallel;
// the result does not depend on it. At most `kept_folders` folders stay open in the result.
// `control` (optional) counts the files walked and stops the walk when cancelled.
[[nodiscard]] WalkResult walk_files(const std::string& root, unsigned threads,
                                    std::size_t kept_folders, DetectControl* control = nullptr);

} // namespace dorvane::cleanup::duplicate

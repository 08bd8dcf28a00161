// Clean-up candidates: files and folders under one folder that are likely safe to remove, found
// by four fixed rules run in a fixed order (temporary files, browser caches, duplicate files,
// Docker data folders).
//
// Paths given to these functions are file-system paths (bytes, as the OS takes them); a text
// holding a NUL character names no file and is treated as missing. Paths in the answers are
// UTF-8 texts in which bytes that are not UTF-8 became U+FFFD. Every function
// here reads the live file system, changes nothing on it, keeps no state between calls and never
// fails: whatever cannot be listed, measured or read is left out (or counts 0 bytes).
// Thread-safety: all functions may run concurrently with each other and with themselves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::cleanup {

// The rule that found a candidate, in the order the rules are declared.
enum class CleanupCategory : std::uint8_t { TempFiles, Duplicates, DockerVolumes, BrowserCache };

// The member's name: "TempFiles", "Duplicates", "DockerVolumes" or "BrowserCache".
[[nodiscard]] std::string_view category_name(CleanupCategory category);

// One suggestion: what to remove, how many bytes it holds by its rule's measure, which rule
// found it and one line for the user.
struct CleanupCandidate {
    std::string path;
    std::uint64_t size = 0;
    CleanupCategory category = CleanupCategory::TempFiles;
    std::string description;
    // Duplicates only: the path of the copy of its set that stays, naming the set; empty for
    // the other rules.
    std::string duplicate_of{};

    bool operator==(const CleanupCandidate&) const = default;
};

// The whole detection below `path`: the files directly in Temp and tmp (TempFiles), then in
// Cache and "Code Cache" (BrowserCache), then find_duplicates(path), then the Docker folders.
// The stages' lists follow one another unsorted and unmerged; a stage adds nothing when `path`
// does not exist. Empty for a path that is missing or names a file.
[[nodiscard]] std::vector<CleanupCandidate> detect_candidates(const std::string& path);

// The flat file rule: appends one candidate per file directly in `folder` (links followed, the
// target's length; folders, dangling links and unreadable entries skipped), in listing order,
// described as "Temporary/cache file: <name>". Sub-folders are neither reported nor entered;
// a `folder` inside a trash (see inside_trash) adds nothing.
void collect_folder_files(const std::string& folder, CleanupCategory category,
                          std::vector<CleanupCandidate>& out);

// The Docker rule: for each data root that exists under `path` -- AppData/Local/Docker (a
// Windows profile), .local/share/docker (rootless Docker), var/lib/docker (the system root) --
// appends its sub-folders volumes, overlay2 and image, in that order, when they exist, each
// measured by dir_size and described as "Docker <name> directory".
void collect_docker_folders(const std::string& path, std::vector<CleanupCandidate>& out);

// The folder-size rule: the sum of the lengths of the files below `folder`, at any depth.
// Symbolic links inside are neither counted nor followed; hard links count once per name; a
// part that cannot be listed counts 0; so does a folder that is the mount point of a kernel
// pseudo file system (proc, sysfs, ...). `folder` itself is opened with links followed. The
// walk holds a descriptor per level and raises the process's soft descriptor limit to the hard
// one, so a folder as deep as the hard limit allows is measured in full.
[[nodiscard]] std::uint64_t dir_size(const std::string& folder);

} // namespace dorvane::cleanup

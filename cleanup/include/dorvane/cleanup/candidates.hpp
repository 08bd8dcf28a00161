// Clean-up candidates: files and folders under one folder that are likely safe to remove, found
// by fixed rules run in a fixed order (temporary files, browser caches, on Linux the cache
// folders of the freedesktop and Cache Directory Tagging conventions and Python's bytecode
// caches, duplicate files, Docker data folders).
//
// Paths given to these functions are file-system paths (bytes, as the OS takes them); a text
// holding a NUL character names no file and is treated as missing. Paths in the answers are
// UTF-8 texts in which bytes that are not UTF-8 became U+FFFD. Every function
// here reads the live file system, changes nothing on it, keeps no state between calls and never
// fails: whatever cannot be listed, measured or read is left out (or counts 0 bytes).
// Thread-safety: all functions may run concurrently with each other and with themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::cleanup {

// The rule that found a candidate, in the order the rules are declared.
enum class CleanupCategory : std::uint8_t {
    TempFiles,
    Duplicates,
    DockerVolumes,
    BrowserCache,
    CacheFolders, // Linux: cache folders that programs rebuild (see collect_cache_folders)
};

// The member's name: "TempFiles", "Duplicates", "DockerVolumes", "BrowserCache" or
// "CacheFolders".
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

// The stages of a detection, in the order they run.
enum class DetectStage : std::uint8_t {
    Starting,
    TemporaryFiles,    // Temp and tmp
    BrowserCaches,     // Cache and "Code Cache"
    CacheFolders,      // Linux only: collect_cache_folders
    DuplicatesListing, // the duplicate rule's walk
    DuplicatesHashing, // the duplicate rule's reads
    DockerFolders,
};

// The stage as the user reads it, e.g. "Duplicates: hashing".
[[nodiscard]] std::string_view stage_text(DetectStage stage);

// What a running detection shares with whoever watches or stops it. Every member is an atomic,
// read and written without a lock from any thread; the counters are those of the current stage
// and start again at 0 when the next stage begins, so a reader may see a stage with the last
// counts of the one before for a moment.
struct DetectControl {
    std::atomic<bool> cancel{false};
    std::atomic<DetectStage> stage{DetectStage::Starting};
    std::atomic<std::uint64_t> folders{0}; // folders listed
    std::atomic<std::uint64_t> files{0};   // files examined
    std::atomic<std::uint64_t> bytes{0};   // bytes those hold (walks) or bytes read (hashing)
    // The files the stage will examine in all, when it knows that ahead (hashing); else 0.
    std::atomic<std::uint64_t> files_total{0};

    void begin(DetectStage next, std::uint64_t total = 0) {
        folders.store(0, std::memory_order_relaxed);
        files.store(0, std::memory_order_relaxed);
        bytes.store(0, std::memory_order_relaxed);
        files_total.store(total, std::memory_order_relaxed);
        stage.store(next, std::memory_order_relaxed);
    }
    void count(std::uint64_t file_count, std::uint64_t byte_count) {
        files.fetch_add(file_count, std::memory_order_relaxed);
        bytes.fetch_add(byte_count, std::memory_order_relaxed);
    }
    [[nodiscard]] bool cancelled() const { return cancel.load(std::memory_order_relaxed); }
};

// The whole detection below `path`: the files directly in Temp and tmp (TempFiles), then in
// Cache and "Code Cache" (BrowserCache), then on Linux collect_cache_folders (CacheFolders), then
// find_duplicates(path), then the Docker folders. The stages' lists follow one another unsorted
// and unmerged; a stage adds nothing when `path` does not exist. Empty for a path that is
// missing or names a file.
[[nodiscard]] std::vector<CleanupCandidate> detect_candidates(const std::string& path);

// The same detection, reporting its stage and counts to `control` as it goes. When
// `control.cancel` is raised it stops within moments (between two files, or two buffers of one
// file being hashed) and answers nothing: a partial list is never answered as if it were whole.
[[nodiscard]] std::optional<std::vector<CleanupCandidate>>
detect_candidates(const std::string& path, DetectControl& control);

// The flat file rule: appends one candidate per file directly in `folder` (links followed, the
// target's length; folders, dangling links and unreadable entries skipped), in listing order,
// described as "Temporary/cache file: <name>". Sub-folders are neither reported nor entered;
// a `folder` inside a trash (see inside_trash) adds nothing.
void collect_folder_files(const std::string& folder, CleanupCategory category,
                          std::vector<CleanupCandidate>& out, DetectControl* control = nullptr);

// The Docker rule: for each data root that exists under `path` -- AppData/Local/Docker (a
// Windows profile), .local/share/docker (rootless Docker), var/lib/docker (the system root) --
// appends its sub-folders volumes, overlay2 and image, in that order, when they exist, each
// measured by dir_size and described as "Docker <name> directory".
void collect_docker_folders(const std::string& path, std::vector<CleanupCandidate>& out,
                            DetectControl* control = nullptr);

// The Linux cache-folder rule, below `path`:
// - each entry directly in the user's cache folder ($XDG_CACHE_HOME when it is absolute, else
//   ~/.cache) when that folder is `path` or lies below it (compared with links resolved; the
//   candidate is named below `path` as given);
// - each folder holding a CACHEDIR.TAG file whose first 43 bytes are exactly the signature of
//   the Cache Directory Tagging convention ("Signature: 8a477f597d28d172789f06886806bc55");
// - each folder named __pycache__.
// Folders are measured by dir_size, files by their length. A folder found by the rule is not
// searched further, the user's cache folder is not searched for the other two marks (its
// entries are offered already), links are not followed, trash folders not entered. In walk
// order: the cache folder's entries first (listing order), then the marked folders (depth
// first, listing order). Does nothing on other systems.
void collect_cache_folders(const std::string& path, std::vector<CleanupCandidate>& out,
                           DetectControl* control = nullptr);

// The folder-size rule: the sum of the lengths of the files below `folder`, at any depth.
// Symbolic links inside are neither counted nor followed; hard links count once per name; a
// part that cannot be listed counts 0; so does a folder that is the mount point of a kernel
// pseudo file system (proc, sysfs, ...). `folder` itself is opened with links followed. The
// walk holds a descriptor per level and raises the process's soft descriptor limit to the hard
// one, so a folder as deep as the hard limit allows is measured in full. With a `control`, the
// files measured count in it and a raised cancel flag ends the walk early (the sum is then
// partial).
[[nodiscard]] std::uint64_t dir_size(const std::string& folder, DetectControl* control = nullptr);

} // namespace dorvane::cleanup

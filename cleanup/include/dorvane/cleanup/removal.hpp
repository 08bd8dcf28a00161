// Measuring a selection of paths (the dry run) and moving it to the trash (the clean-up).
//
// Paths come as the texts the user selected, used unchanged as file-system paths; a text holding
// a NUL character names no file (the system would read only the part before it) and is treated
// as missing. Nothing here
// ever deletes permanently: the only way anything leaves its place is the trash function.
// Thread-safety: the functions share no state; concurrent calls are safe as long as the trash
// function given is.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dorvane::cleanup {

struct DryRunItem {
    std::string path; // the requested text, unchanged
    std::uint64_t size = 0;
    bool will_delete = false; // the item leaves its place when cleaned up: always true

    bool operator==(const DryRunItem&) const = default;
};

struct DryRunReport {
    std::vector<DryRunItem> items; // one per requested path that exists, in request order
    std::uint64_t total_freed = 0; // sum of the items' sizes (saturating)
    std::uint64_t total_items = 0;

    bool operator==(const DryRunReport&) const = default;
};

// The bytes `path` holds by the dry-run rule: for a folder its dir_size, for anything else its
// own length; a link (dangling or not) is measured as the link, never through its target.
// Absent when the path's metadata cannot be read (missing).
[[nodiscard]] std::optional<std::uint64_t> measure_path(const std::string& path);

// Measures each path in request order and changes nothing. A path that does not exist, or that
// the path rules refuse (see refusal), is left out; a path given twice is counted twice, as is a
// file inside a folder that is also given.
[[nodiscard]] DryRunReport dry_run_cleanup(std::span<const std::string> paths);

struct CleanupFailure {
    std::string path;
    std::string error;

    bool operator==(const CleanupFailure&) const = default;
};

struct CleanupOutcome {
    std::uint64_t removed = 0;          // items moved to the trash
    std::uint64_t freed = 0;            // bytes they held, each measured just before its move
    std::vector<CleanupFailure> failed; // in request order

    bool operator==(const CleanupOutcome&) const = default;
};

// Moves one path to the trash or answers why it could not. The seam between the clean-up and
// the operating system: tests pass their own to make chosen steps fail.
using TrashFunction = std::function<std::expected<void, std::string>(const std::string& path)>;

// Moves each selected path to the trash with `trash`, one after another in request order. A
// path the path rules refuse (see refusal) is recorded in `failed` with the rule's reason and
// never reaches `trash`. Each path is measured by measure_path just before its move; a path that
// cannot be measured or moved is recorded in `failed` and the others go on. A path repeated, or
// lying inside a folder already moved by this call, went with that earlier item: it is skipped,
// counted neither as removed nor as failed.
//
// Fails only when there was something to move and not a single path could be moved; the
// error text then names the paths and their reasons. An empty selection succeeds with zeros.
[[nodiscard]] std::expected<CleanupOutcome, std::string>
cleanup_selected(std::span<const std::string> paths, const TrashFunction& trash);

// cleanup_selected with the system's trash (platform::move_to_trash).
[[nodiscard]] std::expected<CleanupOutcome, std::string>
cleanup_selected(std::span<const std::string> paths);

} // namespace dorvane::cleanup

// Measuring a selection of paths (the dry run) and moving it to the trash (the clean-up).
//
// Paths come as the texts the user selected, never rewritten into other paths; a text holding a
// NUL character names no file (the system would read only the part before it) and is treated
// as missing. A text holding U+FFFD may stand for a name that is not valid UTF-8 (see
// platform::paths_for_text): it is used only when it names exactly one entry, or when the
// identity given with it picks one of the entries it may name; otherwise it is refused with
// `ambiguous_name`, never resolved to a look-alike. Nothing here ever deletes permanently: the
// only way anything leaves its place is the trash function.
// Thread-safety: the functions share no state; concurrent calls are safe as long as the trash
// function given is.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// The reason given for a text that may name more than one entry.
inline constexpr std::string_view ambiguous_name =
    "the name is not valid text and could name more than one entry; it is left alone";

// The bytes `path` holds by the dry-run rule: for a folder its dir_size, for anything else its
// own length; a link (dangling or not) is measured as the link, never through its target.
// Absent when the path's metadata cannot be read (missing).
[[nodiscard]] std::optional<std::uint64_t> measure_path(const std::string& path);

// Measures each path in request order and changes nothing. A path that does not exist, that the
// path rules refuse (see refusal), that cannot name one entry, or whose item no longer has the
// identity given for it, is left out; a path given twice is counted twice, as is a file inside
// a folder that is also given. `identities`: as for cleanup_selected.
[[nodiscard]] DryRunReport dry_run_cleanup(std::span<const std::string> paths,
                                           std::span<const std::string> identities = {});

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

// Moves one path to the trash or answers why it could not; moves it only while the path still
// names the item of `identity` (platform::item_identity), else answers
// platform::changed_since_listed. The seam between the clean-up and the operating system:
// tests pass their own to make chosen steps fail.
using TrashFunction = std::function<std::expected<void, std::string>(const std::string& path,
                                                                     std::string_view identity)>;

// Moves each selected path to the trash with `trash`, one after another in request order. A
// path the path rules refuse (see refusal) is recorded in `failed` with the rule's reason and
// never reaches `trash`.
//
// `identities`, when not empty, holds for each path (index for index) the identity of the item
// the user was shown under it, or an empty text when it is not known. The item must still have
// that identity when it moves, else it fails with platform::changed_since_listed. A path
// without a known identity is held to the identity read at the start of its own turn in this
// call, so what is measured is what moves. Each path is measured by measure_path just before its
// move; a path that cannot be measured or moved is recorded in `failed` and the others go on. A
// path repeated, or lying inside a folder already moved by this call, went with that earlier item:
// it is skipped, counted neither as removed nor as failed.
//
// Fails only when there was something to move and not a single path could be moved; the
// error text then names the paths and their reasons. An empty selection succeeds with zeros.
[[nodiscard]] std::expected<CleanupOutcome, std::string>
cleanup_selected(std::span<const std::string> paths, std::span<const std::string> identities,
                 const TrashFunction& trash);
[[nodiscard]] std::expected<CleanupOutcome, std::string>
cleanup_selected(std::span<const std::string> paths, const TrashFunction& trash);

// cleanup_selected with the system's trash (platform::move_to_trash).
[[nodiscard]] std::expected<CleanupOutcome, std::string>
cleanup_selected(std::span<const std::string> paths);

} // namespace dorvane::cleanup

// The dry run and the clean-up. The clean-up moves items only through the trash function it is
// given; there is deliberately no code path here that unlinks or removes anything.
#include "dorvane/cleanup/removal.hpp"

#include "dorvane/cleanup/candidates.hpp"
#include "dorvane/cleanup/path_rules.hpp"
#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/path.hpp"
#include "dorvane/platform/trash.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>

namespace dorvane::cleanup {
namespace {

namespace fs = dorvane::platform;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

// True when `path` is `moved` or lies below it (compared as path keys).
bool went_with(std::string_view path, std::string_view moved) {
    path = fs::path_key_view(path);
    moved = fs::path_key_view(moved);
    if (!path.starts_with(moved))
        return false;
    return path.size() == moved.size() || moved.empty() || path[moved.size()] == fs::path_separator;
}

// The error text when nothing at all could be moved: every failure by path, the first few in
// full so that the text stays readable for a large selection.
std::string nothing_moved(const std::vector<CleanupFailure>& failed) {
    constexpr std::size_t shown = 5;
    std::string text = "Nothing was moved to the trash: ";
    for (std::size_t i = 0; i < failed.size() && i < shown; ++i) {
        if (i != 0)
            text += "; ";
        text += failed[i].path + ": " + failed[i].error;
    }
    if (failed.size() > shown)
        text += "; and " + std::to_string(failed.size() - shown) + " more";
    return text;
}

} // namespace

std::optional<std::uint64_t> measure_path(const std::string& path) {
    // The item itself, never what a last link names: the trash moves a link as the link.
    auto meta = fs::metadata(path, false);
    if (!meta)
        return std::nullopt;
    if (meta->kind != fs::EntryKind::Folder)
        return meta->length;
    return dir_size(path);
}

DryRunReport dry_run_cleanup(std::span<const std::string> paths) {
    DryRunReport report;
    for (const std::string& path : paths) {
        if (refusal(path))
            continue; // never moved, so it frees nothing
        auto meta = fs::metadata(path, false);
        if (!meta)
            continue;
        auto size = measure_path(path);
        if (!size)
            continue; // vanished between the two reads
        // Files, folders and links alike leave their place when cleaned up.
        report.items.push_back({path, *size, true});
        report.total_freed = saturating_add(report.total_freed, *size);
    }
    report.total_items = report.items.size();
    return report;
}

std::expected<CleanupOutcome, std::string> cleanup_selected(std::span<const std::string> paths,
                                                            const TrashFunction& trash) {
    CleanupOutcome outcome;
    std::vector<std::string_view> moved;
    for (const std::string& path : paths) {
        if (auto reason = refusal(path)) {
            outcome.failed.push_back({path, std::move(*reason)});
            continue;
        }
        bool gone_already = std::any_of(moved.begin(), moved.end(),
                                        [&](std::string_view m) { return went_with(path, m); });
        if (gone_already)
            continue;
        auto meta = fs::metadata(path, false);
        if (!meta) {
            outcome.failed.push_back({path, meta.error().message()});
            continue;
        }
        auto size = measure_path(path);
        if (!size) { // vanished between the two reads
            outcome.failed.push_back({path, fs::FsError{ENOENT}.message()});
            continue;
        }
        auto result = trash(path);
        if (!result) {
            outcome.failed.push_back({path, result.error()});
            continue;
        }
        ++outcome.removed;
        outcome.freed = saturating_add(outcome.freed, *size);
        moved.push_back(path);
    }
    if (outcome.removed == 0 && !outcome.failed.empty())
        return std::unexpected(nothing_moved(outcome.failed));
    return outcome;
}

std::expected<CleanupOutcome, std::string> cleanup_selected(std::span<const std::string> paths) {
    return cleanup_selected(paths,
                            [](const std::string& path) { return platform::move_to_trash(path); });
}

} // namespace dorvane::cleanup

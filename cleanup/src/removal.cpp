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
    return path.size() == moved.size() || moved.empty() ||
           fs::is_path_separator(path[moved.size()]);
}

// What the desktop calls the place moved items go to, as the page names it too.
#ifdef _WIN32
constexpr std::string_view nothing_moved_lead = "Nothing was moved to the Recycle Bin: ";
#else
constexpr std::string_view nothing_moved_lead = "Nothing was moved to the trash: ";
#endif

// The error text when nothing at all could be moved: every failure by path, the first few in
// full so that the text stays readable for a large selection.
std::string nothing_moved(const std::vector<CleanupFailure>& failed) {
    constexpr std::size_t shown = 5;
    std::string text(nothing_moved_lead);
    for (std::size_t i = 0; i < failed.size() && i < shown; ++i) {
        if (i != 0)
            text += "; ";
        text += failed[i].path + ": " + failed[i].error;
    }
    if (failed.size() > shown)
        text += "; and " + std::to_string(failed.size() - shown) + " more";
    return text;
}

// The item a selected text names: the path the system takes for it and the identity it must
// keep until it moves.
struct NamedItem {
    std::string path;
    std::string identity;
};

// Resolves `text`, which passed the path rules, to exactly one item, held to `shown` (the
// identity the user was shown, or empty when unknown). Never a look-alike: a text that may name
// several entries needs `shown` to pick one, else it is refused.
std::expected<NamedItem, std::string> named_item(const std::string& text, std::string_view shown) {
    std::vector<std::string> paths = fs::paths_for_text(text);
    if (paths.size() > 1 && shown.empty())
        return std::unexpected(std::string(ambiguous_name));
    if (paths.empty())
        return std::unexpected(fs::FsError{ENOENT}.message());
    std::expected<std::string, fs::FsError> now = std::unexpected(fs::FsError{ENOENT});
    std::size_t chosen = 0;
    for (; chosen < paths.size(); ++chosen) {
        now = fs::item_identity(paths[chosen]);
        if (paths.size() == 1 || (now && *now == shown))
            break;
    }
    if (chosen == paths.size())
        return std::unexpected(std::string(fs::changed_since_listed));
    if (!now)
        return std::unexpected(now.error().message());
    if (!shown.empty() && *now != shown)
        return std::unexpected(std::string(fs::changed_since_listed));
    if (paths[chosen] != text)
        if (auto reason = refusal(paths[chosen]))
            return std::unexpected(std::move(*reason));
    return NamedItem{std::move(paths[chosen]), std::move(*now)};
}

std::string_view identity_for(std::span<const std::string> identities, std::size_t i) {
    return i < identities.size() ? std::string_view(identities[i]) : std::string_view();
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

DryRunReport dry_run_cleanup(std::span<const std::string> paths,
                             std::span<const std::string> identities) {
    DryRunReport report;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        if (refusal(path))
            continue; // never moved, so it frees nothing
        auto item = named_item(path, identity_for(identities, i));
        if (!item)
            continue;
        auto size = measure_path(item->path);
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
                                                            std::span<const std::string> identities,
                                                            const TrashFunction& trash) {
    CleanupOutcome outcome;
    std::vector<std::string_view> moved;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        if (auto reason = refusal(path)) {
            outcome.failed.push_back({path, std::move(*reason)});
            continue;
        }
        bool gone_already = std::any_of(moved.begin(), moved.end(),
                                        [&](std::string_view m) { return went_with(path, m); });
        if (gone_already)
            continue;
        auto item = named_item(path, identity_for(identities, i));
        if (!item) {
            outcome.failed.push_back({path, std::move(item.error())});
            continue;
        }
        auto size = measure_path(item->path);
        if (!size) { // vanished between the two reads
            outcome.failed.push_back({path, fs::FsError{ENOENT}.message()});
            continue;
        }
        // The trash checks the identity once more, relative to the parent it moves from.
        auto result = trash(item->path, item->identity);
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

std::expected<CleanupOutcome, std::string> cleanup_selected(std::span<const std::string> paths,
                                                            const TrashFunction& trash) {
    return cleanup_selected(paths, {}, trash);
}

std::expected<CleanupOutcome, std::string> cleanup_selected(std::span<const std::string> paths) {
    return cleanup_selected(paths, {}, [](const std::string& path, std::string_view identity) {
        return platform::move_to_trash(path, identity);
    });
}

} // namespace dorvane::cleanup

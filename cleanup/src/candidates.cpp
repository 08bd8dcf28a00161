// The fixed-place rules (temporary files, browser caches, Docker folders), the folder-size rule
// and the order in which detect_candidates runs all four rules.
#include "dorvane/cleanup/candidates.hpp"

#include "path_guard.hpp"

#include "dorvane/cleanup/duplicates.hpp"
#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/path.hpp"

#include <array>
#include <limits>
#include <string_view>

namespace dorvane::cleanup {
namespace {

namespace fs = dorvane::platform;

bool exists(const std::string& path) {
    return fs::metadata(path).has_value();
}

void append_docker_root(const std::string& root, std::vector<CleanupCandidate>& out) {
    if (!exists(root))
        return;
    for (std::string_view name : {"volumes", "overlay2", "image"}) {
        std::string sub = fs::join_path(root, name);
        if (!exists(sub))
            continue;
        std::string description = "Docker ";
        description.append(name).append(" directory");
        out.push_back({fs::to_utf8(sub), dir_size(sub), CleanupCategory::DockerVolumes,
                       std::move(description)});
    }
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

// One folder on the current descent of dir_size: its listing and the next entry to visit.
struct SizeFrame {
    fs::Folder folder;
    fs::Listing listing;
    std::size_t next = 0;
};

// Opens `folder` as a frame, or nothing when it cannot be opened or is a pseudo file system.
std::optional<SizeFrame> open_frame(std::expected<fs::Folder, fs::FsError> folder) {
    if (!folder || folder->is_pseudo_file_system())
        return std::nullopt;
    SizeFrame frame{std::move(*folder), {}, 0};
    frame.listing = fs::list(frame.folder);
    return frame;
}

} // namespace

std::string_view category_name(CleanupCategory category) {
    switch (category) {
    case CleanupCategory::TempFiles:
        return "TempFiles";
    case CleanupCategory::Duplicates:
        return "Duplicates";
    case CleanupCategory::DockerVolumes:
        return "DockerVolumes";
    case CleanupCategory::BrowserCache:
        return "BrowserCache";
    }
    return "TempFiles";
}

void collect_folder_files(const std::string& folder, CleanupCategory category,
                          std::vector<CleanupCandidate>& out) {
    if (names_no_file(folder))
        return;
    auto opened = fs::Folder::open(folder);
    if (!opened)
        return;
    fs::Listing listing = fs::list(*opened);
    for (const fs::RawEntry& entry : listing.entries) {
        auto meta = opened->metadata_at(listing.name(entry), /*follow=*/true);
        if (!meta || meta->kind != fs::EntryKind::File)
            continue;
        std::string name = fs::to_utf8(listing.name_view(entry));
        out.push_back({fs::to_utf8(fs::join_path(folder, listing.name_view(entry))), meta->length,
                       category, "Temporary/cache file: " + name});
    }
}

void collect_docker_folders(const std::string& path, std::vector<CleanupCandidate>& out) {
    if (names_no_file(path))
        return;
    // Windows profile, rootless Docker's data root in a home folder, the system data root.
    static constexpr std::array<std::array<std::string_view, 3>, 3> roots{{
        {"AppData", "Local", "Docker"},
        {".local", "share", "docker"},
        {"var", "lib", "docker"},
    }};
    for (const auto& parts : roots) {
        std::string root = path;
        for (std::string_view part : parts)
            fs::append_component(root, part);
        append_docker_root(root, out);
    }
}

std::uint64_t dir_size(const std::string& folder) {
    if (names_no_file(folder))
        return 0;
    std::vector<SizeFrame> descent;
    if (auto root = open_frame(fs::Folder::open(folder)))
        descent.push_back(std::move(*root));
    std::uint64_t total = 0;
    while (!descent.empty()) {
        SizeFrame& top = descent.back();
        if (top.next == top.listing.entries.size()) {
            descent.pop_back();
            continue;
        }
        const fs::RawEntry& entry = top.listing.entries[top.next++];
        const char* name = top.listing.name(entry);
        auto meta = top.folder.metadata_at(name, /*follow=*/false);
        if (!meta || meta->kind == fs::EntryKind::Link)
            continue;
        if (meta->kind == fs::EntryKind::File) {
            total = saturating_add(total, meta->length);
            continue;
        }
        if (auto child = open_frame(top.folder.open_child(name, /*follow=*/false)))
            descent.push_back(std::move(*child));
    }
    return total;
}

std::vector<CleanupCandidate> detect_candidates(const std::string& path) {
    std::vector<CleanupCandidate> out;
    if (names_no_file(path))
        return out;
    // Every stage tests the folder afresh: the tree may change while the earlier stages run.
    if (exists(path)) {
        collect_folder_files(fs::join_path(path, "Temp"), CleanupCategory::TempFiles, out);
        collect_folder_files(fs::join_path(path, "tmp"), CleanupCategory::TempFiles, out);
    }
    if (exists(path)) {
        collect_folder_files(fs::join_path(path, "Cache"), CleanupCategory::BrowserCache, out);
        collect_folder_files(fs::join_path(path, "Code Cache"), CleanupCategory::BrowserCache, out);
    }
    if (exists(path)) {
        auto duplicates = find_duplicates(path);
        out.insert(out.end(), std::make_move_iterator(duplicates.begin()),
                   std::make_move_iterator(duplicates.end()));
    }
    if (exists(path))
        collect_docker_folders(path, out);
    return out;
}

} // namespace dorvane::cleanup

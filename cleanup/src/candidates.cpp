// The fixed-place rules (temporary files, browser caches, Docker folders), the folder-size rule
// and the order in which detect_candidates runs all four rules.
#include "dorvane/cleanup/candidates.hpp"

#include "folder_walk.hpp"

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
    FolderWalk walk({.follow_links = true, .sub_folders = false, .skip_trash = true});
    walk.run(folder, [&](const FolderWalk::Entry& file) {
        std::string name = fs::to_utf8(file.name_bytes);
        out.push_back({fs::to_utf8(fs::join_path(folder, file.name_bytes)), file.metadata.length,
                       category, "Temporary/cache file: " + name});
    });
}

void collect_docker_folders(const std::string& path, std::vector<CleanupCandidate>& out) {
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
    std::uint64_t total = 0;
    FolderWalk({}).run(folder, [&](const FolderWalk::Entry& file) {
        total = saturating_add(total, file.metadata.length);
    });
    return total;
}

std::vector<CleanupCandidate> detect_candidates(const std::string& path) {
    std::vector<CleanupCandidate> out;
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

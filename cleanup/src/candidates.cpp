// The fixed-place rules (temporary files, browser caches, Docker folders), the Linux cache-folder
// rule, the folder-size rule and the order in which detect_candidates runs the rules.
#include "dorvane/cleanup/candidates.hpp"

#include "folder_walk.hpp"

#include "identity.hpp"

#include "dorvane/cleanup/duplicates.hpp"
#include "dorvane/platform/file_reader.hpp"
#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/path.hpp"

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

namespace dorvane::cleanup {
namespace {

namespace fs = dorvane::platform;

// Every metadata error counts as absence, so a folder that cannot be inspected is skipped like a
// missing one.
bool exists(const std::string& path) {
    return fs::metadata(path).has_value();
}

// Offers the known subfolders and never the root itself: a root holding only overlay2 and image
// gives two rows.
void append_docker_root(const std::string& root, std::vector<CleanupCandidate>& out,
                        DetectControl* control) {
    if (!exists(root))
        return;
    for (std::string_view name : {"volumes", "overlay2", "image"}) {
        std::string sub = fs::join_path(root, name);
        if (!exists(sub))
            continue;
        std::string description = "Docker ";
        description.append(name).append(" directory");
        // All three subfolders share the DockerVolumes category, so only the description tells an
        // image row from a volumes row. Sizing uses the raw path; the UTF-8 form is for the row
        // alone.
        out.push_back({fs::to_utf8(sub), dir_size(sub, control), CleanupCategory::DockerVolumes,
                       std::move(description)});
    }
}

// Comparing b with max - a cannot wrap, while testing a + b could. With a = max - 5, b = 5 still
// adds up to exactly max, and b = 6 is clamped to it.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

#if defined(__linux__)

// Why each kind of cache folder may go; the page shows these beside the rows.
constexpr std::string_view user_cache_text =
    "Application cache in the user's cache folder: programs keep data there that they can "
    "download or rebuild when it is missing";
constexpr std::string_view tagged_cache_text =
    "Cache folder tagged with CACHEDIR.TAG by the program that made it: it holds only data "
    "that program can regenerate";
constexpr std::string_view bytecode_cache_text =
    "Python bytecode cache: Python compiles it again from the source files when they next run";

// The first line of a CACHEDIR.TAG file (Cache Directory Tagging convention); a tag whose first
// bytes differ marks nothing.
constexpr std::string_view cachedir_signature = "Signature: 8a477f597d28d172789f06886806bc55";

// The user's cache folder as the environment names it, or empty when it names none.
std::string user_cache_folder() {
    // An empty or relative value is ignored in favour of HOME: XDG_CACHE_HOME=cache with
    // HOME=/home/u gives /home/u/.cache.
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        return {};
    return fs::join_path(home, ".cache");
}

// `path` named through `root_text` when the canonical `path` lies at or below the canonical
// `root`; empty otherwise.
std::string below_root(const std::string& root_text, const std::string& root,
                       const std::string& path) {
    // This is only a text prefix, so /home/user passes for root /home/us; the separator test below
    // turns it away.
    if (!path.starts_with(root))
        return {};
    // Past this return `path` is longer than `root`, so path[root.size()] is a real character.
    if (path.size() == root.size())
        return root_text;
    // A root of "/" already ends in a separator: for /home the next character is 'h', and only the
    // root.back() test accepts it.
    const bool at_separator =
        fs::is_path_separator(root.back()) || fs::is_path_separator(path[root.size()]);
    if (!at_separator)
        return {};
    std::string out = root_text;
    std::string_view rest = std::string_view(path).substr(root.size());
    // The rest must be relative before it is appended: root /data and path /data/u/.cache leave
    // "/u/.cache", which becomes "u/.cache".
    while (!rest.empty() && fs::is_path_separator(rest.front()))
        rest.remove_prefix(1);
    fs::append_component(out, rest);
    return out;
}

bool has_cachedir_signature(const fs::Folder& folder) {
    auto reader = fs::FileReader::open_at(folder, "CACHEDIR.TAG");
    if (!reader)
        return false;
    // The buffer is exactly as long as the signature, so text after it is not looked at. A failed
    // read or a shorter file is refused by the count before memcmp runs.
    std::array<std::byte, cachedir_signature.size()> head{};
    auto n = reader->read(head);
    return n && *n == head.size() &&
           std::memcmp(head.data(), cachedir_signature.data(), head.size()) == 0;
}

// Searches names that were already read, which lets collect_cache_folders avoid trying to open a
// tag in each folder that lists none.
bool lists(const fs::Listing& listing, std::string_view name) {
    for (const fs::RawEntry& e : listing.entries)
        if (listing.name_view(e) == name)
            return true;
    return false;
}

// Each entry of the user's cache folder `folder` (named `shown` below the scanned folder).
void append_user_cache(const std::string& folder, const std::string& shown,
                       std::vector<CleanupCandidate>& out, DetectControl* control) {
    auto open = fs::Folder::open(folder);
    if (!open)
        return;
    const fs::Listing listing = fs::list(*open);
    for (const fs::RawEntry& entry : listing.entries) {
        // Rows added before a cancellation stay in `out`; detect_candidates drops them all by
        // returning nullopt.
        if (control && control->cancelled())
            return;
        // Links are left out, as are entries whose metadata cannot be read, for instance because
        // they vanished after the listing.
        auto meta = open->metadata_at(listing.name(entry), false);
        if (!meta || meta->kind == fs::EntryKind::Link)
            continue;
        const std::string_view name = listing.name_view(entry);
        // For a folder this length is replaced by the sum of its files. dir_size is handed
        // `control` itself, so only entries that are not folders are counted here.
        std::uint64_t size = meta->length;
        if (meta->kind == fs::EntryKind::Folder)
            size = dir_size(fs::join_path(folder, name), control);
        else if (control)
            control->count(1, size);
        // The row's path is built from `shown`, so it stays below the folder as the caller spelled
        // it, although sizes were read through `folder`.
        out.push_back({fs::to_utf8(fs::join_path(shown, name)), size, CleanupCategory::CacheFolders,
                       std::string(user_cache_text)});
    }
}

#endif

} // namespace

// With no default label, a compiler that warns about switches can point out a stage without text;
// the final return answers values outside the enumerators.
std::string_view stage_text(DetectStage stage) {
    switch (stage) {
    case DetectStage::Starting:
        return "Starting";
    case DetectStage::TemporaryFiles:
        return "Temporary files";
    case DetectStage::BrowserCaches:
        return "Browser caches";
    case DetectStage::CacheFolders:
        return "Cache folders";
    case DetectStage::DuplicatesListing:
        return "Duplicates: listing files";
    case DetectStage::DuplicatesHashing:
        return "Duplicates: hashing";
    case DetectStage::DockerFolders:
        return "Docker folders";
    }
    return "Starting";
}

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
    case CleanupCategory::CacheFolders:
        return "CacheFolders";
    }
    return "TempFiles";
}

// Takes only the files directly in `folder`, as sub_folders is off. Temporary files and browser
// caches get the same description wording, so `category` is what separates them.
void collect_folder_files(const std::string& folder, CleanupCategory category,
                          std::vector<CleanupCandidate>& out, DetectControl* control) {
    FolderWalk walk(
        {.follow_links = true, .sub_folders = false, .skip_trash = true, .control = control});
    walk.run(folder, [&](const FolderWalk::Entry& file) {
        std::string name = fs::to_utf8(file.name_bytes);
        // The join uses the raw name bytes and converts afterwards, so the conversion affects only
        // the text of the row.
        out.push_back({fs::to_utf8(fs::join_path(folder, file.name_bytes)), file.metadata.length,
                       category, "Temporary/cache file: " + name});
    });
}

// `path` may be a home folder or a file system root, so all the places are tried and more than one
// can match: scanning / finds /var/lib/docker, scanning /home/u finds /home/u/.local/share/docker.
void collect_docker_folders(const std::string& path, std::vector<CleanupCandidate>& out,
                            DetectControl* control) {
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
        append_docker_root(root, out, control);
    }
}

#if defined(__linux__)
// Works in two passes: first the entries of the user's cache folder, if it lies in the scanned
// folder, then a walk for bytecode and tagged folders. The walk relies on the identity noted by
// the first pass.
void collect_cache_folders(const std::string& path, std::vector<CleanupCandidate>& out,
                           DetectControl* control) {
    // Both folders are compared in canonical form, so links in either spelling do not hide that
    // one contains the other.
    auto root = fs::canonical_path(path);
    if (!root)
        return;
    std::optional<Identity> user_cache;
    if (const std::string cache = user_cache_folder(); !cache.empty()) {
        auto canonical = fs::canonical_path(cache);
        auto meta = fs::metadata(cache);
        // Empty when the cache lies outside the scanned folder. If /data/me links to /home/u,
        // scanning /data/me shows /home/u/.cache as /data/me/.cache.
        const std::string shown = canonical ? below_root(path, *root, *canonical) : std::string();
        if (!shown.empty() && meta && meta->kind == fs::EntryKind::Folder) {
            // Device and inode recognise the folder again in the walk, whose path for it may be
            // spelled differently.
            user_cache = Identity{meta->identity_device, meta->identity_inode};
            append_user_cache(cache, shown, out, control);
            if (*canonical == *root)
                return; // every entry of the scanned folder is offered already
        }
    }
    FolderWalk walk(
        {.sub_folders = true, .skip_trash = true, .folders_only = true, .control = control});
    walk.run(
        path, [](const FolderWalk::Entry&) {}, {},
        [&](const fs::Folder& folder, const fs::Listing& listing, std::string_view folder_path,
            const fs::Metadata& meta) {
            if (user_cache && *user_cache == Identity{meta.identity_device, meta.identity_inode})
                return false; // its entries are offered one by one already
            std::string_view text;
            // The name alone decides here and is tested first, so a __pycache__ folder that also
            // carries a tag gets the bytecode text.
            if (fs::last_component(folder_path) == "__pycache__")
                text = bytecode_cache_text;
            else if (lists(listing, "CACHEDIR.TAG") && has_cachedir_signature(folder))
                text = tagged_cache_text;
            else
                return true;
            const std::string where(folder_path);
            out.push_back({fs::to_utf8(where), dir_size(where, control),
                           CleanupCategory::CacheFolders, std::string(text)});
            // Going further down would offer nested cache folders again, though this row's size
            // already covers them.
            return false;
        });
}
#else
void collect_cache_folders(const std::string&, std::vector<CleanupCandidate>&, DetectControl*) {}
#endif

// Adds up file lengths, not disk blocks, and stays at the maximum instead of wrapping. A folder
// without files gives 0.
std::uint64_t dir_size(const std::string& folder, DetectControl* control) {
    std::uint64_t total = 0;
    FolderWalk({.control = control}).run(folder, [&](const FolderWalk::Entry& file) {
        total = saturating_add(total, file.metadata.length);
    });
    return total;
}

std::vector<CleanupCandidate> detect_candidates(const std::string& path) {
    DetectControl control;
    // Dereferencing relies on nullopt coming only from a cancelled control, and this local one is
    // never given to the caller.
    return *detect_candidates(path, control);
}

// A missing folder gives an empty list, while nullopt means cancelled, with partial results thrown
// away.
std::optional<std::vector<CleanupCandidate>> detect_candidates(const std::string& path,
                                                               DetectControl& control) {
    std::vector<CleanupCandidate> out;
    // Every stage tests the folder afresh: the tree may change while the earlier stages run.
    auto stage = [&](DetectStage next) {
        // The stage is announced before the tests, so progress moves on even when the stage is
        // then skipped.
        control.begin(next);
        return !control.cancelled() && exists(path);
    };
    if (stage(DetectStage::TemporaryFiles)) {
        collect_folder_files(fs::join_path(path, "Temp"), CleanupCategory::TempFiles, out,
                             &control);
        collect_folder_files(fs::join_path(path, "tmp"), CleanupCategory::TempFiles, out, &control);
    }
    if (stage(DetectStage::BrowserCaches)) {
        collect_folder_files(fs::join_path(path, "Cache"), CleanupCategory::BrowserCache, out,
                             &control);
        collect_folder_files(fs::join_path(path, "Code Cache"), CleanupCategory::BrowserCache, out,
                             &control);
    }
#if defined(__linux__)
    if (stage(DetectStage::CacheFolders))
        collect_cache_folders(path, out, &control);
#endif
    if (stage(DetectStage::DuplicatesListing)) {
        DuplicateOptions options;
        options.control = &control;
        // Hashing has no stage call here because find_duplicates announces it through `control`
        // once its listing is done.
        auto duplicates = find_duplicates(path, options);
        out.insert(out.end(), std::make_move_iterator(duplicates.begin()),
                   std::make_move_iterator(duplicates.end()));
    }
    if (stage(DetectStage::DockerFolders))
        collect_docker_folders(path, out, &control);
    // Checked after the last stage too, so a cancellation during the Docker rule also discards the
    // list.
    if (control.cancelled())
        return std::nullopt;
    return out;
}

} // namespace dorvane::cleanup

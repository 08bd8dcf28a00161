#include "folder_walk.hpp"

#include "identity.hpp"

#include "dorvane/cleanup/path_rules.hpp"
#include "dorvane/platform/path.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <expected>
#include <optional>
#include <unordered_set>
#include <vector>

namespace dorvane::cleanup {
namespace {

namespace fs = dorvane::platform;

using MetadataResult = std::expected<fs::Metadata, fs::FsError>;

// Folders at least this wide have their entries' metadata read in parallel when entered.
constexpr std::size_t parallel_metadata_entries = 64;

// One folder on the current descent: its listing, the next entry, the length of its path in
// the walk's path buffer, and (for wide folders, with read-ahead) its entries' metadata.
struct Frame {
    fs::Folder folder;
    fs::Listing listing;
    std::size_t next = 0;
    std::size_t path_length = 0;
    std::vector<MetadataResult> metadata;
    std::uint32_t mark = no_mark;
    std::uint64_t device = 0;
};

class Walker {
  public:
    Walker(const WalkRules& rules, const FolderWalk::OnFile& on_file,
           const FolderWalk::OnMarkedFolderDone& on_done, const FolderWalk::OnFolder& on_folder)
        : rules_(rules), on_file_(on_file), on_done_(on_done), on_folder_(on_folder) {
        if (rules_.skip_trash) {
            const std::string trash = home_trash_folder();
            auto meta = trash.empty() ? std::unexpected(fs::FsError{}) : fs::metadata(trash);
            if (meta)
                home_trash_ = Identity{meta->identity_device, meta->identity_inode};
        }
    }

    void run(const std::string& root) {
        path_ = root;
        auto meta = fs::metadata(root);
        if (!meta || meta->kind != fs::EntryKind::Folder)
            return;
        if (rules_.skip_trash && inside_trash(root))
            return;
        enter(fs::Folder::open(root), *meta);
        while (!descent_.empty()) {
            if (rules_.control && rules_.control->cancelled())
                return;
            step();
        }
    }

  private:
    // Pushes `folder` on the descent unless it cannot be walked: not opened, a pseudo file
    // system, or (when folders are entered once) an identity already entered.
    void enter(std::expected<fs::Folder, fs::FsError> folder, const fs::Metadata& meta) {
        // A pseudo file system can only start where the device changes, so the check (which may
        // read the mount table) runs at the root and at device boundaries only.
        const bool new_device = descent_.empty() || meta.identity_device != descent_.back().device;
        if (!folder || (new_device && folder->is_pseudo_file_system()))
            return;
        if (rules_.each_folder_once &&
            !entered_.insert({meta.identity_device, meta.identity_inode}).second)
            return;
        Frame frame{std::move(*folder), {}, 0, path_.size(), {}};
        frame.device = meta.identity_device;
        frame.listing = fs::list(frame.folder);
        if (rules_.control)
            rules_.control->folders.fetch_add(1, std::memory_order_relaxed);
        if (!descent_.empty() && on_folder_ &&
            !on_folder_(frame.folder, frame.listing, path_, meta))
            return;
        if (rules_.read_ahead && frame.listing.entries.size() >= parallel_metadata_entries)
            read_ahead(frame);
        descent_.push_back(std::move(frame));
    }

    void read_ahead(Frame& frame) const {
        const std::size_t n = frame.listing.entries.size();
        frame.metadata.assign(n, std::unexpected(fs::FsError{}));
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 32), [&](const auto& range) {
            for (std::size_t i = range.begin(); i != range.end(); ++i)
                frame.metadata[i] =
                    frame.folder.entry_metadata(frame.listing, i, rules_.follow_links);
        });
    }

    bool is_trash(const fs::Metadata& meta, std::string_view parent_name,
                  std::string_view name) const {
        if (is_mount_trash(parent_name, name))
            return true;
        return home_trash_ && *home_trash_ == Identity{meta.identity_device, meta.identity_inode};
    }

    void step() {
        Frame& top = descent_.back();
        if (top.next == top.listing.entries.size()) {
            if (top.mark != no_mark && on_done_)
                on_done_(std::move(top.folder), top.mark);
            descent_.pop_back();
            return;
        }
        const std::size_t index = top.next++;
        const fs::RawEntry& entry = top.listing.entries[index];
        if (rules_.folders_only && entry.kind_hint && *entry.kind_hint != fs::EntryKind::Folder &&
            !(rules_.follow_links && *entry.kind_hint == fs::EntryKind::Link))
            return;
        const MetadataResult meta =
            top.metadata.empty()
                ? top.folder.entry_metadata(top.listing, index, rules_.follow_links)
                : top.metadata[index];
        if (!meta || meta->kind == fs::EntryKind::Link)
            return;
        path_.resize(top.path_length);
        if (meta->kind == fs::EntryKind::Folder) {
            if (!rules_.sub_folders)
                return;
            if (rules_.skip_trash &&
                is_trash(*meta, fs::last_component(path_), top.listing.name_view(entry)))
                return;
            fs::append_component(path_, top.listing.name_view(entry));
            // `top` may move when the descent grows; open the child first.
            auto child = top.folder.open_child(top.listing.name(entry), rules_.follow_links);
            enter(std::move(child), *meta);
            return;
        }
        if (rules_.control)
            rules_.control->count(1, meta->length);
        on_file_({top.folder, top.listing.name(entry), top.listing.name_view(entry), *meta, path_,
                  top.mark});
    }

    const WalkRules& rules_;
    const FolderWalk::OnFile& on_file_;
    const FolderWalk::OnMarkedFolderDone& on_done_;
    const FolderWalk::OnFolder& on_folder_;
    std::vector<Frame> descent_;
    std::unordered_set<Identity, IdentityHash> entered_;
    std::string path_;
    std::optional<Identity> home_trash_;
};

} // namespace

void FolderWalk::run(const std::string& root, const OnFile& on_file,
                     const OnMarkedFolderDone& on_done, const OnFolder& on_folder) {
    // The descent keeps one open folder per level: under the usual soft limit of 1,024
    // descriptors a deeper folder could not be opened and everything below it would be missed.
    platform::raise_descriptor_limit();
    Walker(rules_, on_file, on_done, on_folder).run(root);
}

} // namespace dorvane::cleanup

#include "walk.hpp"

#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/path.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <optional>
#include <unordered_set>

namespace dorvane::cleanup::duplicate {
namespace {

namespace fs = dorvane::platform;

struct Identity {
    std::uint64_t device;
    std::uint64_t inode;
    bool operator==(const Identity&) const = default;
};

struct IdentityHash {
    std::size_t operator()(const Identity& id) const noexcept {
        return std::hash<std::uint64_t>{}(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
    }
};

using MetadataResult = std::expected<fs::Metadata, fs::FsError>;

// Folders at least this wide have their entries' metadata read in parallel when entered.
constexpr std::size_t parallel_metadata_entries = 64;

// One folder on the current descent: its listing, the next entry, the length of the walk's path
// text when this folder's entries are appended to it, and (for wide folders, when threads are
// allowed) the entries' metadata read ahead.
struct Frame {
    fs::Folder folder;
    fs::Listing listing;
    std::size_t next = 0;
    std::size_t path_length = 0;
    std::vector<MetadataResult> metadata;
    std::uint32_t kept = no_folder; // where the folder goes in WalkResult::folders when done
};

class Walker {
  public:
    Walker(WalkResult& out, bool parallel, std::size_t kept_folders)
        : out_(out), parallel_(parallel), kept_folders_(kept_folders) {}

    void run(const std::string& root) {
        auto meta = fs::metadata(root);
        if (!meta || meta->kind != fs::EntryKind::Folder)
            return;
        path_ = root;
        enter(fs::Folder::open(root), *meta);
        while (!descent_.empty())
            step();
    }

  private:
    void enter(std::expected<fs::Folder, fs::FsError> folder, const fs::Metadata& meta) {
        if (!folder || folder->is_pseudo_file_system())
            return;
        if (!entered_.insert({meta.identity_device, meta.identity_inode}).second)
            return;
        Frame frame{std::move(*folder), {}, 0, path_.size(), {}};
        frame.listing = fs::list(frame.folder);
        if (parallel_ && frame.listing.entries.size() >= parallel_metadata_entries)
            read_ahead(frame);
        descent_.push_back(std::move(frame));
    }

    // The metadata of every entry of `frame`, read by the arena's threads; the walk order does
    // not change, only when each entry's metadata is read.
    static void read_ahead(Frame& frame) {
        const std::size_t n = frame.listing.entries.size();
        frame.metadata.assign(n, std::unexpected(fs::FsError{}));
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 32), [&](const auto& range) {
            for (std::size_t i = range.begin(); i != range.end(); ++i)
                frame.metadata[i] = frame.folder.metadata_at(
                    frame.listing.name(frame.listing.entries[i]), /*follow=*/true);
        });
    }

    void step() {
        Frame& top = descent_.back();
        if (top.next == top.listing.entries.size()) {
            if (top.kept != no_folder)
                out_.folders[top.kept] = std::move(top.folder);
            descent_.pop_back();
            return;
        }
        const std::size_t index = top.next++;
        const fs::RawEntry& entry = top.listing.entries[index];
        const char* name = top.listing.name(entry);
        const MetadataResult meta = top.metadata.empty()
                                        ? top.folder.metadata_at(name, /*follow=*/true)
                                        : top.metadata[index];
        if (!meta || meta->kind == fs::EntryKind::Link)
            return;
        path_.resize(top.path_length);
        fs::append_component(path_, top.listing.name_view(entry));
        if (meta->kind == fs::EntryKind::Folder) {
            // `top` may move when the descent grows; open the child first.
            auto child = top.folder.open_child(name, /*follow=*/true);
            enter(std::move(child), *meta);
            return;
        }
        if (meta->length == 0)
            return;
        if (top.kept == no_folder && out_.folders.size() < kept_folders_) {
            top.kept = static_cast<std::uint32_t>(out_.folders.size());
            out_.folders.emplace_back(); // filled when the folder is done
        }
        out_.files.push_back({meta->length, meta->identity_device, meta->identity_inode,
                              out_.paths.size(), static_cast<std::uint32_t>(path_.size()),
                              static_cast<std::uint32_t>(path_.size() - entry.name_length),
                              top.kept});
        out_.paths.append(path_);
        out_.paths.push_back(0); // so that the name can be handed to the system as it is
    }

    WalkResult& out_;
    bool parallel_;
    std::size_t kept_folders_;
    std::vector<Frame> descent_;
    std::unordered_set<Identity, IdentityHash> entered_;
    std::string path_;
};

} // namespace

WalkResult walk_files(const std::string& root, unsigned threads, std::size_t kept_folders) {
    WalkResult out;
    if (threads <= 1) {
        Walker(out, false, kept_folders).run(root);
        return out;
    }
    tbb::task_arena arena(static_cast<int>(threads));
    arena.execute([&] { Walker(out, true, kept_folders).run(root); });
    return out;
}

} // namespace dorvane::cleanup::duplicate

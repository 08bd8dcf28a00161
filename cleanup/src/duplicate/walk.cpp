#include "walk.hpp"

#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/path.hpp"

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

// One folder on the current descent: its listing, the next entry, and the length of the walk's
// path text when this folder's entries are appended to it.
struct Frame {
    fs::Folder folder;
    fs::Listing listing;
    std::size_t next = 0;
    std::size_t path_length = 0;
};

class Walker {
  public:
    explicit Walker(WalkResult& out) : out_(out) {}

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
        Frame frame{std::move(*folder), {}, 0, path_.size()};
        frame.listing = fs::list(frame.folder);
        descent_.push_back(std::move(frame));
    }

    void step() {
        Frame& top = descent_.back();
        if (top.next == top.listing.entries.size()) {
            descent_.pop_back();
            return;
        }
        const fs::RawEntry& entry = top.listing.entries[top.next++];
        const char* name = top.listing.name(entry);
        auto meta = top.folder.metadata_at(name, /*follow=*/true);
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
        out_.files.push_back({meta->length, meta->identity_device, meta->identity_inode,
                              out_.paths.size(), static_cast<std::uint32_t>(path_.size())});
        out_.paths.append(path_);
    }

    WalkResult& out_;
    std::vector<Frame> descent_;
    std::unordered_set<Identity, IdentityHash> entered_;
    std::string path_;
};

} // namespace

WalkResult walk_files(const std::string& root) {
    WalkResult out;
    Walker(out).run(root);
    return out;
}

} // namespace dorvane::cleanup::duplicate

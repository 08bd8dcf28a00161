// The in-memory result of a scan and the queries on it.
//
// Memory layout: a tree of one million entries must fit in well under 64 bytes per entry, so
// a node holds no path and no owned strings. Every name lives in an arena owned by the tree
// (one length byte, then the raw bytes the file system gave); a folder's children are one
// contiguous array in the same arena; paths are rebuilt from the chain of names on the way
// down from the root when a query answers. The tree is immutable once built.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::scanner {

enum class NodeType : std::uint8_t { Directory, File, Symlink, Junction };

[[nodiscard]] std::string_view to_string(NodeType type);

// Bump allocator for nodes and names. Not thread-safe: each building thread has its own, and
// the finished tree adopts them all.
class Arena {
  public:
    Arena() = default;
    Arena(Arena&&) noexcept = default;
    Arena& operator=(Arena&&) noexcept = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    [[nodiscard]] void* allocate(std::size_t bytes, std::size_t align);
    template <class T> [[nodiscard]] T* allocate_array(std::size_t n) {
        return static_cast<T*>(allocate(n * sizeof(T), alignof(T)));
    }
    // Stores `name` (at most 255 bytes; longer names are cut) and answers its handle.
    [[nodiscard]] const std::uint8_t* store_name(std::string_view name);
    [[nodiscard]] std::size_t bytes_reserved() const { return reserved_; }
    void adopt(Arena&& other);

  private:
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* cursor_ = nullptr;
    std::size_t left_ = 0;
    std::size_t reserved_ = 0;
};

struct ScanNode;

// What only a folder has. Kept out of ScanNode so that the far more numerous files stay small.
struct FolderData {
    ScanNode* children = nullptr; // `child_count` nodes, largest first
    std::uint64_t item_count = 1;
    std::uint32_t child_count = 0;
};

// One listed entry. Trivially copyable so that a folder's children can be sorted in place.
struct ScanNode {
    // `modified` holds two things: its low 62 bits the last-write time (seconds since 1970) or
    // no_time, its top two bits the kind of a node that is not a folder (file, symbolic link,
    // junction). A folder's kind is told by its folder data.
    static constexpr unsigned kind_shift = 62;
    static constexpr std::uint64_t time_bits = (std::uint64_t{1} << kind_shift) - 1;
    static constexpr std::uint64_t no_time = time_bits;

    std::uint64_t size = 0;
    std::uint64_t modified = no_time;    // see kind_shift
    const std::uint8_t* name_ = nullptr; // length byte + bytes, in the tree's arena
    FolderData* folder = nullptr;        // non-null exactly for Directory nodes

    [[nodiscard]] std::string_view name_bytes() const {
        if (!name_)
            return {};
        return {reinterpret_cast<const char*>(name_ + 1), name_[0]};
    }
    [[nodiscard]] NodeType node_type() const {
        if (folder)
            return NodeType::Directory;
        switch (modified >> kind_shift) {
        case 1:
            return NodeType::Symlink;
        case 2:
            return NodeType::Junction;
        default:
            return NodeType::File;
        }
    }
    // Stores the last-write time (a time past what the field holds reads as unknown).
    void set_modified(std::optional<std::uint64_t> seconds) {
        const std::uint64_t t = seconds && *seconds < no_time ? *seconds : no_time;
        modified = (modified & ~time_bits) | t;
    }
    // Marks a node that is not a folder as a link of the given kind (or a plain file).
    void set_leaf_kind(NodeType type) {
        const std::uint64_t tag = type == NodeType::Symlink    ? 1
                                  : type == NodeType::Junction ? 2
                                                               : 0;
        modified = (modified & time_bits) | (tag << kind_shift);
    }
    [[nodiscard]] std::uint64_t allocated() const { return folder ? 0 : size; }
    [[nodiscard]] std::uint64_t item_count() const { return folder ? folder->item_count : 1; }
    [[nodiscard]] std::uint32_t child_count() const { return folder ? folder->child_count : 0; }
    [[nodiscard]] const ScanNode* begin() const { return folder ? folder->children : nullptr; }
    [[nodiscard]] const ScanNode* end() const {
        return folder ? folder->children + folder->child_count : nullptr;
    }
    [[nodiscard]] std::optional<std::uint64_t> last_modified() const {
        const std::uint64_t t = modified & time_bits;
        if (t == no_time)
            return std::nullopt;
        return t;
    }
};
static_assert(sizeof(ScanNode) == 32, "ScanNode is sized for a million-entry tree");

// One node as the page sees it: everything copied out, paths as UTF-8 text.
struct NodeInfo {
    std::string name;
    std::string path;
    std::uint64_t size = 0;
    std::uint64_t allocated = 0;
    NodeType node_type = NodeType::File;
    std::uint64_t item_count = 1;
    std::optional<std::uint64_t> last_modified;
    std::uint64_t child_count = 0;

    bool operator==(const NodeInfo&) const = default;
};

// A finished scan: the root node, the root's path text exactly as requested (as UTF-8), and
// the arena that owns every node and name. Move-only.
class ScanTree {
  public:
    ScanTree(ScanNode root, std::string root_path, Arena arena);
    ScanTree(ScanTree&&) noexcept = default;
    ScanTree& operator=(ScanTree&&) noexcept = default;

    [[nodiscard]] const ScanNode& root() const { return root_; }
    [[nodiscard]] const std::string& root_path() const { return root_path_; }
    [[nodiscard]] std::size_t memory_bytes() const { return arena_.bytes_reserved(); }

  private:
    ScanNode root_;
    std::string root_path_;
    Arena arena_;
};

// A node located by a query, with its path text (UTF-8) as the page knows it.
struct FoundNode {
    const ScanNode* node;
    std::string path;
};

// `node` described for the page, with `path` as its path text.
[[nodiscard]] NodeInfo to_node_info(const ScanNode& node, std::string path);

// The root's record.
[[nodiscard]] NodeInfo root_info(const ScanTree& tree);

// Depth-first search for the folder whose path key equals the key of `query`: the root first,
// then, in stored order, each child folder whose key is a text prefix of the query's key.
// Files are never answered. The first match in that order wins, except that a query through a
// folder whose name text another folder beside it shares (a name that is not valid UTF-8 and
// its look-alike) matches nothing: the text cannot tell which one is meant.
[[nodiscard]] std::optional<FoundNode> find_node(const ScanTree& tree, std::string_view query);

// The records of the direct children of the folder that `path` names, in stored order; empty
// when no folder matches or it has no children.
[[nodiscard]] std::vector<NodeInfo> node_children(const ScanTree& tree, std::string_view path);

} // namespace dorvane::scanner

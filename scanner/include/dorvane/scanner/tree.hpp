// The in-memory result of a scan and the queries on it.
//
// Memory layout: a tree of one million entries must fit in well under 64 bytes per entry, so
// a node holds no path and no owned strings. Every name lives in an arena owned by the tree
// (one length byte, then the raw bytes the file system gave); a folder's children are one
// contiguous array in the same arena; paths are rebuilt from the chain of names on the way
// down from the root when a query answers. Once built, the tree changes only by remove_entry
// (what a clean-up moved away).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
    void adopt(Arena&& other);

  private:
    void add_block(std::size_t bytes);

    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* cursor_ = nullptr;
    std::size_t left_ = 0;
};

struct ScanNode;

// A last-write time, in seconds since 1970, that reads as unknown: this and anything later.
inline constexpr std::uint64_t unknown_time = (std::uint64_t{1} << 35) - 1;

// `seconds` as the tree keeps a time: a missing time or one past what it can tell apart from
// unknown becomes `unknown_time`.
[[nodiscard]] constexpr std::uint64_t kept_time(std::optional<std::uint64_t> seconds) {
    return seconds && *seconds < unknown_time ? *seconds : unknown_time;
}

// Every name and node lives below this address (the arena refuses a block above it), so a node
// keeps a name's address in 48 bits and uses the rest of that word.
inline constexpr std::uint64_t address_limit = std::uint64_t{1} << 48;

// What only a folder has. Kept out of ScanNode so that the far more numerous files stay small.
struct FolderData {
    ScanNode* children = nullptr; // `child_count` nodes, largest first
    std::uint64_t size = 0;       // apparent bytes of everything below, per name
    std::uint64_t allocated = 0;  // disk usage: the folder's own and everything below it
    std::uint64_t item_count = 1;
    std::uint32_t child_count = 0;
    std::uint64_t modified = unknown_time; // the folder's own last-write time (see kept_time)
};

// A leaf whose sizes or time do not fit in a node (rare: 64 GiB or more, an allocation that is
// not a whole number of 512-byte units or far from the size, as in a partly sparse or a
// compressed file, or a time after the year 2242).
struct WideLeaf {
    std::uint64_t size = 0;
    std::uint64_t allocated = 0;
    std::uint64_t modified = unknown_time;
};

// One listed entry, 16 bytes. Trivially copyable so that a folder's children can be sorted in
// place.
//
// `head_` packs, from the low end: the name's address (48 bits), the kind (2 bits, a plain file
// 0), the wide bit, and the high 13 bits of a narrow leaf's time. `value_` points to the folder's
// FolderData (kind Directory) or to the leaf's WideLeaf (wide bit set); for any other leaf it
// packs, from the low end: the apparent size (36 bits), the allocation as its distance in
// 512-byte units from the size rounded up to them (7 bits, two's complement: -64 to 63), a bit
// for no allocation (an empty or wholly sparse file, or one counted under another name), and
// the low 20 bits of the time. The time field holds the seconds since 1970 plus one, 0 for
// unknown.
struct ScanNode {
    static constexpr std::uint64_t no_time = unknown_time;
    static constexpr std::uint64_t block_bytes = 512;
    static constexpr std::uint64_t address_bits = (std::uint64_t{1} << 48) - 1;
    static constexpr unsigned kind_shift = 48;
    static constexpr unsigned wide_shift = 50;
    static constexpr unsigned time_high_shift = 51;
    static constexpr unsigned size_width = 36;
    static constexpr unsigned delta_shift = size_width;
    static constexpr unsigned delta_width = 7;
    static constexpr unsigned zero_shift = delta_shift + delta_width;
    static constexpr unsigned time_low_shift = zero_shift + 1;
    static constexpr unsigned time_low_width = 64 - time_low_shift;
    static constexpr unsigned time_width = time_low_width + (64 - time_high_shift);

    std::uint64_t head_ = 0;  // see above
    std::uint64_t value_ = 0; // see above

    // The name's handle (length byte + bytes, in the tree's arena): no two nodes of a tree share
    // one and it never moves, so it also names the node in side tables.
    [[nodiscard]] const std::uint8_t* name_handle() const {
        return reinterpret_cast<const std::uint8_t*>(head_ & address_bits);
    }
    void set_name(const std::uint8_t* handle) {
        head_ = (head_ & ~address_bits) | (reinterpret_cast<std::uintptr_t>(handle) & address_bits);
    }
    [[nodiscard]] std::string_view name_bytes() const {
        const std::uint8_t* name = name_handle();
        if (!name)
            return {};
        return {reinterpret_cast<const char*>(name + 1), name[0]};
    }
    [[nodiscard]] NodeType node_type() const {
        return static_cast<NodeType>(((head_ >> kind_shift) & 3) ^ 1);
    }
    [[nodiscard]] bool is_folder() const { return node_type() == NodeType::Directory; }
    [[nodiscard]] FolderData* folder() const {
        return is_folder() ? reinterpret_cast<FolderData*>(value_) : nullptr;
    }
    [[nodiscard]] std::uint64_t size() const {
        if (is_folder())
            return folder()->size;
        return wide() ? wide_leaf()->size : value_ & ((std::uint64_t{1} << size_width) - 1);
    }
    [[nodiscard]] std::uint64_t allocated() const {
        if (is_folder())
            return folder()->allocated;
        if (wide())
            return wide_leaf()->allocated;
        if ((value_ >> zero_shift) & 1)
            return 0;
        const std::uint64_t units = (size() + block_bytes - 1) / block_bytes;
        return (units + static_cast<std::uint64_t>(delta())) * block_bytes;
    }
    [[nodiscard]] std::uint64_t item_count() const {
        return is_folder() ? folder()->item_count : 1;
    }
    [[nodiscard]] std::uint32_t child_count() const {
        return is_folder() ? folder()->child_count : 0;
    }
    [[nodiscard]] const ScanNode* begin() const {
        return is_folder() ? folder()->children : nullptr;
    }
    [[nodiscard]] const ScanNode* end() const {
        return is_folder() ? folder()->children + folder()->child_count : nullptr;
    }
    [[nodiscard]] std::optional<std::uint64_t> last_modified() const {
        std::uint64_t t = no_time;
        if (is_folder())
            t = folder()->modified;
        else if (wide())
            t = wide_leaf()->modified;
        else if (const std::uint64_t field =
                     ((head_ >> time_high_shift) << time_low_width) | (value_ >> time_low_shift))
            t = field - 1;
        if (t >= no_time)
            return std::nullopt;
        return t;
    }

    // Makes this node a folder whose sizes, time and children `data` holds.
    void set_folder(FolderData* data) {
        head_ = (head_ & address_bits) | (kind_bits(NodeType::Directory) << kind_shift);
        value_ = reinterpret_cast<std::uintptr_t>(data);
    }
    // A leaf's allocation becomes 0 (a further name of a file counted elsewhere).
    void clear_allocated() {
        if (wide())
            reinterpret_cast<WideLeaf*>(value_)->allocated = 0;
        else
            value_ |= std::uint64_t{1} << zero_shift;
    }
    // Makes this node a leaf of the given kind (file, symbolic link, junction) with both its
    // sizes and its last-write time (see kept_time); what the node cannot hold goes to a WideLeaf
    // taken from `arena`.
    void set_leaf(NodeType type, std::uint64_t size, std::uint64_t allocated,
                  std::optional<std::uint64_t> modified, Arena& arena);

  private:
    [[nodiscard]] bool wide() const { return (head_ >> wide_shift) & 1; }
    [[nodiscard]] const WideLeaf* wide_leaf() const {
        return reinterpret_cast<const WideLeaf*>(value_);
    }
    [[nodiscard]] std::int64_t delta() const {
        const auto field = static_cast<std::int64_t>((value_ >> delta_shift) &
                                                     ((std::uint64_t{1} << delta_width) - 1));
        return field >= (std::int64_t{1} << (delta_width - 1)) ? field - (1 << delta_width) : field;
    }
    static constexpr std::uint64_t kind_bits(NodeType type) {
        return static_cast<std::uint64_t>(type) ^ 1;
    }
};
static_assert(sizeof(ScanNode) == 16, "ScanNode is sized for a million-entry tree");
static_assert(ScanNode::time_width == 33, "the time field ends in the year 2242");
static_assert(static_cast<int>(NodeType::File) == 1 && static_cast<int>(NodeType::Junction) == 3,
              "the kind is stored in two bits, a plain file as 0");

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

// What a scan learnt of an entry beyond its node, kept aside for the few entries it concerns so
// that every node stays 16 bytes: a file with several names (hard links), an entry that could
// not be read, a folder left empty because it is another or a pseudo file system, a folder
// some of whose entries the ignore rules left out.
struct EntryNote {
    static constexpr std::uint8_t read_error = 1;
    static constexpr std::uint8_t other_file_system = 2;
    static constexpr std::uint8_t pseudo_file_system = 4;

    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t links = 0;     // names the file has; 0 when the entry is not a hard link
    std::uint64_t allocated = 0; // the file's allocation, also where another name counts it
    std::uint8_t flags = 0;
    // A folder's entries that the exclude patterns or `.ignore` files left out, by raw name:
    // not part of the tree or its totals, kept only so that an export can say what is missing.
    std::vector<std::string> excluded_names;

    bool operator==(const EntryNote&) const = default;
};

// Notes by the name handle of their node: no two nodes share one, and it stays put while the
// tree lives.
using EntryNotes = std::unordered_map<const std::uint8_t*, EntryNote>;

// A finished scan: the root node, the root's path text exactly as requested (as UTF-8), and
// the arena that owns every node and name. Move-only.
class ScanTree {
  public:
    ScanTree(ScanNode root, std::string root_path, Arena arena);
    ScanTree(ScanTree&&) noexcept = default;
    ScanTree& operator=(ScanTree&&) noexcept = default;

    [[nodiscard]] const ScanNode& root() const { return root_; }
    [[nodiscard]] const std::string& root_path() const { return root_path_; }
    // The note kept for `node` (a node of this tree), or null.
    [[nodiscard]] const EntryNote* note(const ScanNode& node) const {
        auto it = notes_.find(node.name_handle());
        return it == notes_.end() ? nullptr : &it->second;
    }
    void set_notes(EntryNotes notes) { notes_ = std::move(notes); }

    // Drops the entry that `path` names as find_entry finds it (a file, a link, or a folder with
    // everything below it).
    // Every folder above it loses its size and item count, and each keeps its children largest
    // first. The root is never dropped. Answers whether the tree held the entry; an entry below
    // a folder whose children were not kept (the depth limit) is not held, and changes nothing.
    bool remove_entry(std::string_view path);
    // Puts the contents of `fresh`, a new scan of the folder that `path` names (as find_node
    // finds it), in place of that folder's: its size, items and children. The folder keeps its
    // name and time; every folder above it has its size and item count moved by the
    // difference and its children sorted again, largest first. The old contents stay in the
    // arena until the tree is freed. Answers false, changing nothing, when no folder matches
    // or `fresh` is not a folder.
    [[nodiscard]] bool replace_folder(std::string_view path, ScanTree fresh);

  private:
    ScanNode root_;
    std::string root_path_;
    Arena arena_;
    EntryNotes notes_;
};

// A node located by a query, with its path text (UTF-8) as the page knows it.
struct FoundNode {
    const ScanNode* node;
    std::string path;
    std::size_t parent_length = 0; // path.substr(0, parent_length) is its folder's (the root: 0)
};

// `node` described for the page, with `path` as its path text.
[[nodiscard]] NodeInfo to_node_info(const ScanNode& node, std::string path);

// The root's record.
[[nodiscard]] NodeInfo root_info(const ScanTree& tree);

// The folder that `query` names: the query is taken below the root's path by the system's key
// rule (platform::path_below: trailing separators ignored; on Windows either separator, and
// case folded), then each name below it picks the child folder spelt so, or, on Windows where
// none is, the one whose name differs only in case. Files are never answered. A name that
// several folders beside each other answer names nothing, as the text cannot tell which one is
// meant: a name that is not valid UTF-8 and its look-alike (both shown with U+FFFD), or on
// Windows names that differ only in case (a case-sensitive folder) when none is spelt as asked.
[[nodiscard]] std::optional<FoundNode> find_node(const ScanTree& tree, std::string_view query);

// The entry that `query` names by the same rule, a file or a link as well as a folder.
[[nodiscard]] std::optional<FoundNode> find_entry(const ScanTree& tree, std::string_view query);

// The child of `folder` (a file, a link or a folder) that `name`, one name of a path text,
// names by the same rule; null when none does, or several.
[[nodiscard]] const ScanNode* find_child(const ScanNode& folder, std::string_view name);

// The records of the direct children of the folder that `path` names, in stored order; empty
// when no folder matches or it has no children.
[[nodiscard]] std::vector<NodeInfo> node_children(const ScanTree& tree, std::string_view path);

} // namespace dorvane::scanner

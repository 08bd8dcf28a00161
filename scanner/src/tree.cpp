#include "dorvane/scanner/tree.hpp"

#include "dorvane/platform/path.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace dorvane::scanner {
namespace {

constexpr std::size_t block_size = 1 << 20;

} // namespace

std::string_view to_string(NodeType type) {
    switch (type) {
    case NodeType::Directory:
        return "Directory";
    case NodeType::File:
        return "File";
    case NodeType::Symlink:
        return "Symlink";
    case NodeType::Junction:
        return "Junction";
    }
    return "File";
}

void* Arena::allocate(std::size_t bytes, std::size_t align) {
    if (bytes == 0)
        bytes = 1;
    auto misalign = reinterpret_cast<std::uintptr_t>(cursor_) & (align - 1);
    std::size_t pad = misalign ? align - misalign : 0;
    if (cursor_ && pad + bytes <= left_) {
        void* p = cursor_ + pad;
        cursor_ += pad + bytes;
        left_ -= pad + bytes;
        return p;
    }
    // An array that does not fit in what is left gets a block of its own unless it is small,
    // so the current block's tail stays in use for the names and nodes that follow.
    if (bytes > block_size / 64) {
        add_block(bytes);
        return blocks_.back().get();
    }
    add_block(block_size);
    cursor_ = blocks_.back().get();
    left_ = block_size;
    void* p = cursor_;
    cursor_ += bytes;
    left_ -= bytes;
    return p;
}

void Arena::add_block(std::size_t bytes) {
    std::unique_ptr<std::byte[]> block(new std::byte[bytes]);
    // A node keeps a name's address in 48 bits; no 64-bit system we run on hands out more, but
    // one that did must fail the scan rather than have names cut.
    if (reinterpret_cast<std::uintptr_t>(block.get()) + bytes > address_limit)
        throw std::bad_alloc();
    blocks_.push_back(std::move(block));
}

const std::uint8_t* Arena::store_name(std::string_view name) {
    std::size_t len = std::min<std::size_t>(name.size(), 255);
    auto* p = static_cast<std::uint8_t*>(allocate(len + 1, 1));
    p[0] = static_cast<std::uint8_t>(len);
    std::memcpy(p + 1, name.data(), len);
    return p;
}

void Arena::adopt(Arena&& other) {
    for (auto& b : other.blocks_)
        blocks_.push_back(std::move(b));
    other.blocks_.clear();
    other.cursor_ = nullptr;
    other.left_ = 0;
}

void ScanNode::set_leaf(NodeType type, std::uint64_t size, std::uint64_t allocated,
                        std::optional<std::uint64_t> modified, Arena& arena) {
    const std::uint64_t kind = kind_bits(type) << kind_shift;
    const std::uint64_t time = kept_time(modified);
    const std::uint64_t field = time == no_time ? 0 : time + 1;
    const auto units = static_cast<std::int64_t>(allocated / block_bytes);
    const auto rounded = static_cast<std::int64_t>((size + block_bytes - 1) / block_bytes);
    const std::int64_t delta = units - rounded;
    constexpr std::int64_t delta_limit = std::int64_t{1} << (delta_width - 1);
    // No allocation at all (empty, wholly sparse, or on a file system that reports none) is its
    // own bit; anything else must lie near the size.
    const bool none = allocated == 0;
    if (size < (std::uint64_t{1} << size_width) && field < (std::uint64_t{1} << time_width) &&
        (none || (allocated % block_bytes == 0 && delta >= -delta_limit && delta < delta_limit))) {
        const std::uint64_t allocation =
            none ? std::uint64_t{1} << zero_shift
                 : (static_cast<std::uint64_t>(delta) & ((std::uint64_t{1} << delta_width) - 1))
                       << delta_shift;
        head_ = (head_ & address_bits) | kind | ((field >> time_low_width) << time_high_shift);
        value_ = size | allocation |
                 ((field & ((std::uint64_t{1} << time_low_width) - 1)) << time_low_shift);
        return;
    }
    auto* leaf = arena.allocate_array<WideLeaf>(1);
    new (leaf) WideLeaf{size, allocated, time};
    head_ = (head_ & address_bits) | kind | (std::uint64_t{1} << wide_shift);
    value_ = reinterpret_cast<std::uintptr_t>(leaf);
}

ScanTree::ScanTree(ScanNode root, std::string root_path, Arena arena)
    : root_(root), root_path_(std::move(root_path)), arena_(std::move(arena)) {}

bool ScanTree::remove_entry(std::string_view path) {
    const std::string_view key = platform::path_key_view(path);
    std::vector<ScanNode*> chain{&root_}; // the folders from the root down to the entry's parent
    std::string at = root_path_;
    if (platform::path_key_view(at) == key)
        return false;
    std::size_t index = 0; // of the entry among its parent's children
    for (bool found = false; !found;) {
        ScanNode& folder = *chain.back();
        const std::size_t base = at.size();
        ScanNode* next = nullptr;
        for (std::uint32_t i = 0; i < folder.child_count() && !next; ++i) {
            ScanNode& child = folder.folder()->children[i];
            platform::append_name_text(at, child.name_bytes());
            const std::string_view child_key = platform::path_key_view(at);
            if (child_key == key) {
                index = i;
                found = true;
                break;
            }
            const bool below =
                key.starts_with(child_key) &&
                ((!child_key.empty() && platform::is_path_separator(child_key.back())) ||
                 platform::is_path_separator(key[child_key.size()]));
            if (child.is_folder() && below)
                next = &child;
            else
                at.resize(base);
        }
        if (found)
            break;
        if (!next)
            return false;
        chain.push_back(next);
    }

    FolderData& parent = *chain.back()->folder();
    const std::uint64_t size = parent.children[index].size();
    const std::uint64_t allocated = parent.children[index].allocated();
    const std::uint64_t items = parent.children[index].item_count();
    std::copy(parent.children + index + 1, parent.children + parent.child_count,
              parent.children + index);
    --parent.child_count;
    for (ScanNode* folder : chain) {
        FolderData& data = *folder->folder();
        data.size -= std::min(data.size, size);
        data.allocated -= std::min(data.allocated, allocated);
        data.item_count -= std::min(data.item_count - 1, items);
    }
    // Each folder below the root got smaller: move it down among its siblings until the next
    // one is not larger. Bottom up, so every pointer of the chain is used before it moves.
    for (std::size_t level = chain.size() - 1; level > 0; --level) {
        FolderData& siblings = *chain[level - 1]->folder();
        std::size_t i = static_cast<std::size_t>(chain[level] - siblings.children);
        while (i + 1 < siblings.child_count &&
               siblings.children[i + 1].size() > siblings.children[i].size()) {
            std::swap(siblings.children[i], siblings.children[i + 1]);
            ++i;
        }
    }
    return true;
}

NodeInfo to_node_info(const ScanNode& node, std::string path) {
    NodeInfo info;
    info.name = platform::to_utf8(node.name_bytes());
    info.path = std::move(path);
    info.size = node.size();
    info.allocated = node.allocated();
    info.node_type = node.node_type();
    info.item_count = node.item_count();
    info.last_modified = node.last_modified();
    info.child_count = node.child_count();
    return info;
}

NodeInfo root_info(const ScanTree& tree) {
    return to_node_info(tree.root(), tree.root_path());
}

namespace {

// True when a folder among the children of `parent` other than `child` shows the same name text
// as `child`: a name that is not valid UTF-8 shows with U+FFFD, as does its look-alike twin, and
// a path text through either could mean both. Such a text names no folder here.
bool has_twin(const ScanNode& parent, const ScanNode& child) {
    const std::string_view bytes = child.name_bytes();
    if (platform::is_valid_utf8(bytes) && bytes.find("\xEF\xBF\xBD") == std::string_view::npos)
        return false;
    const std::string text = platform::to_utf8(bytes);
    for (const ScanNode& other : parent)
        if (&other != &child && other.is_folder() && platform::to_utf8(other.name_bytes()) == text)
            return true;
    return false;
}

// Depth-first, in stored order. `path` holds the path text of `node` on entry and is restored
// on exit, so the whole search builds each candidate path once, in one buffer.
const ScanNode* search(const ScanNode& node, std::string& path, std::string_view query_key) {
    if (platform::path_key_view(path) == query_key)
        return &node;
    const std::size_t base = path.size();
    for (const ScanNode& child : node) {
        if (!child.is_folder())
            continue;
        platform::append_name_text(path, child.name_bytes());
        const std::string_view key = platform::path_key_view(path);
        if (query_key.starts_with(key)) {
            const bool whole_part = query_key.size() == key.size() ||
                                    platform::is_path_separator(query_key[key.size()]);
            if (whole_part && has_twin(node, child)) {
                path.resize(base);
                return nullptr;
            }
            if (const ScanNode* hit = search(child, path, query_key))
                return hit;
        }
        path.resize(base);
    }
    return nullptr;
}

// The same search, keeping the chain of folders from the root down to the match.
bool search_chain(ScanNode& node, std::string& path, std::string_view query_key,
                  std::vector<ScanNode*>& chain) {
    chain.push_back(&node);
    if (platform::path_key_view(path) == query_key)
        return true;
    const std::size_t base = path.size();
    for (std::uint32_t i = 0; i < node.child_count(); ++i) {
        ScanNode& child = node.folder()->children[i];
        if (!child.is_folder())
            continue;
        platform::append_name_text(path, child.name_bytes());
        if (query_key.starts_with(platform::path_key_view(path)) &&
            search_chain(child, path, query_key, chain))
            return true;
        path.resize(base);
    }
    chain.pop_back();
    return false;
}

} // namespace

bool ScanTree::replace_folder(std::string_view path, ScanTree fresh) {
    if (!fresh.root_.is_folder())
        return false;
    std::vector<ScanNode*> chain;
    std::string text = root_path_;
    if (!search_chain(root_, text, platform::path_key_view(path), chain))
        return false;
    ScanNode& target = *chain.back();
    const FolderData& before = *target.folder();
    FolderData* after = fresh.root_.folder();
    // Unsigned differences: adding them wraps to the right total whichever way it moved.
    const std::uint64_t size_change = after->size - before.size;
    const std::uint64_t allocated_change = after->allocated - before.allocated;
    const std::uint64_t item_change = after->item_count - before.item_count;
    after->modified = before.modified;
    target.set_folder(after);
    arena_.adopt(std::move(fresh.arena_));
    // The folder keeps its own name: what the new scan noted of it moves there.
    if (auto own = fresh.notes_.extract(fresh.root_.name_handle()))
        notes_.insert_or_assign(target.name_handle(), own.mapped());
    else
        notes_.erase(target.name_handle());
    notes_.merge(fresh.notes_);
    // From the nearest folder up: sorting a folder's children moves the nodes below it only,
    // never the ones still to be updated.
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
        FolderData& folder = *(*it)->folder();
        folder.size += size_change;
        folder.allocated += allocated_change;
        folder.item_count += item_change;
        std::stable_sort(folder.children, folder.children + folder.child_count,
                         [](const ScanNode& a, const ScanNode& b) { return a.size() > b.size(); });
    }
    return true;
}

std::optional<FoundNode> find_node(const ScanTree& tree, std::string_view query) {
    std::string path = tree.root_path();
    const ScanNode* hit = search(tree.root(), path, platform::path_key_view(query));
    if (!hit)
        return std::nullopt;
    return FoundNode{hit, std::move(path)};
}

std::vector<NodeInfo> node_children(const ScanTree& tree, std::string_view path) {
    std::vector<NodeInfo> out;
    auto found = find_node(tree, path);
    if (!found)
        return out;
    out.reserve(found->node->child_count());
    for (const ScanNode& child : *found->node) {
        std::string child_path = found->path;
        platform::append_name_text(child_path, child.name_bytes());
        out.push_back(to_node_info(child, std::move(child_path)));
    }
    return out;
}

} // namespace dorvane::scanner

#include "dorvane/scanner/tree.hpp"

#include "dorvane/platform/path.hpp"

#include <algorithm>
#include <cstring>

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
    // Large arrays get a block of their own so the current block's tail is not wasted.
    if (bytes > block_size / 4) {
        blocks_.emplace_back(new std::byte[bytes]);
        reserved_ += bytes;
        return blocks_.back().get();
    }
    blocks_.emplace_back(new std::byte[block_size]);
    reserved_ += block_size;
    cursor_ = blocks_.back().get();
    left_ = block_size;
    void* p = cursor_;
    cursor_ += bytes;
    left_ -= bytes;
    return p;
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
    reserved_ += other.reserved_;
    other.blocks_.clear();
    other.cursor_ = nullptr;
    other.left_ = 0;
    other.reserved_ = 0;
}

ScanTree::ScanTree(ScanNode root, std::string root_path, Arena arena)
    : root_(root), root_path_(std::move(root_path)), arena_(std::move(arena)) {}

NodeInfo to_node_info(const ScanNode& node, std::string path) {
    NodeInfo info;
    info.name = platform::to_utf8(node.name_bytes());
    info.path = std::move(path);
    info.size = node.size;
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

// Depth-first, in stored order. `path` holds the path text of `node` on entry and is restored
// on exit, so the whole search builds each candidate path once, in one buffer.
const ScanNode* search(const ScanNode& node, std::string& path, std::string_view query_key) {
    if (platform::path_key_view(path) == query_key)
        return &node;
    const std::size_t base = path.size();
    for (const ScanNode& child : node) {
        if (!child.folder)
            continue;
        platform::append_name_text(path, child.name_bytes());
        if (query_key.starts_with(platform::path_key_view(path))) {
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
        ScanNode& child = node.folder->children[i];
        if (!child.folder)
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
    if (!fresh.root_.folder)
        return false;
    std::vector<ScanNode*> chain;
    std::string text = root_path_;
    if (!search_chain(root_, text, platform::path_key_view(path), chain))
        return false;
    ScanNode& target = *chain.back();
    // Unsigned differences: adding them wraps to the right total whichever way it moved.
    const std::uint64_t size_change = fresh.root_.size - target.size;
    const std::uint64_t item_change = fresh.root_.folder->item_count - target.folder->item_count;
    target.size = fresh.root_.size;
    target.folder = fresh.root_.folder;
    arena_.adopt(std::move(fresh.arena_));
    // From the nearest folder up: sorting a folder's children moves the nodes below it only,
    // never the ones still to be updated.
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
        ScanNode& folder = **it;
        folder.size += size_change;
        folder.folder->item_count += item_change;
        std::stable_sort(folder.folder->children,
                         folder.folder->children + folder.folder->child_count,
                         [](const ScanNode& a, const ScanNode& b) { return a.size > b.size; });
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

#include "dorvane/scanner/tree.hpp"

#include "dorvane/platform/path.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

namespace dorvane::scanner {
namespace {

constexpr std::size_t block_size = 1 << 20;

enum class Want { Folder, Entry };

// The child of `folder` that `name` (one component of a query) names, or null: the one child
// whose name text is `name` itself; where names fold case and none is spelt so, the one child
// whose name has the same key. Only folders count when `want` says so. Several candidates name
// none, as the text cannot tell which one is meant: names whose bytes are not valid UTF-8 and
// their look-alikes (all shown with U+FFFD), or, where case folds, names that differ only in
// case (a case-sensitive folder) when none is spelt as asked.
template <class Node> Node* child_named(Node& folder, std::string_view name, Want want) {
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    // A name's text is its bytes unless they are not valid UTF-8, and then it holds U+FFFD: a
    // query without U+FFFD can match bytes as they are.
    const bool shown_with_replacement = name.find(replacement) != std::string_view::npos;
    std::string text;
    const auto text_of = [&](const ScanNode& child) -> std::string_view {
        const std::string_view bytes = child.name_bytes();
        if (platform::is_valid_utf8(bytes))
            return bytes;
        text.clear();
        platform::append_utf8(text, bytes);
        return text;
    };
    Node* match = nullptr;
    std::size_t matches = 0;
    for (Node& child : std::span(folder.folder()->children, folder.child_count())) {
        if (want == Want::Folder && !child.is_folder())
            continue;
        const std::string_view bytes = child.name_bytes();
        const bool same = shown_with_replacement ? text_of(child) == name
                                                 : bytes == name && platform::is_valid_utf8(bytes);
        if (same) {
            match = &child;
            ++matches;
        }
    }
    if constexpr (platform::names_fold_case) {
        if (matches == 0) {
            for (Node& child : std::span(folder.folder()->children, folder.child_count())) {
                if ((want == Want::Folder && !child.is_folder()) ||
                    !platform::same_name_key(text_of(child), name))
                    continue;
                match = &child;
                ++matches;
            }
        }
    }
    return matches == 1 ? match : nullptr;
}

// The nodes from the root down to the one `query` names (a folder, or with Want::Entry any
// entry), empty when it names none. The query is compared with the root's path, then walked one
// name at a time, so a look-up costs a pass over the children of each folder on the way, never a
// path text per child. With `found`, the node's path text as the tree spells it is built there
// (it holds the root's path on entry), and the length of its folder's path.
template <class Node>
std::vector<Node*> lookup(Node& root, std::string_view root_path, std::string_view query, Want want,
                          FoundNode* found) {
    std::vector<Node*> chain;
    auto rest = platform::path_below(root_path, query);
    if (!rest)
        return chain;
    chain.push_back(&root);
    while (!rest->empty()) {
        const std::size_t cut = rest->find_first_of(platform::separators);
        const std::string_view name = rest->substr(0, cut);
        const bool last = cut == std::string_view::npos;
        rest->remove_prefix(last ? rest->size() : cut + 1);
        Node* next = chain.back()->is_folder()
                         ? child_named(*chain.back(), name, last ? want : Want::Folder)
                         : nullptr;
        if (!next)
            return {};
        if (found) {
            found->parent_length = found->path.size();
            platform::append_name_text(found->path, next->name_bytes());
        }
        chain.push_back(next);
    }
    return chain;
}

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
    std::vector<ScanNode*> chain = lookup(root_, root_path_, path, Want::Entry, nullptr);
    if (chain.size() < 2)
        return false; // not held, or the root
    const ScanNode* entry = chain.back();
    chain.pop_back(); // now the folders from the root down to the entry's parent
    const std::size_t index = static_cast<std::size_t>(entry - chain.back()->folder()->children);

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

bool ScanTree::replace_folder(std::string_view path, ScanTree fresh) {
    if (!fresh.root_.is_folder())
        return false;
    const std::vector<ScanNode*> chain = lookup(root_, root_path_, path, Want::Folder, nullptr);
    if (chain.empty())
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

namespace {

std::optional<FoundNode> find(const ScanTree& tree, std::string_view query, Want want) {
    FoundNode found{nullptr, tree.root_path()};
    const std::vector<const ScanNode*> chain =
        lookup(tree.root(), tree.root_path(), query, want, &found);
    if (chain.empty())
        return std::nullopt;
    found.node = chain.back();
    return found;
}

} // namespace

std::optional<FoundNode> find_node(const ScanTree& tree, std::string_view query) {
    return find(tree, query, Want::Folder);
}

std::optional<FoundNode> find_entry(const ScanTree& tree, std::string_view query) {
    return find(tree, query, Want::Entry);
}

const ScanNode* find_child(const ScanNode& folder, std::string_view name) {
    return folder.is_folder() ? child_named(folder, name, Want::Entry) : nullptr;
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

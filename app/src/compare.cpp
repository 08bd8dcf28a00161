/*
 * Compares two scanned trees and lists the entries whose bytes or item counts changed the most.
 * compare_trees walks both trees together from an explicit stack and merges the children of each
 * folder pair by name. A changed entry that is not a folder on both sides is offered to TopEntries
 * at once; a changed folder pair is pushed and judged once its own children have been looked at.
 * TopEntries ranks by Weight, then by path, and holds no more than the limit, so paths are built
 * late and seldom. counterpart and knows_disk_usage answer separate questions about the same
 * trees.
 */
#include "dorvane/app/compare.hpp"

#include "dorvane/platform/path.hpp"

#include <algorithm>
#include <tuple>

namespace dorvane::app {

std::string_view to_string(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Added:
        return "added";
    case ChangeKind::Removed:
        return "removed";
    case ChangeKind::Grown:
        return "grown";
    case ChangeKind::Shrunk:
        return "shrunk";
    }
    return "grown";
}

namespace {

using scanner::ScanNode;

// The operands are unsigned, so the smaller is taken from the larger: 3 and 5 give 2, where 3 - 5
// would wrap round to a huge number.
std::uint64_t distance(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : b - a;
}

// The ranking key: bytes changed, then items changed.
struct Weight {
    std::uint64_t bytes;
    std::uint64_t items;
    // The defaulted comparison goes member by member in declaration order, so bytes must stay
    // declared before items: {10, 1} outranks {9, 500}.
    auto operator<=>(const Weight&) const = default;
};

Weight weight_of(const ChangedEntry& e) {
    return {distance(e.bytes_before, e.bytes_after), distance(e.items_before, e.items_after)};
}

// Keeps the `limit` heaviest entries offered (a min-heap on the weight, then the path).
class TopEntries {
  public:
    explicit TopEntries(std::size_t limit) : limit_(limit) {}

    // `make_path` is called only when the entry is kept.
    template <class MakePath> void offer(ChangedEntry entry, const MakePath& make_path) {
        // Without this return a limit of 0 would count as a full heap below, and front() would be
        // called on an empty vector.
        if (limit_ == 0)
            return;
        const Weight w = weight_of(entry);
        // The test is strict because at equal weight the path decides, and the path is not built
        // yet.
        if (heap_.size() == limit_ && w < weight_of(heap_.front()))
            return;
        entry.path = make_path();
        if (heap_.size() == limit_) {
            // At equal weight the smaller path wins: with "b" at the front of a full heap, "a" of
            // the same weight replaces it.
            if (!lighter(heap_.front(), entry))
                return;
            // With heavier in the place of less-than, the lowest-ranked entry sits at the front;
            // pop_heap moves it to the back, where pop_back drops it.
            std::pop_heap(heap_.begin(), heap_.end(), heavier);
            heap_.pop_back();
        }
        heap_.push_back(std::move(entry));
        std::push_heap(heap_.begin(), heap_.end(), heavier);
    }

    std::vector<ChangedEntry> take() {
        // Under heavier, ascending order means heaviest first. The vector is then moved out, so
        // this is the last call to make.
        std::sort(heap_.begin(), heap_.end(), heavier);
        return std::move(heap_);
    }

  private:
    // a ranks before b: heavier, then by path.
    static bool heavier(const ChangedEntry& a, const ChangedEntry& b) {
        const Weight wa = weight_of(a), wb = weight_of(b);
        if (wa != wb)
            return wa > wb;
        return a.path < b.path;
    }
    static bool lighter(const ChangedEntry& a, const ChangedEntry& b) { return heavier(b, a); }

    std::size_t limit_;
    std::vector<ChangedEntry> heap_;
};

// At least one of the two nodes must be given. The figures of an absent side keep their defaults.
ChangedEntry change_of(const ScanNode* before, const ScanNode* after) {
    ChangedEntry e;
    e.folder = (after ? after : before)->is_folder();
    if (before) {
        e.bytes_before = before->size();
        e.items_before = before->item_count();
    }
    if (after) {
        e.bytes_after = after->size();
        e.items_after = after->item_count();
    }
    // Bytes decide first and items only break a tie: 100 bytes before and after with 5 items
    // falling to 3 is Shrunk.
    e.kind = !before                           ? ChangeKind::Added
             : !after                          ? ChangeKind::Removed
             : e.bytes_after > e.bytes_before  ? ChangeKind::Grown
             : e.bytes_after < e.bytes_before  ? ChangeKind::Shrunk
             : e.items_after >= e.items_before ? ChangeKind::Grown
                                               : ChangeKind::Shrunk;
    return e;
}

// Looks at totals only, so compare_trees does not descend into a folder pair whose size and item
// count both stayed the same.
bool unchanged(const ScanNode& a, const ScanNode& b) {
    return a.size() == b.size() && a.item_count() == b.item_count() &&
           a.is_folder() == b.is_folder();
}

// The signed change along the ranking's first axis that moves: bytes, else items.
struct Delta {
    bool up;
    Weight amount;
};

Delta delta_of(const ChangedEntry& e) {
    const bool up = e.bytes_after != e.bytes_before ? e.bytes_after > e.bytes_before
                                                    : e.items_after >= e.items_before;
    return {up, weight_of(e)};
}

std::string join(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (!path.empty())
        path.push_back('/');
    platform::append_utf8(path, name);
    return path;
}

// Both nodes are set in each pair that is pushed: the two roots, or a folder found on both sides.
struct Pair {
    const ScanNode* before;
    const ScanNode* after;
    // Relative to the root and empty for the root pair, which is why join adds no leading '/'.
    std::string path;
};

// Sorts pointers and leaves the tree's own order alone. The order must be the one the merge in
// compare_trees compares by, plain name_bytes().
void sorted_by_name(const ScanNode& folder, std::vector<const ScanNode*>& out) {
    out.clear();
    for (const ScanNode& c : folder)
        out.push_back(&c);
    std::sort(out.begin(), out.end(), [](const ScanNode* a, const ScanNode* b) {
        return a->name_bytes() < b->name_bytes();
    });
}

} // namespace

Comparison compare_trees(const scanner::ScanTree& before, const scanner::ScanTree& after,
                         std::size_t limit) {
    Comparison out;
    out.bytes_before = before.root().size();
    out.bytes_after = after.root().size();
    out.items_before = before.root().item_count();
    out.items_after = after.root().item_count();

    TopEntries top(limit);
    std::vector<Pair> stack;
    if (!unchanged(before.root(), after.root()))
        stack.push_back({&before.root(), &after.root(), {}});
    std::vector<const ScanNode*> old_kids, new_kids;
    while (!stack.empty()) {
        // Moved out before the pop, because the pushes below may reallocate the stack while
        // pair.path is still in use.
        Pair pair = std::move(stack.back());
        stack.pop_back();
        const ChangedEntry whole = change_of(pair.before, pair.after);
        const Delta total = delta_of(whole);
        bool explained = false; // one entry carries half the change or more, the same way
        auto consider = [&](const ChangedEntry& child) {
            const Delta d = delta_of(child);
            // For a folder that grew by 100 bytes, a child that grew by 50 explains it (50 * 2 >=
            // 100) and one that grew by 49 does not. Items are weighed only when the folder's
            // bytes did not change.
            if (d.up == total.up &&
                (d.amount.bytes * 2 >= total.amount.bytes &&
                 (total.amount.bytes || d.amount.items * 2 >= total.amount.items)))
                explained = true;
        };
        sorted_by_name(*pair.before, old_kids);
        sorted_by_name(*pair.after, new_kids);
        std::size_t i = 0, j = 0;
        while (i < old_kids.size() || j < new_kids.size()) {
            const ScanNode* a = nullptr;
            const ScanNode* b = nullptr;
            // The side with the smaller name advances alone, and equal names advance together: old
            // a, c against new b, c gives a removed, b added and c compared.
            if (j == new_kids.size() ||
                (i < old_kids.size() && old_kids[i]->name_bytes() < new_kids[j]->name_bytes()))
                a = old_kids[i++];
            else if (i == old_kids.size() || new_kids[j]->name_bytes() < old_kids[i]->name_bytes())
                b = new_kids[j++];
            else
                a = old_kids[i++], b = new_kids[j++];
            if (a && b && unchanged(*a, *b))
                continue;
            const ChangedEntry child = change_of(a, b);
            // Done before the branch below, so that a subfolder left for later can explain this
            // folder too.
            consider(child);
            const std::string_view name = (b ? b : a)->name_bytes();
            if (a && b && a->is_folder() && b->is_folder()) {
                stack.push_back({a, b, join(pair.path, name)});
                continue;
            }
            // An added or removed folder ends here as one entry; nothing below it is listed.
            top.offer(child, [&] { return join(pair.path, name); });
        }
        // A folder is listed itself when its change is spread out, such as 100 bytes made of ten
        // files of 10.
        if (!explained)
            top.offer(whole, [&] { return pair.path.empty() ? std::string(".") : pair.path; });
    }
    out.entries = top.take();
    return out;
}

const scanner::ScanNode* counterpart(const scanner::ScanTree& before,
                                     const scanner::ScanTree& after, std::string_view path) {
    // The names below the root, each matched as the tree's own look-ups match it (on Windows
    // without regard to case, either separator taken).
    auto rest = platform::path_below(after.root_path(), path);
    if (!rest)
        return nullptr;
    // The path is measured from the root of `after` but walked in `before`, so the two roots may
    // lie in different places.
    const ScanNode* node = &before.root();
    while (node && !rest->empty()) {
        const std::size_t cut = rest->find_first_of(platform::separators);
        node = scanner::find_child(*node, rest->substr(0, cut));
        // For "src/lib" the cut is 3: "src" is looked up and "lib" remains. The last name has no
        // separator and empties the rest, which ends the loop.
        rest->remove_prefix(cut == std::string_view::npos ? rest->size() : cut + 1);
    }
    return node;
}

// Bytes without a single allocated one mean that usage was not recorded; a tree of size 0 may
// rightly have none.
bool knows_disk_usage(const scanner::ScanTree& tree) {
    return tree.root().allocated() > 0 || tree.root().size() == 0;
}

} // namespace dorvane::app

// The duplicate rule: walk, group by length (one path per file identity), hash, group by
// digest, order the answer.
#include "dorvane/cleanup/duplicates.hpp"

#include "../identity.hpp"
#include "hashing.hpp"
#include "walk.hpp"

#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/path.hpp"

#include <tbb/info.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace dorvane::cleanup {
namespace {

using duplicate::LengthGroup;
using duplicate::LengthGroups;
using duplicate::WalkedFile;
using duplicate::WalkResult;

// Walk indices ordered by length, walk order within one length.
std::vector<std::uint32_t> by_length(const WalkResult& walk) {
    std::vector<std::uint32_t> order(walk.files.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return walk.files[a].size < walk.files[b].size;
    });
    return order;
}

// Length groups of at least two distinct files. Paths reaching one identity keep only the
// first in walk order; identical identities always share a length, so grouping by length first
// loses nothing.
LengthGroups group_by_length(const WalkResult& walk) {
    const std::vector<std::uint32_t> order = by_length(walk);
    LengthGroups work;
    work.walk = &walk;
    std::unordered_set<Identity, IdentityHash> seen;
    for (std::size_t i = 0; i < order.size();) {
        const std::uint64_t size = walk.files[order[i]].size;
        std::size_t j = i;
        seen.clear();
        const std::size_t begin = work.files.size();
        for (; j < order.size() && walk.files[order[j]].size == size; ++j) {
            const WalkedFile& f = walk.files[order[j]];
            if (seen.insert({f.device, f.inode}).second)
                work.files.push_back(order[j]);
        }
        if (work.files.size() - begin >= 2)
            work.groups.push_back({size, begin, work.files.size()});
        else
            work.files.resize(begin);
        i = j;
    }
    return work;
}

// Folders kept open between the walk and the reads: a share of the descriptor limit.
std::size_t kept_folder_limit(const DuplicateOptions& options) {
    const std::uint64_t limit = platform::raise_descriptor_limit();
    return static_cast<std::size_t>(std::min<std::uint64_t>(options.max_kept_folders, limit / 4));
}

unsigned thread_count(const DuplicateOptions& options) {
    if (options.threads != 0)
        return options.threads;
    return static_cast<unsigned>(std::max(1, tbb::info::default_concurrency()));
}

struct DigestHash {
    std::size_t operator()(const Digest& d) const noexcept {
        std::size_t h;
        std::memcpy(&h, d.data(), sizeof h); // a digest's bytes are already uniformly spread
        return h;
    }
};

// True when a part of `path` names a temporary or cache folder.
bool in_temporary_or_cache(std::string_view path) {
    static constexpr std::string_view names[] = {"Temp",  "tmp",        "temp",  "Cache",
                                                 "cache", "Code Cache", ".cache"};
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of(platform::separators, start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (std::find(std::begin(names), std::end(names), part) != std::end(names))
            return true;
        start = end + 1;
    }
    return false;
}

// Splits one length group into sets of equal digests; sets in walk order of their first
// member, members in keep order. Every walked path starts with the scanned folder's text (of
// `root_length` bytes): the keep rule looks at the part below it, so that a scan of a folder
// inside /tmp still tells temporary copies from the others.
void collect_sets(const LengthGroups& work, const LengthGroup& group, std::size_t root_length,
                  const duplicate::SlotDigests& digests,
                  std::vector<std::pair<std::uint32_t, DuplicateGroup>>& sets) {
    std::unordered_map<Digest, std::vector<std::size_t>, DigestHash> by_digest;
    std::vector<const std::vector<std::size_t>*> in_order; // by first member
    for (std::size_t slot = group.begin; slot < group.end; ++slot) {
        if (!digests.valid[slot])
            continue;
        auto [it, fresh] = by_digest.try_emplace(digests.digest[slot]);
        it->second.push_back(slot);
        if (fresh)
            in_order.push_back(&it->second);
    }
    for (const std::vector<std::size_t>* slots : in_order) {
        if (slots->size() < 2)
            continue;
        std::vector<std::size_t> kept_first = *slots;
        std::sort(kept_first.begin(), kept_first.end(), [&](std::size_t a, std::size_t b) {
            const WalkedFile& fa = work.file(a);
            const WalkedFile& fb = work.file(b);
            return keep_before({work.walk->path_view(fa).substr(root_length), fa.modified},
                               {work.walk->path_view(fb).substr(root_length), fb.modified});
        });
        DuplicateGroup set{group.size, {}};
        for (std::size_t slot : kept_first)
            set.paths.push_back(platform::to_utf8(work.walk->path_view(work.file(slot))));
        sets.emplace_back(work.files[slots->front()], std::move(set));
    }
}

} // namespace

bool keep_before(const CopyFacts& a, const CopyFacts& b) {
    const bool a_passing = in_temporary_or_cache(a.path);
    const bool b_passing = in_temporary_or_cache(b.path);
    if (a_passing != b_passing)
        return b_passing;
    if (a.modified != b.modified) // an absent time is before 1970: older than any present one
        return !a.modified || (b.modified && *a.modified < *b.modified);
    if (a.path.size() != b.path.size())
        return a.path.size() < b.path.size();
    return a.path < b.path;
}

std::vector<DuplicateGroup> find_duplicate_groups(const std::string& path,
                                                  const DuplicateOptions& options) {
    const unsigned threads = thread_count(options);
    DetectControl* control = options.control;
    if (control)
        control->begin(DetectStage::DuplicatesListing);
    const WalkResult walk =
        duplicate::walk_files(path, threads, kept_folder_limit(options), control);
    const LengthGroups work = group_by_length(walk);
    if (control)
        control->begin(DetectStage::DuplicatesHashing, work.files.size());
    if (options.after_walk)
        options.after_walk();
    const duplicate::SlotDigests digests = duplicate::digest_groups(
        work, {threads, std::max<std::size_t>(2, options.max_open_per_group), control});
    if (control && control->cancelled())
        return {};

    std::vector<std::pair<std::uint32_t, DuplicateGroup>> sets; // (first member's walk index, set)
    for (const LengthGroup& group : work.groups)
        collect_sets(work, group, path.size(), digests, sets);
    std::sort(sets.begin(), sets.end(), [](const auto& a, const auto& b) {
        if (a.second.size != b.second.size)
            return a.second.size > b.second.size;
        return a.first < b.first;
    });
    std::vector<DuplicateGroup> out;
    out.reserve(sets.size());
    for (auto& [first, set] : sets)
        out.push_back(std::move(set));
    return out;
}

std::vector<CleanupCandidate> find_duplicates(const std::string& path,
                                              const DuplicateOptions& options) {
    std::vector<CleanupCandidate> out;
    for (DuplicateGroup& set : find_duplicate_groups(path, options)) {
        const std::string description = // names the kept copy
            "Duplicate of " + set.paths.front() + " (" + std::to_string(set.size) + " bytes)";
        for (std::size_t i = 1; i < set.paths.size(); ++i)
            out.push_back({std::move(set.paths[i]), set.size, CleanupCategory::Duplicates,
                           description, set.paths.front()});
    }
    return out;
}

} // namespace dorvane::cleanup

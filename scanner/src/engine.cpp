// The scan engine.
//
// Work split: every folder is one unit of work. A folder is opened relative to its parent's
// descriptor, listed once, its entries measured (in parallel chunks when the folder is wide),
// filtered by the ignore rules, and its sub-folders handed to the pool as tasks of their own
// (nested fork-join); the folder's node is finished when all of them are done. This keeps every
// core busy on wide trees (one folder's entries spread over workers) and on deep ones (every
// sub-folder is a task that can be stolen).
//
// Descriptors: a folder keeps its descriptor only until each of its sub-folders has opened its
// own, so a descent holds O(1) descriptors per level that still has unopened work.
//
// Stack: a thread that has nested more than `max_nesting` folders hands the next one to a
// fresh thread, so a tree ten thousand folders deep cannot overflow any stack.
#include "dorvane/scanner/engine.hpp"

#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/path.hpp"
#include "dorvane/scanner/ignore.hpp"

#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <optional>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <thread>
#include <unordered_map>
#include <unordered_set>

// libtbb is not built with ThreadSanitizer, so TSan cannot see the hand-over of a task to
// another thread and reports every task's first read as a race. Under TSan the engine therefore
// runs its fork-join inline on the scanning thread; everything else that is concurrent (the job
// thread, the sink, the cancel flag, the state commands, the deep-nesting threads) stays under
// TSan's eye.
#if defined(__SANITIZE_THREAD__)
constexpr bool use_pool = false;
#else
constexpr bool use_pool = true;
#endif

namespace dorvane::scanner {

std::string ScanError::text() const {
    if (kind == Kind::PathNotFound)
        return "Path not found: " + root;
    return "Scan was cancelled";
}

namespace {

using platform::EntryKind;

constexpr std::size_t ignore_file_limit = 1 << 20;
constexpr std::size_t parallel_stat_threshold = 1024;
constexpr std::size_t measure_chunk = 4096;
constexpr int max_nesting = 192;

thread_local int nesting = 0;

// A metadata read waits for the disk when the cache is cold, and a thread that waits holds its
// core idle: the pool has several threads per core so that enough reads are in flight to keep
// the disk busy. With a warm cache the extra threads would just take turns and crowd each
// other's caches, so a walk starts with one thread per core and lets the pool widen only once
// its reads are seen to wait (see watch_reads).
int scan_threads() {
    const int cores = std::max(1, tbb::info::default_concurrency());
    return std::clamp(4 * cores, 8, 64);
}

// The pool every walk runs in, alive for the whole process. Were the walk's own thread the
// pool's only user, its end would drop the pool's last reference (from a thread-local
// destructor) and send every worker away at the moment the thread itself is being torn down.
// On Windows those exits deadlock: a departing worker, inside the loader's thread-detach
// callbacks, waits for the threads library's lock, while the walk's thread, in its own exit
// clean-up, waits on a lock the worker holds; the scan never returns. A pool that outlives every
// walk lets no worker go while a walk's thread ends. Never destroyed: the pool's own state is
// torn down at exit in an order a static of ours cannot follow.
tbb::task_arena& walk_pool() {
    static auto* pool = [] {
        // Made under the wide limit: asked for more threads than the limit in force, the
        // threads library would complain on the standard error, though a walk widens it later.
        tbb::global_control wide(tbb::global_control::max_allowed_parallelism,
                                 static_cast<std::size_t>(scan_threads()));
        auto* arena = new tbb::task_arena(scan_threads());
        arena->initialize();
        return arena;
    }();
    return *pool;
}

// Scans are numbered so a thread can tell whether its cached arena belongs to the running scan
// (addresses of finished scans are reused; numbers are not).
std::atomic<std::uint64_t> next_scan_id{1};

// Lets the running walk use the whole pool once its threads are seen to wait for their reads.
// Polled every `wait_poll`: a warm walk's threads keep their cores (the only wait is the
// watcher's own sleep), while reads that go to a disk or the network make a thread wait about
// once per read, a burst for a fast disk, a steady trickle for a slow one. Where the system
// does not count waits, the walk is wide from the start. Returns when `walked` is set.
constexpr auto wait_poll = std::chrono::milliseconds(10);
constexpr std::uint64_t waits_in_a_poll = 4;
constexpr std::size_t steady_polls = 10;
constexpr std::uint64_t waits_in_steady_polls = 10;

void watch_reads(std::mutex& m, std::condition_variable& done, const bool& walked) {
    std::optional<tbb::global_control> wider;
    auto widen = [&] {
        // While this walk runs the process may have that many threads; a smaller limit someone
        // else set (a test's one thread) still wins.
        wider.emplace(tbb::global_control::max_allowed_parallelism,
                      static_cast<std::size_t>(scan_threads()));
    };
    const std::optional<std::uint64_t> start = platform::voluntary_waits();
    if (!start)
        widen();
    std::array<std::uint64_t, steady_polls> seen; // the count at each of the latest polls
    seen.fill(start.value_or(0));
    std::unique_lock lock(m);
    for (std::size_t k = 0; !done.wait_for(lock, wait_poll, [&] { return walked; }); ++k) {
        if (wider)
            continue;
        const std::optional<std::uint64_t> now = platform::voluntary_waits();
        if (!now) {
            widen();
            continue;
        }
        // Each poll's own sleep is one wait of this thread, not of the walk.
        const std::uint64_t last_poll = *now - seen[(k + steady_polls - 1) % steady_polls];
        const std::uint64_t last_polls = *now - seen[k % steady_polls];
        seen[k % steady_polls] = *now;
        if (last_poll > 1 + waits_in_a_poll || last_polls > steady_polls + waits_in_steady_polls)
            widen();
    }
}

struct LocalArena {
    std::uint64_t scan_id = 0;
    Arena* arena = nullptr;
};
thread_local LocalArena local_arena;

// One source of ignore rules and where it applies. Frames form a chain from the deepest
// folder up; each lives in the frame of the folder that read it, which outlives its subtree.
struct IgnoreFrame {
    IgnoreRules rules;
    // For a file inside the scanned tree: length of its folder's root-relative path (the
    // prefix to strip). For a file above the root: the root's path relative to its folder.
    std::size_t strip = 0;
    std::string above_prefix;
    bool above_root = false;
    const IgnoreFrame* parent = nullptr;
};

// The folders on the current descent, for the cycle guard.
struct Ancestry {
    std::uint64_t device;
    std::uint64_t inode;
    const Ancestry* parent;
    [[nodiscard]] bool contains(std::uint64_t dev, std::uint64_t ino) const {
        for (const Ancestry* a = this; a; a = a->parent)
            if (a->device == dev && a->inode == ino)
                return true;
        return false;
    }
};

struct Totals {
    std::uint64_t size = 0;
    std::uint64_t allocated = 0;
    std::uint64_t items = 0;
};

// Where an entry sits in the walk: its index in each listing on the way down from the root.
// Listing order is what `du` walks in, so the first name of a hard-linked file in this order
// is the one `du` charges; and it does not depend on which thread got there first.
using Position = std::vector<std::uint32_t>;

// One name of a file that has several (hard links). Its allocation was counted in full on the
// way up; after the walk every name but the first of each file gives it back.
struct SharedName {
    std::uint64_t device;
    std::uint64_t inode;
    std::uint64_t allocated;
    FolderData* holder; // the nearest kept folder above the name: its sizes, and those above
    const std::uint8_t* node_name; // the name's node (by its stable name), null when not kept
    Position position;
    std::uint32_t links;
};

struct Scan {
    Scan(const ScanOptions& o, const std::atomic<bool>& c, const ProgressSink& p,
         const ScanHooks& h)
        : options(o), cancel(c), sink(p), hooks(h) {}

    const ScanOptions& options;
    const std::atomic<bool>& cancel;
    const ProgressSink& sink;
    const ScanHooks& hooks;
    std::atomic<std::uint64_t> files{0};
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<bool> saw_cancel{false};
    const std::uint64_t id = next_scan_id.fetch_add(1);
    std::uint64_t root_device = 0;
    std::mutex shared_mutex;
    std::vector<SharedName> shared_names;
    EntryNotes notes; // guarded by shared_mutex

    // Notes a fact of a kept node (see EntryNote); rare, so one lock serves every thread.
    void note(const ScanNode* node, std::uint8_t flag) {
        if (!node)
            return;
        std::lock_guard lock(shared_mutex);
        notes[node->name_handle()].flags |= flag;
    }
    // Notes an entry of `folder` that the ignore rules left out.
    void note_excluded(const ScanNode* folder, std::string_view name) {
        if (!folder)
            return;
        std::lock_guard lock(shared_mutex);
        notes[folder->name_handle()].excluded_names.emplace_back(name);
    }
    std::mutex arenas_mutex;
    std::vector<std::unique_ptr<Arena>> arenas; // one per thread that built nodes

    // This thread's arena for this scan; created on first use.
    Arena& arena() {
        if (local_arena.scan_id != id) {
            std::lock_guard lock(arenas_mutex);
            arenas.push_back(std::make_unique<Arena>());
            local_arena = {id, arenas.back().get()};
        }
        return *local_arena.arena;
    }
    IgnoreRules excludes;
    std::string_view exclude_base; // see scan()
    std::uint64_t keep_depth = ~std::uint64_t{0};

    // While following links. A link whose target lies inside the root is a leaf: the walk
    // reaches that folder by its own path anyway. A folder outside the root is entered once per
    // scan, by whichever link claims its identity first; any later way to it is a leaf. So links
    // that fan out can never make the walk larger than the folders they reach.
    std::string canonical_root; // empty when links are not followed or it cannot be told
    struct IdentityHash {
        std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& id) const {
            return std::hash<std::uint64_t>{}(id.first * 0x9E3779B97F4A7C15ull ^ id.second);
        }
    };
    std::mutex claimed_mutex;
    std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, IdentityHash> claimed;

    // Answers whether this call claimed the folder (device, inode) for the scan.
    bool claim(std::uint64_t device, std::uint64_t inode) {
        std::lock_guard lock(claimed_mutex);
        return claimed.emplace(device, inode).second;
    }
    [[nodiscard]] bool inside_root(std::string_view canonical) const {
        if (canonical_root.empty() || !canonical.starts_with(canonical_root))
            return false;
        return canonical.size() == canonical_root.size() ||
               platform::is_path_separator(canonical_root.back()) ||
               platform::is_path_separator(canonical[canonical_root.size()]);
    }

    [[nodiscard]] bool cancelled() {
        if (!cancel.load(std::memory_order_relaxed))
            return false;
        saw_cancel.store(true, std::memory_order_relaxed);
        return true;
    }

    void report(std::uint64_t n, std::uint64_t b, std::string path) {
        if (sink)
            sink(ScanProgress{n, b, std::move(path)});
    }
};

// What a folder's work needs to know about the folder itself.
struct FolderJob {
    const FolderJob* up = nullptr; // the job of the folder above; null for the root
    std::uint32_t index = 0;       // in the listing of the folder above
    std::uint64_t own_allocated = 0;
    std::uint64_t modified = ScanNode::no_time; // see kept_time
    FolderData* holder = nullptr; // this folder's data when it is kept, else the nearest above
    platform::Folder* parent = nullptr;                 // null for the root
    std::atomic<std::size_t>* parent_pending = nullptr; // sub-folders yet to open themselves
    const char* name = nullptr;                         // raw name in the parent's listing
    std::string path;                                   // path text (UTF-8)
    std::string rel;                                    // raw bytes, relative to the root
    std::uint64_t depth = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t parent_device = 0;
    bool keep_children = true;
    bool outside_root = false; // reached through a link to a folder outside the root
    const IgnoreFrame* frames = nullptr;
    const Ancestry* ancestry = nullptr;
    ScanNode* node = nullptr; // where the folder's node goes; null when it is not kept
    Totals result;
};

// What measuring a folder's entries needs to know about the folder (views into its job and its
// own frame, which outlive the measuring).
struct EntryContext {
    const std::string& rel; // the folder's path relative to the root, raw bytes
    const IgnoreFrame* frames;
    const Ancestry* ancestry; // the folder itself and those above it
    bool outside_root;        // the folder was reached through a link to outside the root
};

// Per-entry state between measuring and building.
enum class Fate : std::uint8_t { Missing, Ignored, File, Folder, Link, Unreadable };

struct Measured {
    Fate fate = Fate::Missing;
    bool outside_root = false; // a folder entered through a link to outside the root
    bool other_device = false; // a folder on another file system, not entered
    std::uint32_t links = 1;
    std::uint64_t length = 0;
    std::uint64_t allocated = 0;
    std::optional<std::uint64_t> modified;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

std::string entry_path(const std::string& folder_path, std::string_view name) {
    std::string p = folder_path;
    platform::append_name_text(p, name);
    return p;
}

std::string entry_rel(const std::string& folder_rel, std::string_view name) {
    if (folder_rel.empty())
        return std::string(name);
    std::string r = folder_rel;
    r.push_back(ignore_separator);
    r.append(name);
    return r;
}

// Whether the ignore rules in force rule the entry out. The user's excludes speak first, then
// the `.ignore` files from the deepest folder up; the first source with an opinion decides.
bool ignored(const Scan& s, const EntryContext& job, std::string_view name, bool is_folder) {
    if (s.excludes.empty() && !job.frames)
        return false;
    const std::string rel = entry_rel(job.rel, name);
    if (!s.excludes.empty()) {
        const std::string_view base = s.exclude_base;
        IgnoreMatch m =
            base.empty() ? s.excludes.match(rel, is_folder)
                         : s.excludes.match(std::string(base) + ignore_separator + rel, is_folder);
        if (m != IgnoreMatch::None)
            return m == IgnoreMatch::Ignore;
    }
    for (const IgnoreFrame* f = job.frames; f; f = f->parent) {
        IgnoreMatch m;
        if (f->above_root) {
            m = f->rules.match(f->above_prefix.empty() ? rel
                                                       : f->above_prefix + ignore_separator + rel,
                               is_folder);
        } else {
            std::string_view r(rel);
            r.remove_prefix(f->strip == 0 ? 0 : f->strip + 1);
            m = f->rules.match(r, is_folder);
        }
        if (m != IgnoreMatch::None)
            return m == IgnoreMatch::Ignore;
    }
    return false;
}

// Measures one entry: its metadata, what it is for the walk, whether the rules keep it.
void visit_entry(Scan& s, const EntryContext& job, const platform::Folder& folder,
                 const platform::Listing& listing, std::size_t index, Measured& out) {
    if (s.cancelled())
        return;
    const platform::RawEntry& e = listing.entries[index];
    const char* name = listing.name(e);
    // The ignore rules judge by name first, the listing's kind telling folder from file, so an
    // entry they rule out is dropped even when its metadata cannot be read, and costs no read.
    // A link that is followed is what it reaches, which only its metadata tells.
    const std::optional<EntryKind> hint = e.kind_hint;
    const bool judged_by_name = hint && !(*hint == EntryKind::Link && s.options.follow_symlinks);
    if (judged_by_name && ignored(s, job, listing.name_view(e), *hint == EntryKind::Folder)) {
        out.fate = Fate::Ignored;
        return;
    }
    auto md = folder.entry_metadata(listing, index, false);
    if (!md) {
        if (!judged_by_name && ignored(s, job, listing.name_view(e), hint == EntryKind::Folder)) {
            out.fate = Fate::Ignored;
            return;
        }
        out.fate = Fate::Unreadable;
        return;
    }
    Fate fate = md->kind == EntryKind::Folder ? Fate::Folder
                : md->kind == EntryKind::Link ? Fate::Link
                                              : Fate::File;
    std::uint64_t own_length = md->length; // a link's own size, for a link kept as a leaf
    std::uint64_t own_allocated = md->allocated;
    std::uint32_t own_links = md->links;
    if (fate == Fate::Link && s.options.follow_symlinks) {
        md = folder.metadata_at(name, true);
        if (!md)
            return; // dangling or unreachable: not listed while following links
        fate = md->kind == EntryKind::Folder ? Fate::Folder : Fate::File;
        if (fate == Fate::Folder) {
            auto target = folder.canonical_path_at(name);
            const bool inside = target && s.inside_root(*target);
            if (inside || !s.claim(md->identity_device, md->identity_inode))
                fate = Fate::Link;
            else
                out.outside_root = true;
        }
    } else if (fate == Fate::Folder && job.outside_root &&
               !s.claim(md->identity_device, md->identity_inode)) {
        fate = Fate::Link; // a folder outside the root that another way has entered already
        own_length = 0;
        own_allocated = 0;
    }
    const bool is_folder = fate == Fate::Folder;
    if (is_folder && job.ancestry->contains(md->identity_device, md->identity_inode))
        return;
    if (!judged_by_name && ignored(s, job, listing.name_view(e), is_folder)) {
        out.fate = Fate::Ignored;
        return;
    }

    out.fate = fate;
    out.length = is_folder ? 0 : fate == Fate::Link ? own_length : md->length;
    out.allocated = fate == Fate::Link ? own_allocated : md->allocated;
    out.links = fate == Fate::Link ? own_links : md->links;
    // Staying on the root's file system, a mount point of another is an empty folder, its
    // space counted by none of it (as `du -x` does).
    if (is_folder && s.options.one_file_system && md->identity_device != s.root_device) {
        out.other_device = true;
        out.allocated = 0;
    }
    out.modified = md->modified;
    out.device = md->identity_device;
    out.inode = md->identity_inode;
}

// Progress is counted a batch of entries at a time: a counter shared by every thread and bumped
// per entry costs more than the rest of the entry's bookkeeping. A batch is smaller than the
// step between messages, so each hundredth entry still gets its message, with the count at that
// hundred and the latest entry's path.
constexpr std::uint64_t progress_batch = 64;
constexpr std::uint64_t progress_step = 100;
static_assert(progress_batch < progress_step);

struct ProgressBatch {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::string_view last; // name of the batch's latest entry

    void add(Scan& s, const std::string& folder_path, std::string_view name, std::uint64_t length) {
        ++files;
        bytes += length;
        last = name;
        if (files == progress_batch)
            flush(s, folder_path);
    }
    void flush(Scan& s, const std::string& folder_path) {
        if (files == 0)
            return;
        const std::uint64_t before = s.files.fetch_add(files, std::memory_order_relaxed);
        const std::uint64_t b = s.bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
        const std::uint64_t after = before + files;
        if (s.sink && after / progress_step != before / progress_step)
            s.report(after / progress_step * progress_step, b, entry_path(folder_path, last));
        files = 0;
        bytes = 0;
    }
};

// Reads the folder's own `.ignore` file if the listing has one; answers the frame chain in
// force for the folder's entries.
const IgnoreFrame* read_ignore_file(const FolderJob& job, const platform::Folder& folder,
                                    const platform::Listing& listing, IgnoreFrame& storage) {
    bool has_file = std::any_of(listing.entries.begin(), listing.entries.end(),
                                [&](const auto& e) { return listing.name_view(e) == ".ignore"; });
    if (!has_file)
        return job.frames;
    auto text = folder.read_small_file(".ignore", ignore_file_limit);
    if (!text)
        return job.frames;
    storage.rules = IgnoreRules::parse(*text);
    if (storage.rules.empty())
        return job.frames;
    storage.strip = job.rel.size();
    storage.parent = job.frames;
    return &storage;
}

Totals scan_directory(Scan& s, FolderJob& job);

// Runs a sub-folder's work, on a fresh thread when this one has nested too deep.
void run_child(Scan& s, FolderJob& job) {
    struct DropPaths {
        FolderJob& job;
        ~DropPaths() {
            std::string().swap(job.path);
            std::string().swap(job.rel);
        }
    } drop{job};
    if (nesting < max_nesting) {
        scan_directory(s, job);
        return;
    }
    // The fresh thread works in an arena of its own: joining the scan's would wait for a free
    // slot that the threads blocked on their deeper folders may all be holding.
    std::thread t([&] { scan_directory(s, job); });
    t.join();
}

// Opens the job's folder. A sub-folder opens through its parent's descriptor, and the last
// sibling to do so closes the parent's, which nobody needs any more.
platform::Folder open_folder(const Scan& s, const FolderJob& job) {
    if (!job.parent) {
        auto f = platform::Folder::open(s.options.root);
        return f ? std::move(*f) : platform::Folder();
    }
    auto f = job.parent->open_child(job.name, s.options.follow_symlinks);
    if (job.parent_pending->fetch_sub(1, std::memory_order_acq_rel) == 1)
        *job.parent = platform::Folder();
    return f ? std::move(*f) : platform::Folder();
}

void finish_folder_node(FolderJob& job, ScanNode* children, std::uint32_t count, Totals totals) {
    job.result = totals;
    if (!job.node)
        return;
    *job.holder = FolderData{children,     totals.size,          totals.allocated,
                             totals.items, children ? count : 0, job.modified};
    job.node->set_folder(job.holder);
}

// Records a name of a file that has several, for the count-once pass after the walk.
void note_shared_name(Scan& s, const FolderJob& job, std::uint32_t index, const Measured& m,
                      const ScanNode* node) {
    SharedName name{
        m.device, m.inode, m.allocated, job.holder, node ? node->name_handle() : nullptr,
        {},       m.links};
    for (const FolderJob* j = &job; j->up; j = j->up)
        name.position.push_back(j->index);
    std::reverse(name.position.begin(), name.position.end());
    name.position.push_back(index);
    std::lock_guard lock(s.shared_mutex);
    s.shared_names.push_back(std::move(name));
}

// A child's place in the order: `rank` is its size complemented, so ascending ranks put the
// largest first, and ties keep listing order through `index`.
struct SortKey {
    std::uint64_t rank;
    std::uint32_t index;
};

// Sorts keys by rank, stably: a byte at a time from the lowest, skipping the bytes in which all
// ranks agree. For a crowded folder this takes a few passes over the keys where a comparison
// sort takes a few dozen.
void radix_sort(std::vector<SortKey>& keys) {
    std::uint64_t differ = 0;
    for (const SortKey& k : keys)
        differ |= k.rank ^ keys.front().rank;
    std::vector<SortKey> other(keys.size());
    for (unsigned shift = 0; shift < 64; shift += 8) {
        if (((differ >> shift) & 0xff) == 0)
            continue;
        std::array<std::size_t, 257> at{};
        for (const SortKey& k : keys)
            ++at[((k.rank >> shift) & 0xff) + 1];
        std::partial_sum(at.begin(), at.end(), at.begin());
        for (const SortKey& k : keys)
            other[at[(k.rank >> shift) & 0xff]++] = k;
        keys.swap(other);
    }
}

constexpr std::uint32_t radix_sort_from = 2048;

// Puts a folder's children largest first, equal sizes in listing order. Sorts keys read once
// from the nodes (a folder's size sits behind a pointer), then moves each node once along the
// cycles of the permutation: a few bytes of scratch per child, where sorting the nodes
// themselves would take a copy of them all.
void sort_children(ScanNode* children, std::uint32_t count) {
    if (count < 2)
        return;
    std::vector<SortKey> keys(count);
    bool sorted = true;
    for (std::uint32_t i = 0; i < count; ++i) {
        keys[i] = {~children[i].size(), i};
        sorted = sorted && (i == 0 || keys[i - 1].rank <= keys[i].rank);
    }
    if (sorted)
        return;
    if (count >= radix_sort_from)
        radix_sort(keys);
    else
        std::sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
            return a.rank != b.rank ? a.rank < b.rank : a.index < b.index;
        });
    // keys[i].index: the node that goes to position i; `placed` once it is there.
    constexpr std::uint32_t placed = ~std::uint32_t{0};
    for (std::uint32_t start = 0; start < count; ++start) {
        if (keys[start].index == start || keys[start].index == placed)
            continue;
        const ScanNode first = children[start];
        std::uint32_t at = start;
        while (keys[at].index != start) {
            const std::uint32_t next = keys[at].index;
            children[at] = children[next];
            keys[at].index = placed;
            at = next;
        }
        children[at] = first;
        keys[at].index = placed;
    }
}

// Builds one folder: lists it, measures its entries, runs its sub-folders, sums and sorts.
Totals scan_directory(Scan& s, FolderJob& job) {
    ++nesting;
    struct Unnest {
        ~Unnest() { --nesting; }
    } unnest;

    // A sub-folder's paths are made when its work starts and dropped when it ends: a folder
    // with thousands of sub-folders waiting does not hold a path text for each.
    if (job.up) {
        job.path = entry_path(job.up->path, job.name);
        job.rel = entry_rel(job.up->rel, job.name);
    }
    if (s.hooks.before_listing)
        s.hooks.before_listing(job.path);
    platform::Folder folder = open_folder(s, job);
    Arena& arena = s.arena();
    if (job.node) {
        job.holder = arena.allocate_array<FolderData>(1);
        new (job.holder) FolderData{};
    }
    // A kernel pseudo file system shows as an empty folder; it can only start where the device
    // changes, so the check costs nothing on ordinary folders.
    bool pseudo = folder.valid() && (!job.parent || job.device != job.parent_device) &&
                  folder.is_pseudo_file_system();
    if (!folder.valid() || pseudo) {
        s.note(job.node, pseudo ? EntryNote::pseudo_file_system : EntryNote::read_error);
        finish_folder_node(job, nullptr, 0, Totals{0, job.own_allocated, 1});
        return job.result;
    }

    platform::Listing listing = platform::list(folder);
    if (s.hooks.after_listing)
        s.hooks.after_listing(job.path);
    if (s.hooks.edit_listing)
        s.hooks.edit_listing(job.path, listing);
    IgnoreFrame own_frame;
    const IgnoreFrame* frames = read_ignore_file(job, folder, listing, own_frame);
    Ancestry self{job.device, job.inode, job.ancestry};
    const EntryContext context{job.rel, frames, &self, job.outside_root};

    // Entries are measured and turned into nodes a chunk at a time, so a crowded folder costs
    // a chunk's worth of per-entry state on top of its listing, not a listing's worth.
    const std::size_t n = listing.entries.size();
    std::vector<Measured> measured(std::min(n, measure_chunk));
    auto measure = [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; ++i)
            visit_entry(s, context, folder, listing, i, measured[i % measure_chunk]);
    };

    // Children are stored only when this folder keeps them; otherwise only their sums count.
    const bool keep = job.keep_children;
    ScanNode* children = keep && n ? arena.allocate_array<ScanNode>(n) : nullptr;
    Totals totals{0, job.own_allocated, 1};
    std::uint32_t count = 0;
    std::vector<FolderJob> subfolders;
    std::string subfolder_names; // each NUL-terminated: the listing goes before they are opened
    std::vector<std::size_t> subfolder_name_at;
    // The listing's kinds tell how many sub-folders to expect (a hint: links followed add some).
    const auto folder_hints = static_cast<std::size_t>(std::count_if(
        listing.entries.begin(), listing.entries.end(),
        [](const platform::RawEntry& e) { return e.kind_hint == EntryKind::Folder; }));
    subfolders.reserve(folder_hints);
    subfolder_name_at.reserve(folder_hints);
    ProgressBatch progress;
    for (std::size_t lo = 0; lo < n; lo += measure_chunk) {
        const std::size_t hi = std::min(n, lo + measure_chunk);
        std::fill_n(measured.begin(), hi - lo, Measured{});
        if (use_pool && n >= parallel_stat_threshold)
            tbb::parallel_for(tbb::blocked_range<std::size_t>(lo, hi, 256),
                              [&](const auto& r) { measure(r.begin(), r.end()); });
        else
            measure(lo, hi);
        for (std::size_t i = lo; i < hi; ++i) {
            const Measured& m = measured[i - lo];
            if (m.fate == Fate::Missing)
                continue;
            const std::string_view name = listing.name_view(listing.entries[i]);
            if (m.fate == Fate::Ignored) {
                if (keep)
                    s.note_excluded(job.node, name);
                continue;
            }
            if (m.fate != Fate::Unreadable)
                progress.add(s, job.path, name, m.length);
            ScanNode* node = nullptr;
            if (keep) {
                node = &children[count];
                *node = ScanNode{};
                node->set_name(arena.store_name(name));
                if (m.fate != Fate::Folder)
                    node->set_leaf(m.fate == Fate::Link ? NodeType::Symlink : NodeType::File,
                                   m.length, m.allocated, m.modified, arena);
            }
            ++count;
            if (m.fate == Fate::Unreadable)
                s.note(node, EntryNote::read_error);
            else if (m.other_device)
                s.note(node, EntryNote::other_file_system);
            if (m.fate != Fate::Folder || m.other_device) {
                totals.size += m.length;
                totals.allocated += m.allocated;
                totals.items += 1;
                if (m.fate != Fate::Folder && m.links > 1 && m.allocated > 0)
                    note_shared_name(s, job, static_cast<std::uint32_t>(i), m, node);
                if (m.fate == Fate::Folder && node) {
                    auto* empty = arena.allocate_array<FolderData>(1);
                    new (empty) FolderData{};
                    empty->modified = kept_time(m.modified);
                    node->set_folder(empty);
                }
                continue;
            }
            FolderJob& sub = subfolders.emplace_back();
            sub.up = &job;
            sub.index = static_cast<std::uint32_t>(i);
            sub.own_allocated = m.allocated;
            sub.modified = kept_time(m.modified);
            sub.holder = job.holder;
            sub.parent = &folder;
            subfolder_name_at.push_back(subfolder_names.size());
            subfolder_names.append(name).push_back('\0');
            sub.depth = job.depth + 1;
            sub.device = m.device;
            sub.inode = m.inode;
            sub.parent_device = job.device;
            sub.keep_children = keep && sub.depth < s.keep_depth;
            sub.outside_root = job.outside_root || m.outside_root;
            sub.frames = frames;
            sub.ancestry = &self;
            sub.node = node;
        }
        progress.flush(s, job.path); // names in the batch live in this chunk's listing
    }
    // Neither the per-entry state nor the listing is needed while the sub-folders run.
    std::vector<Measured>().swap(measured);
    listing = platform::Listing();
    for (std::size_t k = 0; k < subfolders.size(); ++k)
        subfolders[k].name = subfolder_names.data() + subfolder_name_at[k];

    std::atomic<std::size_t> pending{subfolders.size()};
    for (FolderJob& sub : subfolders)
        sub.parent_pending = &pending;
    if (subfolders.empty()) {
        folder = platform::Folder();
    } else if (subfolders.size() == 1 || !use_pool) {
        for (FolderJob& sub : subfolders)
            run_child(s, sub);
    } else {
        tbb::task_group group;
        for (FolderJob& sub : subfolders)
            group.run([&s, &sub] { run_child(s, sub); });
        group.wait();
    }
    for (const FolderJob& sub : subfolders) {
        totals.size += sub.result.size;
        totals.allocated += sub.result.allocated;
        totals.items += sub.result.items;
    }
    if (keep)
        sort_children(children, count);
    finish_folder_node(job, children, count, totals);
    // Every other level says where the scan is; the root's message is the scan's last, sent by
    // scan() whatever the root turned out to be.
    if (s.sink && job.depth % 2 == 0 && job.depth != 0)
        s.report(s.files.load(std::memory_order_relaxed), s.bytes.load(std::memory_order_relaxed),
                 job.path);
    return totals;
}

// `.ignore` files in the folders above the root apply to the whole scan. Answers the chain
// with the nearest ancestor first.
const IgnoreFrame* read_rules_above_root(const std::string& root,
                                         std::vector<std::unique_ptr<IgnoreFrame>>& storage) {
    const IgnoreFrame* chain = nullptr;
    for (const platform::EnclosingFolder& above : platform::enclosing_folders(root)) {
        auto folder = platform::Folder::open(above.path);
        if (!folder)
            continue;
        auto text = folder->read_small_file(".ignore", ignore_file_limit);
        if (!text)
            continue;
        auto frame = std::make_unique<IgnoreFrame>();
        frame->rules = IgnoreRules::parse(*text);
        if (frame->rules.empty())
            continue;
        frame->above_root = true;
        frame->above_prefix = above.relative;
        frame->parent = chain;
        chain = frame.get();
        storage.push_back(std::move(frame));
    }
    return chain;
}

// Counts each hard-linked file once: every name but the first in walk order gives its
// allocation back, from its own node (which then shows 0, so a folder's allocation stays the
// sum of its own and its children's), its nearest kept folder and every folder above that one.
void count_shared_once(std::vector<SharedName>& names, FolderData& root) {
    if (names.size() < 2)
        return;
    std::sort(names.begin(), names.end(), [](const SharedName& a, const SharedName& b) {
        if (a.device != b.device)
            return a.device < b.device;
        if (a.inode != b.inode)
            return a.inode < b.inode;
        return a.position < b.position;
    });
    std::unordered_map<const FolderData*, std::uint64_t> excess;
    std::unordered_set<const std::uint8_t*> repeated; // node names of the names given back
    for (std::size_t i = 1; i < names.size(); ++i) {
        const SharedName& a = names[i - 1];
        const SharedName& b = names[i];
        if (a.device == b.device && a.inode == b.inode) {
            excess[b.holder] += b.allocated;
            if (b.node_name)
                repeated.insert(b.node_name);
        }
    }
    if (excess.empty())
        return;
    // Post-order over the kept folders without recursion (a tree may be very deep): a folder
    // gives back its own excess plus what its sub-folders gave back.
    struct Frame {
        FolderData* folder;
        std::uint32_t next_child;
        std::uint64_t given_back;
    };
    std::vector<Frame> stack{{&root, 0, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next_child < top.folder->child_count) {
            const ScanNode& child = top.folder->children[top.next_child++];
            if (FolderData* sub = child.folder())
                stack.push_back({sub, 0, 0});
            continue;
        }
        auto it = excess.find(top.folder);
        if (it != excess.end()) {
            for (ScanNode* c = top.folder->children;
                 c != top.folder->children + top.folder->child_count; ++c)
                if (!c->is_folder() && repeated.contains(c->name_handle()))
                    c->clear_allocated();
        }
        const std::uint64_t back = top.given_back + (it == excess.end() ? 0 : it->second);
        top.folder->allocated -= back;
        stack.pop_back();
        if (!stack.empty())
            stack.back().given_back += back;
    }
}

} // namespace

std::expected<ScanTree, ScanError> scan(const ScanOptions& options, const std::atomic<bool>& cancel,
                                        const ProgressSink& sink, const ScanHooks& hooks,
                                        std::string_view exclude_base) {
    // The platform refuses a text that names no file (one holding a NUL), so it is not found.
    auto root_md = platform::metadata(options.root);
    if (options.root.empty() || !root_md)
        return std::unexpected(ScanError{ScanError::Kind::PathNotFound, options.root});

    // A deep descent holds a descriptor per level that still has sub-folders to open.
    static std::once_flag raised;
    std::call_once(raised, [] {
        platform::raise_descriptor_limit();
#if defined(__GLIBC__)
        // A large listing is freed as soon as its folder is built. glibc would raise its
        // threshold for separate mappings to that size and keep every later buffer of that
        // size in the threads' heaps, where freed pages stay resident; a fixed threshold gives
        // them back, so the peak stays close to the tree itself.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    });

    Scan s{options, cancel, sink, hooks};
    s.excludes = IgnoreRules::from_patterns(options.exclude_patterns);
    s.exclude_base = exclude_base;
    if (options.follow_symlinks) {
        auto canonical = platform::canonical_path(options.root);
        if (canonical)
            s.canonical_root = std::move(*canonical);
    }
    if (options.max_depth)
        s.keep_depth = *options.max_depth;
    std::vector<std::unique_ptr<IgnoreFrame>> above;

    const std::string root_text = platform::to_utf8(options.root);
    Arena tree_arena;
    ScanNode root;
    root.set_name(tree_arena.store_name(platform::last_component(options.root)));
    s.root_device = root_md->identity_device;
    if (root_md->kind == EntryKind::Folder) {
        FolderJob job;
        job.own_allocated = root_md->allocated;
        job.path = root_text;
        job.device = root_md->identity_device;
        job.inode = root_md->identity_inode;
        job.keep_children = s.keep_depth > 0;
        job.frames = read_rules_above_root(options.root, above);
        job.node = &root;
        // The walk runs on a thread of its own so that its nesting starts from zero whatever
        // the caller's stack holds.
        std::mutex walk_mutex;
        std::condition_variable walk_done;
        bool walked = false;
        std::thread worker([&] {
            if constexpr (!use_pool)
                scan_directory(s, job);
            else
                walk_pool().execute([&] { scan_directory(s, job); });
            std::lock_guard lock(walk_mutex);
            walked = true;
            walk_done.notify_one();
        });
        if constexpr (use_pool)
            watch_reads(walk_mutex, walk_done, walked);
        worker.join();
    } else {
        auto* empty = tree_arena.allocate_array<FolderData>(1);
        new (empty) FolderData{};
        root.set_folder(empty);
    }
    if (s.saw_cancel.load())
        return std::unexpected(ScanError{ScanError::Kind::Cancelled, {}});
    // The final message, also for a root that is a file, cannot be opened or is a pseudo file
    // system: the status must not go on showing an older path (or none) once the scan is done.
    s.report(s.files.load(), s.bytes.load(), root_text);
    count_shared_once(s.shared_names, *root.folder());
    for (const SharedName& name : s.shared_names) {
        if (!name.node_name)
            continue;
        EntryNote& note = s.notes[name.node_name];
        note.device = name.device;
        note.inode = name.inode;
        note.links = name.links;
        note.allocated = name.allocated;
    }
    for (auto& a : s.arenas)
        tree_arena.adopt(std::move(*a));
    ScanTree tree(root, root_text, std::move(tree_arena));
    tree.set_notes(std::move(s.notes));
    return tree;
}

} // namespace dorvane::scanner

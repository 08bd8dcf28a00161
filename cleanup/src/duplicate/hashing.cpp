// Each length group is one unit of work. Its files are opened and hashed over their first
// `prefix_length` bytes; only files whose prefix digest another file of the group shares are
// read on, continuing the same hasher, so no byte is read twice (BLAKE3 finalisation does not
// consume the hasher state). A group larger than max_open_per_group cannot keep every file open
// and instead reopens the survivors and hashes them from the start.
//
// Groups are taken largest first from a shared counter by one loop per thread; the continued
// reads of large files fan out as nested tasks, so the last big group does not leave a thread
// idle. Every slot is written by exactly one task; the caller reads them after the join.
#include "hashing.hpp"

#include "dorvane/platform/file_reader.hpp"

#include <blake3.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <numeric>
#include <span>

namespace dorvane::cleanup::duplicate {
namespace {

namespace fs = dorvane::platform;

// Files at least this long are finished as separate tasks.
constexpr std::uint64_t fan_out_length = 1u << 20;

struct Buffer {
    std::unique_ptr<std::byte[]> bytes = std::make_unique<std::byte[]>(hash_buffer_size);
    [[nodiscard]] std::span<std::byte> span() const { return {bytes.get(), hash_buffer_size}; }
};

// One file of a group while its group is being compared.
struct OpenFile {
    std::size_t slot = 0;
    fs::FileReader reader;
    blake3_hasher hasher;
    Digest prefix{};
    bool alive = false;
    bool ended = false; // the end of the file has been read
};

class GroupHasher {
  public:
    GroupHasher(const LengthGroups& work, const HashSettings& settings, SlotDigests& out)
        : work_(work), settings_(settings), out_(out) {}

    void run(const LengthGroup& group) {
        if (cancelled())
            return;
        const std::size_t count = group.end - group.begin;
        if (count <= settings_.max_open_per_group)
            run_kept_open(group);
        else
            run_reopening(group);
    }

  private:
    [[nodiscard]] bool cancelled() const {
        return settings_.control && settings_.control->cancelled();
    }
    void count(std::uint64_t files, std::uint64_t bytes) const {
        if (settings_.control)
            settings_.control->count(files, bytes);
    }

    // Reads up to prefix_length bytes into `file.hasher` and notes the prefix digest.
    void read_prefix(OpenFile& file) {
        file.alive = false;
        file.ended = false;
        if (cancelled())
            return;
        auto reader = work_.open(file.slot);
        if (!reader)
            return;
        file.reader = std::move(*reader);
        blake3_hasher_init(&file.hasher);
        auto n = file.reader.read(buffer_.span().first(prefix_length));
        count(1, n ? *n : 0);
        if (!n || cancelled())
            return;
        blake3_hasher_update(&file.hasher, buffer_.bytes.get(), *n);
        blake3_hasher_finalize(&file.hasher, file.prefix.data(), file.prefix.size());
        file.alive = true;
        file.ended = *n < prefix_length;
    }

    // Reads the rest of the file into its hasher and stores the full digest. A short read marks
    // the end (see FileReader::read).
    void finish(OpenFile& file, std::span<std::byte> buffer) {
        while (!file.ended) {
            auto n = file.reader.read(buffer);
            if (!n || cancelled()) {
                file.reader = fs::FileReader();
                return;
            }
            count(0, *n);
            blake3_hasher_update(&file.hasher, buffer.data(), *n);
            file.ended = *n < buffer.size();
        }
        blake3_hasher_finalize(&file.hasher, out_.digest[file.slot].data(), 32);
        out_.valid[file.slot] = 1;
        file.reader = fs::FileReader();
    }

    // Marks files whose prefix no other live file shares as not alive and closes them. Dropping
    // in place is sound: a dropped file was nobody's partner.
    static void drop_unique_prefixes(std::span<OpenFile> files) {
        for (OpenFile& f : files) {
            if (!f.alive)
                continue;
            bool shared = std::any_of(files.begin(), files.end(), [&](const OpenFile& o) {
                return &o != &f && o.alive && o.prefix == f.prefix;
            });
            if (!shared) {
                f.alive = false;
                f.reader = fs::FileReader();
            }
        }
    }

    void run_kept_open(const LengthGroup& group) {
        files_.clear();
        files_.resize(group.end - group.begin);
        for (std::size_t i = 0; i < files_.size(); ++i) {
            files_[i].slot = group.begin + i;
            read_prefix(files_[i]);
        }
        drop_unique_prefixes(files_);
        finish_alive(group.size, files_);
    }

    void finish_alive(std::uint64_t length, std::span<OpenFile> files) {
        if (length < fan_out_length || settings_.threads <= 1) {
            for (OpenFile& f : files)
                if (f.alive)
                    finish(f, buffer_.span());
            return;
        }
        // Isolation keeps this thread from picking up another group while it waits here.
        tbb::this_task_arena::isolate([&] {
            tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
                if (!files[i].alive)
                    return;
                Buffer own;
                finish(files[i], own.span());
            });
        });
    }

    void run_reopening(const LengthGroup& group) {
        // Pass 1: prefix digests, one file open at a time.
        files_.clear();
        files_.resize(group.end - group.begin);
        for (std::size_t i = 0; i < files_.size(); ++i) {
            files_[i].slot = group.begin + i;
            read_prefix(files_[i]);
            files_[i].reader = fs::FileReader();
        }
        drop_unique_prefixes(files_);
        // Pass 2: the survivors hashed whole, again one file open at a time.
        for (OpenFile& f : files_) {
            if (!f.alive || cancelled())
                continue;
            auto reader = work_.open(f.slot);
            if (!reader)
                continue;
            auto digest = hash_reader(*reader, buffer_.span());
            count(0, group.size);
            if (!digest)
                continue;
            out_.digest[f.slot] = *digest;
            out_.valid[f.slot] = 1;
        }
    }

    const LengthGroups& work_;
    const HashSettings& settings_;
    SlotDigests& out_;
    Buffer buffer_;
    std::vector<OpenFile> files_;
};

// Group indices by the bytes they may have to read, largest first (ties: walk order).
std::vector<std::size_t> largest_first(const LengthGroups& work) {
    std::vector<std::size_t> order(work.groups.size());
    std::iota(order.begin(), order.end(), 0);
    auto cost = [&](std::size_t g) {
        const LengthGroup& grp = work.groups[g];
        return grp.size * (grp.end - grp.begin);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return cost(a) > cost(b); });
    return order;
}

} // namespace

std::expected<fs::FileReader, fs::FsError> LengthGroups::open(std::size_t slot) const {
    const WalkedFile& f = file(slot);
    if (f.folder != no_folder)
        return fs::FileReader::open_at(walk->folders[f.folder],
                                       walk->paths.c_str() + f.path_offset + f.name_offset);
    return fs::FileReader::open(walk->path(f));
}

SlotDigests digest_groups(const LengthGroups& work, const HashSettings& settings) {
    SlotDigests out;
    out.digest.resize(work.files.size());
    out.valid.assign(work.files.size(), 0);
    if (work.groups.empty())
        return out;
    // The back-end dispatcher detects CPU features on first use through an unguarded global;
    // settle it here, on one thread, before any worker hashes.
    (void)hash_bytes({});

    const std::vector<std::size_t> order = largest_first(work);
    const unsigned threads = std::max(1u, settings.threads);
    if (threads == 1) {
        GroupHasher hasher(work, settings, out);
        for (std::size_t g : order)
            hasher.run(work.groups[g]);
        return out;
    }
    std::atomic<std::size_t> next{0};
    tbb::task_arena arena(static_cast<int>(threads));
    arena.execute([&] {
        tbb::parallel_for(0u, threads, [&](unsigned) {
            GroupHasher hasher(work, settings, out);
            for (std::size_t i = next.fetch_add(1); i < order.size(); i = next.fetch_add(1))
                hasher.run(work.groups[order[i]]);
        });
    });
    return out;
}

} // namespace dorvane::cleanup::duplicate

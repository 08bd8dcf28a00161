/*
 * Keeps one current scan result behind a mutex and fills it from detached background threads.
 * Whole scans and folder rescans both go through launch_job, whose thread executes run_job and
 * then end_job; adopt_tree installs a finished tree without a thread. Each job gets its own cancel
 * flag, and the flag stored in state_ marks the one job that may still write progress or an
 * outcome. Waiters sleep on job_news_, which is notified when an outcome, an import or the end of
 * a job is recorded.
 */
#include "dorvane/app/state.hpp"

#include "entries.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace dorvane::app {

// The object must be owned by a shared_ptr, because launch_job calls shared_from_this, which
// throws without such an owner.
std::shared_ptr<AppState> AppState::create() {
    return std::shared_ptr<AppState>(new AppState());
}

// A job copies the hooks when it begins, so a change reaches only jobs that have not taken their
// copy yet.
void AppState::set_scan_hooks(scanner::ScanHooks hooks) {
    std::lock_guard lock(mutex_);
    hooks_ = std::move(hooks);
}

std::expected<void, std::string> AppState::start_scan(scanner::ScanOptions options) {
    std::optional<scanner::ScanTree> old_tree;
    std::unique_lock lock(mutex_);
    if (state_.is_scanning)
        return std::unexpected(std::string("Scan already in progress"));
    old_tree = std::move(state_.tree); // freed below, outside the lock
    // Moving out of an optional leaves it engaged with a moved-from tree; without the reset,
    // has_value() would still report a result.
    state_.tree.reset();
    state_.imported = false;
    launch_job(std::move(options), std::nullopt, lock);
    return {};
}

std::expected<void, std::string> AppState::rescan_folder(const std::string& path) {
    std::unique_lock lock(mutex_);
    if (state_.is_scanning)
        return std::unexpected(std::string("Scan already in progress"));
    if (!state_.tree)
        return std::unexpected(std::string("No scan result holds ") + path);
    if (state_.imported)
        return std::unexpected("An imported scan cannot be scanned again in part: " + path);
    // This reference is valid only while the lock is held, so all lookups in the tree come before
    // launch_job, which unlocks.
    const scanner::ScanTree& tree = *state_.tree;
    auto entry = entries::locate(tree, path);
    if (!entry)
        return std::unexpected("Not in the current scan: " + path);
    if (!entry->is_folder)
        return std::unexpected("Only a folder can be scanned again: " + entry->path);
    scanner::ScanOptions options = state_.tree_options;
    const std::uint64_t depth = entries::depth_below_root(tree, entry->path);
    // The limit counts from the scan root, so the levels above the folder are subtracted: limit 5
    // with the folder 2 levels down leaves 3. The min stops the unsigned value from wrapping:
    // limit 2 at depth 3 gives 0.
    if (options.max_depth)
        *options.max_depth -= std::min(depth, *options.max_depth);
    options.root = entry->path;
    // Braced initializers run left to right, so entry->path may already be moved from here; the
    // second one reads the copy in options.root.
    Splice into{std::move(entry->path), entries::relative_to_root(tree, options.root)};
    launch_job(std::move(options), std::move(into), lock);
    return {};
}

// Expects the lock held and no scan marked as running; returns with the lock released. Storing the
// new flag is what strips a cancelled job that is still winding down of its right to write to
// state_.
void AppState::launch_job(scanner::ScanOptions options, std::optional<Splice> into,
                          std::unique_lock<std::mutex>& lock) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    state_.is_scanning = true;
    state_.current_path.clear();
    state_.files_scanned = 0;
    state_.bytes_scanned = 0;
    state_.error.reset();
    state_.cancel_flag = flag;
    // Counted before the lock is released, so wait_for_jobs cannot see zero between the launch and
    // the thread's first step.
    ++running_jobs_;
    lock.unlock();
    try {
        // The captured self keeps this object alive until the detached thread is done. end_job is
        // called out here because run_job can return early, and the count must drop then too.
        std::thread([self = shared_from_this(), options = std::move(options), flag,
                     into = std::move(into)]() mutable {
            self->run_job(std::move(options), std::move(flag), std::move(into));
            self->end_job();
        }).detach();
    } catch (const std::system_error& e) {
        // A thread that cannot be started leaves the state claiming a scan runs: an internal
        // fault that no caller could recover from.
        std::fprintf(stderr, "fatal: cannot start the scan thread: %s\n", e.what());
        std::abort();
    }
}

std::expected<void, std::string> AppState::adopt_tree(scanner::ScanTree tree) {
    std::optional<scanner::ScanTree> old_tree;
    {
        std::lock_guard lock(mutex_);
        if (state_.is_scanning)
            return std::unexpected(std::string("Scan already in progress"));
        // Path and totals are read before the tree is moved into state_ below.
        state_.current_path = tree.root_path();
        state_.files_scanned = tree.root().item_count();
        state_.bytes_scanned = tree.root().size();
        state_.error.reset();
        old_tree = std::move(state_.tree); // freed below, outside the lock
        state_.tree = std::move(tree);
        state_.imported = true;
        // A cancelled job still running is no longer the newest: its outcome never replaces
        // the import.
        if (state_.cancel_flag)
            state_.cancel_flag->store(true, std::memory_order_relaxed);
        // With no flag stored, is_newest is false for every job's flag, and wait_for_outcome
        // returns at once.
        state_.cancel_flag.reset();
        job_news_.notify_all();
    }
    return {};
}

bool AppState::holds_import() const {
    std::lock_guard lock(mutex_);
    return state_.tree && state_.imported;
}

// The caller must hold mutex_. Pointers are compared, not the flag values, so a cancelled job
// stays the newest until another scan or an import takes its place.
bool AppState::is_newest(const std::shared_ptr<std::atomic<bool>>& flag) const {
    return state_.cancel_flag == flag;
}

void AppState::run_job(scanner::ScanOptions options, std::shared_ptr<std::atomic<bool>> flag,
                       std::optional<Splice> into) {
    // Progress of a job that is no longer the newest (cancelled, and another scan started
    // since) must never reach the status of the scan that replaced it.
    scanner::ProgressSink sink = [this, flag](const scanner::ScanProgress& p) {
        std::lock_guard lock(mutex_);
        if (!is_newest(flag))
            return;
        state_.current_path = p.current_path;
        state_.files_scanned = p.files_scanned;
        state_.bytes_scanned = p.bytes_scanned;
    };
    scanner::ScanHooks hooks;
    {
        // The lock covers only the copy. Holding it during the scan would block readers and
        // deadlock a sink call made on this thread, since the sink locks the same mutex.
        std::lock_guard lock(mutex_);
        hooks = hooks_;
    }
    auto outcome =
        scanner::scan(options, *flag, sink, hooks, into ? into->exclude_base : std::string_view{});
    std::optional<scanner::ScanTree> replaced;
    {
        std::lock_guard lock(mutex_);
        if (!is_newest(flag))
            return;
        state_.is_scanning = false;
        if (outcome && into) {
            // No whole scan can have started meanwhile (this job is still the newest), so the
            // tree the folder was found in is still held.
            if (!state_.tree || !state_.tree->replace_folder(into->path, std::move(*outcome)))
                state_.error = "The folder is no longer in the current scan: " + into->path;
        } else if (outcome) {
            replaced = std::move(state_.tree);
            state_.tree = std::move(*outcome);
            // Only a whole scan records its options. Saving those of a folder rescan would make
            // its narrower root and reduced depth the base of the next rescan.
            state_.tree_options = std::move(options);
        } else {
            // A failed folder rescan also ends here and leaves the existing tree in place beside
            // the error.
            state_.error = outcome.error().text();
        }
        job_news_.notify_all();
    }
}

void AppState::end_job() {
    std::lock_guard lock(mutex_);
    --running_jobs_;
    job_news_.notify_all();
}

// Returns false if the limit passes first. A missing flag counts as settled: either no scan was
// launched or an import replaced it.
bool AppState::wait_for_outcome(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return job_news_.wait_for(lock, limit, [this] {
        return !state_.cancel_flag || state_.tree.has_value() || state_.error.has_value();
    });
}

// Cancelled and replaced jobs count too, so true means that every launched job has reached
// end_job.
bool AppState::wait_for_jobs(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return job_news_.wait_for(lock, limit, [this] { return running_jobs_ == 0; });
}

void AppState::cancel_scan() {
    std::lock_guard lock(mutex_);
    // Cleared at once, without waiting for the thread, so a new scan or an import can begin while
    // the old job is still stopping.
    state_.is_scanning = false;
    if (state_.cancel_flag)
        state_.cancel_flag->store(true, std::memory_order_relaxed);
}

ScanStatus AppState::scan_status() const {
    std::lock_guard lock(mutex_);
    return ScanStatus{state_.is_scanning,   state_.current_path, state_.files_scanned,
                      state_.bytes_scanned, state_.error,        state_.tree.has_value()};
}

std::optional<scanner::NodeInfo> AppState::root_info() const {
    std::lock_guard lock(mutex_);
    if (!state_.tree)
        return std::nullopt;
    return scanner::root_info(*state_.tree);
}

std::vector<scanner::NodeInfo> AppState::node_children(std::string_view path) const {
    std::lock_guard lock(mutex_);
    if (!state_.tree)
        return {};
    return scanner::node_children(*state_.tree, path);
}

// One lock spans the whole batch, so readers never see only part of the paths removed.
void AppState::drop_entries(std::span<const std::string> paths) {
    std::lock_guard lock(mutex_);
    if (!state_.tree)
        return;
    for (const std::string& path : paths)
        state_.tree->remove_entry(path);
}

// The callback gets null when no tree is held. It runs under the lock, so it must not call back
// into methods that take mutex_, nor keep the pointer after returning.
void AppState::read_tree(const std::function<void(const scanner::ScanTree*)>& read) const {
    std::lock_guard lock(mutex_);
    read(state_.tree ? &*state_.tree : nullptr);
}

// Also passes null for a tree that came from a scan. Checking and reading under one lock closes
// the gap that a separate holds_import call would leave.
void AppState::read_imported_tree(const std::function<void(const scanner::ScanTree*)>& read) const {
    std::lock_guard lock(mutex_);
    read(state_.tree && state_.imported ? &*state_.tree : nullptr);
}

} // namespace dorvane::app

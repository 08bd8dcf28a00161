#include "dorvane/app/state.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace dorvane::app {

std::shared_ptr<AppState> AppState::create() {
    return std::shared_ptr<AppState>(new AppState());
}

void AppState::set_scan_hooks(scanner::ScanHooks hooks) {
    std::lock_guard lock(mutex_);
    hooks_ = std::move(hooks);
}

std::expected<void, std::string> AppState::start_scan(scanner::ScanOptions options) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::optional<scanner::ScanTree> old_tree;
    {
        std::lock_guard lock(mutex_);
        if (state_.is_scanning)
            return std::unexpected(std::string("Scan already in progress"));
        state_.is_scanning = true;
        state_.current_path.clear();
        state_.files_scanned = 0;
        state_.bytes_scanned = 0;
        state_.error.reset();
        old_tree = std::move(state_.tree); // freed below, outside the lock
        state_.tree.reset();
        state_.imported = false;
        state_.cancel_flag = flag;
        ++running_jobs_;
    }
    old_tree.reset();
    try {
        std::thread([self = shared_from_this(), options = std::move(options), flag]() mutable {
            self->run_job(std::move(options), std::move(flag));
            self->end_job();
        }).detach();
    } catch (const std::system_error& e) {
        // A thread that cannot be started leaves the state claiming a scan runs: an internal
        // fault that no caller could recover from.
        std::fprintf(stderr, "fatal: cannot start the scan thread: %s\n", e.what());
        std::abort();
    }
    return {};
}

std::expected<void, std::string> AppState::adopt_tree(scanner::ScanTree tree) {
    std::optional<scanner::ScanTree> old_tree;
    {
        std::lock_guard lock(mutex_);
        if (state_.is_scanning)
            return std::unexpected(std::string("Scan already in progress"));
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
        state_.cancel_flag.reset();
        job_news_.notify_all();
    }
    return {};
}

bool AppState::holds_import() const {
    std::lock_guard lock(mutex_);
    return state_.tree && state_.imported;
}

bool AppState::is_newest(const std::shared_ptr<std::atomic<bool>>& flag) const {
    return state_.cancel_flag == flag;
}

void AppState::run_job(scanner::ScanOptions options, std::shared_ptr<std::atomic<bool>> flag) {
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
        std::lock_guard lock(mutex_);
        hooks = hooks_;
    }
    auto outcome = scanner::scan(options, *flag, sink, hooks);
    std::optional<scanner::ScanTree> replaced;
    {
        std::lock_guard lock(mutex_);
        if (!is_newest(flag))
            return;
        state_.is_scanning = false;
        if (outcome) {
            replaced = std::move(state_.tree);
            state_.tree = std::move(*outcome);
        } else {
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

bool AppState::wait_for_outcome(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return job_news_.wait_for(lock, limit, [this] {
        return !state_.cancel_flag || state_.tree.has_value() || state_.error.has_value();
    });
}

bool AppState::wait_for_jobs(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return job_news_.wait_for(lock, limit, [this] { return running_jobs_ == 0; });
}

void AppState::cancel_scan() {
    std::lock_guard lock(mutex_);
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

void AppState::drop_entries(std::span<const std::string> paths) {
    std::lock_guard lock(mutex_);
    if (!state_.tree)
        return;
    for (const std::string& path : paths)
        state_.tree->remove_entry(path);
}

void AppState::read_tree(const std::function<void(const scanner::ScanTree*)>& read) const {
    std::lock_guard lock(mutex_);
    read(state_.tree ? &*state_.tree : nullptr);
}

void AppState::read_imported_tree(const std::function<void(const scanner::ScanTree*)>& read) const {
    std::lock_guard lock(mutex_);
    read(state_.tree && state_.imported ? &*state_.tree : nullptr);
}

} // namespace dorvane::app

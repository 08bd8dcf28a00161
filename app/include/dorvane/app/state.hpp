// The host's shared state: the status and outcome of the current or last scan, and the scan
// job that fills them.
//
// Thread-safety: every member function may be called from any thread at any time. One mutex
// guards the whole ScanState and the count of running jobs; it is held only for field copies,
// the swap of a finished tree, and the copying out of tree queries. No other lock is ever taken
// while it is held.
//
// Jobs run on detached threads, each holding the state alive until it ends. wait_for_outcome
// and wait_for_jobs let a caller (a short-lived driver that must not end under a running job, a
// test) wait for a job's outcome or for every job's end, instead of polling.
#pragma once

#include "dorvane/scanner/engine.hpp"
#include "dorvane/scanner/tree.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dorvane::app {

// The snapshot answered by the status query; all six values come from one moment.
struct ScanStatus {
    bool is_scanning = false;
    std::string current_path;
    std::uint64_t files_scanned = 0;
    std::uint64_t bytes_scanned = 0;
    std::optional<std::string> error;
    bool has_result = false;

    bool operator==(const ScanStatus&) const = default;
};

// The record the lock guards.
struct ScanState {
    bool is_scanning = false;
    std::string current_path;
    std::uint64_t files_scanned = 0;
    std::uint64_t bytes_scanned = 0;
    std::optional<std::string> error;
    std::optional<scanner::ScanTree> tree;
    scanner::ScanOptions tree_options;              // what the held tree was scanned with
    std::shared_ptr<std::atomic<bool>> cancel_flag; // the newest job's flag
    bool imported = false;                          // `tree` came from adopt_tree
};

class AppState : public std::enable_shared_from_this<AppState> {
  public:
    [[nodiscard]] static std::shared_ptr<AppState> create();

    // Starts a scan job on a detached thread and answers at once. Refused with
    // "Scan already in progress" while a scan runs; then nothing changes.
    [[nodiscard]] std::expected<void, std::string> start_scan(scanner::ScanOptions options);
    // Makes `tree` (read from an export) the current result, as a finished scan's would be.
    // Refused with "Scan already in progress" while a scan runs. The result counts as imported
    // until the next scan starts.
    [[nodiscard]] std::expected<void, std::string> adopt_tree(scanner::ScanTree tree);
    // True while the current result came from an export, not from a scan of this machine.
    [[nodiscard]] bool holds_import() const;
    // Scans the folder `path` of the held tree again, with the options the tree was scanned
    // with (the depth limit counted from the tree's root, the exclude patterns speaking of the
    // same paths), and puts the result in place of the folder's contents; the tree stays held
    // and answers queries meanwhile. It runs as a scan job: the status shows its progress, a
    // start_scan is refused until it ends, cancel_scan stops it (the tree then stays as it
    // was, and the status says the scan was cancelled). Refused, changing nothing, while a scan
    // runs, without a held tree, for a file and for a path the tree does not hold.
    [[nodiscard]] std::expected<void, std::string> rescan_folder(const std::string& path);
    // Marks the scan as no longer running and raises the newest job's cancel flag.
    void cancel_scan();
    // The two waits below never cancel anything (call cancel_scan first to make them short),
    // wait at most `limit`, and answer whether what they wait for happened in time.
    //
    // Waits until the newest scan job has stored its outcome (a tree or an error text, as
    // scan_status then shows); at once when no scan was ever started. Older jobs, cancelled and
    // replaced, may still be running.
    [[nodiscard]] bool wait_for_outcome(std::chrono::milliseconds limit) const;
    // Waits until every scan job started so far has ended: stored its outcome or found that a
    // newer job replaced it, and freed what it built. A job started during the wait is waited
    // for too.
    [[nodiscard]] bool wait_for_jobs(std::chrono::milliseconds limit) const;
    [[nodiscard]] ScanStatus scan_status() const;

    // Tree queries; they copy their answer while the lock is held.
    [[nodiscard]] std::optional<scanner::NodeInfo> root_info() const;
    [[nodiscard]] std::vector<scanner::NodeInfo> node_children(std::string_view path) const;
    // Calls `read` with the stored tree, or null while none is held, with the lock held
    // throughout: for answers written straight from the tree instead of copied records. `read`
    // must not keep the pointer, and must not call back into this state.
    void read_tree(const std::function<void(const scanner::ScanTree*)>& read) const;

    // Drops the entries at `paths` from the stored tree, if one is held (see
    // ScanTree::remove_entry): what a clean-up moved away stops showing in every view. Paths the
    // tree does not hold change nothing.
    void drop_entries(std::span<const std::string> paths);

    // As read_tree, with the tree only while it is an import (else null).
    void read_imported_tree(const std::function<void(const scanner::ScanTree*)>& read) const;

    // Test hooks, forwarded to every job's engine. Set before starting a scan.
    void set_scan_hooks(scanner::ScanHooks hooks);

  private:
    AppState() = default;
    // A folder of the held tree that a job's outcome replaces.
    struct Splice {
        std::string path;         // as the tree spells it
        std::string exclude_base; // its path relative to the tree's root
    };
    // `into`: none for a whole scan.
    void run_job(scanner::ScanOptions options, std::shared_ptr<std::atomic<bool>> flag,
                 std::optional<Splice> into);
    // Claims the state for a new job (the caller holds the lock and has checked that no scan
    // runs) and starts it.
    void launch_job(scanner::ScanOptions options, std::optional<Splice> into,
                    std::unique_lock<std::mutex>& lock);
    void end_job();
    [[nodiscard]] bool is_newest(const std::shared_ptr<std::atomic<bool>>& flag) const;

    mutable std::mutex mutex_;
    // Notified when the newest job stores its outcome and whenever a job ends.
    mutable std::condition_variable job_news_;
    ScanState state_;
    std::size_t running_jobs_ = 0;
    scanner::ScanHooks hooks_;
};

} // namespace dorvane::app

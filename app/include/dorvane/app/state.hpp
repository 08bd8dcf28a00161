// The host's shared state: the status and outcome of the current or last scan, and the scan
// job that fills them.
//
// Thread-safety: every member function may be called from any thread at any time. One mutex
// guards the whole ScanState; it is held only for field copies, the swap of a finished tree,
// and the copying out of tree queries. No other lock is ever taken while it is held.
#pragma once

#include "dorvane/scanner/engine.hpp"
#include "dorvane/scanner/tree.hpp"

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
    std::shared_ptr<std::atomic<bool>> cancel_flag; // the newest job's flag
};

class AppState : public std::enable_shared_from_this<AppState> {
  public:
    [[nodiscard]] static std::shared_ptr<AppState> create();

    // Starts a scan job on a detached thread and answers at once. Refused with
    // "Scan already in progress" while a scan runs; then nothing changes.
    [[nodiscard]] std::expected<void, std::string> start_scan(scanner::ScanOptions options);
    // Marks the scan as no longer running and raises the newest job's cancel flag.
    void cancel_scan();
    [[nodiscard]] ScanStatus scan_status() const;

    // Tree queries; they copy their answer while the lock is held.
    [[nodiscard]] std::optional<scanner::NodeInfo> root_info() const;
    [[nodiscard]] std::vector<scanner::NodeInfo> node_children(std::string_view path) const;
    // Calls `read` with the stored tree, or null while none is held, with the lock held
    // throughout: for answers written straight from the tree instead of copied records. `read`
    // must not keep the pointer, and must not call back into this state.
    void read_tree(const std::function<void(const scanner::ScanTree*)>& read) const;

    // Test hooks, forwarded to every job's engine. Set before starting a scan.
    void set_scan_hooks(scanner::ScanHooks hooks);

  private:
    AppState() = default;
    void run_job(scanner::ScanOptions options, std::shared_ptr<std::atomic<bool>> flag);
    [[nodiscard]] bool is_newest(const std::shared_ptr<std::atomic<bool>>& flag) const;

    mutable std::mutex mutex_;
    ScanState state_;
    scanner::ScanHooks hooks_;
};

} // namespace dorvane::app

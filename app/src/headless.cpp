#include "dorvane/app/headless.hpp"

#include <atomic>

namespace dorvane::app {

std::expected<ScanReport, std::string> scan_once(const ScanOptions& options) {
    const std::atomic<bool> never_cancelled{false};
    auto tree = scanner::scan(options, never_cancelled, {});
    if (!tree)
        return std::unexpected(tree.error().text());
    ScanReport report{scanner::root_info(*tree), {}};
    report.children = scanner::node_children(*tree, report.root.path);
    return report;
}

std::vector<CleanupCandidate> detect_once(const std::string& path) {
    return cleanup::detect_candidates(path);
}

} // namespace dorvane::app

/*
 * Runs single scans, imports and candidate searches to the end in one call, with failures answered
 * as text.
 */
#include "dorvane/app/headless.hpp"

#include "dorvane/app/scan_file.hpp"

#include <atomic>
#include <sys/stat.h>

namespace dorvane::app {

std::expected<scanner::ScanTree, std::string> scan_tree_once(const ScanOptions& options) {
    // The scan wants a flag to watch; this one stays false, so nothing stops it early.
    const std::atomic<bool> never_cancelled{false};
    auto tree = scanner::scan(options, never_cancelled, {});
    if (!tree)
        return std::unexpected(tree.error().text());
    return std::move(*tree);
}

ScanReport report_of(const scanner::ScanTree& tree) {
    ScanReport report{scanner::root_info(tree), {}};
    // Filled in second because it needs the root's path from the line above.
    report.children = scanner::node_children(tree, report.root.path);
    return report;
}

std::expected<ScanReport, std::string> scan_once(const ScanOptions& options) {
    auto tree = scan_tree_once(options);
    if (!tree)
        return std::unexpected(tree.error());
    return report_of(*tree);
}

std::expected<scanner::ScanTree, std::string> open_tree(const std::string& source,
                                                        ScanOptions options) {
    struct stat st {};
    // stat follows links, so a link to a folder is scanned. Anything else, a missing path
    // included, goes to import_scan, which words the failure; options are then unused.
    if (::stat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        options.root = source;
        return scan_tree_once(options);
    }
    return import_scan(source);
}

std::vector<CleanupCandidate> detect_once(const std::string& path) {
    return cleanup::detect_candidates(path);
}

} // namespace dorvane::app

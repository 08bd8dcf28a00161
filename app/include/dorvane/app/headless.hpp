// The headless runs behind the command line: one scan, or one clean-up detection, run to its end
// on the calling thread, without the shared state or the command table.
//
// The records these runs answer are named here in this layer, so a front end that prints them
// needs no header from the layers below.
//
// Threads: each function runs on the calling thread (the scan fans out over the engine's pool
// while the caller waits) and keeps no state between calls; concurrent calls are safe.
#pragma once

#include "dorvane/cleanup/candidates.hpp"
#include "dorvane/scanner/engine.hpp"
#include "dorvane/scanner/tree.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::app {

using ScanOptions = scanner::ScanOptions;
using NodeInfo = scanner::NodeInfo;
using NodeType = scanner::NodeType;
using CleanupCandidate = cleanup::CleanupCandidate;
using CleanupCategory = cleanup::CleanupCategory;
using cleanup::category_name;

// What one headless scan answers: the root's record and the records of its direct children,
// in the tree's stored order (largest first).
struct ScanReport {
    NodeInfo root;
    std::vector<NodeInfo> children;

    bool operator==(const ScanReport&) const = default;
};

// Scans `options.root` once, to its end. Answers the report, or the scan's error text
// ("Path not found: ROOT").
[[nodiscard]] std::expected<ScanReport, std::string> scan_once(const ScanOptions& options);

// The same scan, answering the whole tree (for an export or a comparison).
[[nodiscard]] std::expected<scanner::ScanTree, std::string>
scan_tree_once(const ScanOptions& options);

// The report of a tree already held (a scan's or an import's).
[[nodiscard]] ScanReport report_of(const scanner::ScanTree& tree);

// The tree `source` names: a folder (or a link to one) is scanned with `options` (its root
// replaced by `source`), anything else is imported as an export file.
[[nodiscard]] std::expected<scanner::ScanTree, std::string> open_tree(const std::string& source,
                                                                      ScanOptions options);

// The clean-up candidates under `path`, found by the same detection as the
// detect_cleanup_candidates command. Never fails: a missing path answers an empty list.
[[nodiscard]] std::vector<CleanupCandidate> detect_once(const std::string& path);

} // namespace dorvane::app

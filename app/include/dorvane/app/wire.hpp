// The JSON wire forms: every JSON text that the program answers is written here.
//
// Compact output, keys in their fixed order, absent values null, every unsigned 64-bit value
// exact. Strings are escaped per RFC 8259, and a text that is not well-formed UTF-8 is written
// with U+FFFD in place of each ill-formed sequence, so the output is always valid JSON whatever
// bytes a name holds. Hand-written rather than built through a generic JSON value because
// children lists of a hundred thousand records are answered often.
//
// Each writer appends to `out`. Pure functions, safe from any thread.
#pragma once

#include "dorvane/app/compare.hpp"
#include "dorvane/app/headless.hpp"
#include "dorvane/app/state.hpp"
#include "dorvane/cleanup/candidates.hpp"
#include "dorvane/cleanup/removal.hpp"
#include "dorvane/scanner/tree.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dorvane::app::wire {

// The primitives every form below is made of.
// "text", escaped; ill-formed UTF-8 repaired with U+FFFD.
void write_string(std::string& out, std::string_view text);
void write_u64(std::string& out, std::uint64_t value);
void write_bool(std::string& out, bool value);
// `{"key":` for the first key of an object, `,"key":` for the others. `key` is written as
// given: it must be a plain ASCII name that needs no escape.
void write_key(std::string& out, std::string_view key, bool first = false);

// "text", or null for an empty text.
void write_optional_text(std::string& out, std::string_view text);

// Scan records.
// {"name":…,"path":…,"size":…,"allocated":…,"node_type":…,"item_count":…,"last_modified":…,
//  "child_count":…} and, when `identity` is given, ,"identity":… at the end (null when empty):
// the opaque identity (platform::item_identity) of the item read when the record was answered,
// which the page sends back with the path so that a clean-up moves only that item.
void write_node_info(std::string& out, const scanner::NodeInfo& info,
                     const std::string* identity = nullptr);
// [record,…]
void write_node_infos(std::string& out, std::span<const scanner::NodeInfo> infos);
// The records of the direct children of `folder`, whose path text is `folder_path`, written
// straight from the tree: the same text as write_node_infos(node_children(...)) without copying
// the children into records first, each record with its "identity" from `identities` (index
// for index; null where empty or missing).
void write_children(std::string& out, const scanner::ScanNode& folder, std::string_view folder_path,
                    std::span<const std::string> identities = {});
// {"is_scanning":…,"current_path":…,"files_scanned":…,"bytes_scanned":…,"error":…,
//  "has_result":…}
void write_scan_status(std::string& out, const ScanStatus& status);
// {"root":record,"children":[record,…]} -- the headless scan's answer.
void write_scan_report(std::string& out, const ScanReport& report);

// What a detection is doing, as get_detect_progress answers it.
struct DetectProgress {
    bool is_detecting = false;
    std::string path; // the folder being searched
    cleanup::DetectStage stage = cleanup::DetectStage::Starting;
    std::uint64_t folders = 0;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t files_total = 0; // 0: the stage cannot tell ahead
    bool cancelled = false;        // a cancel was asked; the detection is stopping
};
// {"is_detecting":…,"path":…,"stage":…,"folders_examined":…,"files_examined":…,
//  "bytes_examined":…,"files_to_examine":…,"cancelled":…} -- path, stage and files_to_examine
// null when there is nothing to tell.
void write_detect_progress(std::string& out, const DetectProgress& progress);

// A comparison of two scans:
// {"bytes_before":…,"bytes_after":…,"items_before":…,"items_after":…,"entries":[{"path":…,
//  "change":"added"|"removed"|"grown"|"shrunk","folder":…,"bytes_before":…,"bytes_after":…,
//  "items_before":…,"items_after":…},…]}
void write_comparison(std::string& out, const Comparison& comparison);

// What an earlier scan held at the place of a folder of the current one (see counterpart):
// {"found":true,"disk_usage":…,"size":…,"allocated":…,"items":…,"children":[{"name":…,"size":…,
//  "allocated":…,"items":…,"folder":…},…]}, or {"found":false,"disk_usage":…} when it held
// nothing there. `disk_usage`: whether the earlier scan's allocated sizes mean anything.
void write_counterpart(std::string& out, const scanner::ScanNode* before, bool disk_usage);

// Clean-up records.
// {"path":…,"size":…,"category":…,"description":…[,"duplicate_of":…],"identity":…} with
// `identity` null when empty.
void write_candidate(std::string& out, const cleanup::CleanupCandidate& candidate,
                     std::string_view identity = {});
// [candidate,…], each with its identity from `identities` (index for index; null where empty
// or missing).
void write_candidates(std::string& out, std::span<const cleanup::CleanupCandidate> candidates,
                      std::span<const std::string> identities = {});
// {"dry_run":true,"items":[{"path":…,"size":…,"will_delete":…},…],"total_freed":…,
//  "total_items":…} -- keys in ascending byte order at both levels. Paths the clean-up would
// refuse for a reason of its own, when there are any, follow the items:
// "skipped":[{"path":…,"reason":…},…].
void write_dry_run(std::string& out, const cleanup::DryRunReport& report,
                   std::span<const cleanup::CleanupFailure> skipped = {});
// {"removed":…,"freed":…,"failed":[{"path":…,"error":…},…]}
void write_cleanup_outcome(std::string& out, const cleanup::CleanupOutcome& outcome);

} // namespace dorvane::app::wire

// The JSON forms of the clean-up records: compact, keys in their fixed order, every unsigned
// 64-bit value exact, strings escaped per RFC 8259 (text that is not UTF-8 is written with
// U+FFFD in place of the bad bytes, so the output is always valid JSON).
//
// Each writer appends to `out`. Pure functions, safe from any thread.
#pragma once

#include "dorvane/cleanup/candidates.hpp"
#include "dorvane/cleanup/removal.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dorvane::cleanup::json {

void write_string(std::string& out, std::string_view text);
void write_u64(std::string& out, std::uint64_t value);

// {"path":…,"size":…,"category":…,"description":…}
void write_candidate(std::string& out, const CleanupCandidate& candidate);
// [candidate,…]
void write_candidates(std::string& out, std::span<const CleanupCandidate> candidates);
// {"dry_run":true,"items":[{"path":…,"size":…,"will_delete":…},…],"total_freed":…,
//  "total_items":…} -- keys in ascending byte order at both levels.
void write_dry_run(std::string& out, const DryRunReport& report);
// {"removed":…,"freed":…,"failed":[{"path":…,"error":…},…]}
void write_cleanup_outcome(std::string& out, const CleanupOutcome& outcome);

} // namespace dorvane::cleanup::json

// Reading command arguments out of the parsed argument object.
//
// Every reader answers the value or a reason in the JSON reader's words. The reasons follow the
// wording that serde_json gives for the same problems, because the page's error bar and the
// tests know that family of texts:
//
//   missing field `root`
//   invalid type: integer `5`, expected a string
//   invalid type: null, expected a boolean
//   invalid type: string "x", expected u64
//   invalid type: floating point `1.5`, expected u64
//   invalid value: integer `-1`, expected u64
//   invalid length 3, expected struct ScanOptions with 4 elements
//
// An unexpected value is named by describe(): null, boolean `true`, integer `5`, floating point
// `1.0` (positional digits that read back as the same double, never an exponent, always a
// decimal point), string "..." (JSON escapes), sequence, map. Pure functions, safe from any
// thread.
#pragma once

#include "dorvane/scanner/engine.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <vector>

namespace dorvane::app::reading {

using Json = nlohmann::json;

// The unexpected value `value` as the reasons name it.
[[nodiscard]] std::string describe(const Json& value);

// "invalid type: {describe(value)}, expected {expected}".
[[nodiscard]] std::string invalid_type(const Json& value, std::string_view expected);

[[nodiscard]] std::expected<std::string, std::string> read_string(const Json& value);
[[nodiscard]] std::expected<std::vector<std::string>, std::string> read_strings(const Json& value);

// A ScanOptions record from an object (keys root, follow_symlinks, max_depth, exclude_patterns;
// other keys ignored) or from an array of exactly those four values in that order. Fields are
// read in that order and the first problem is answered, so of several missing required keys
// the first of root, follow_symlinks, exclude_patterns is named. max_depth may be absent or
// null (no limit); otherwise it must be a whole number from 0 to 2^64-1 written without
// fraction or exponent. The later key one_file_system (objects only) may be absent or null
// (false); otherwise it must be a boolean.
[[nodiscard]] std::expected<scanner::ScanOptions, std::string> read_scan_options(const Json& value);

} // namespace dorvane::app::reading

// The headless candidate listing (`--candidates PATH [--json]`).
#pragma once

#include <cstdio>
#include <string_view>

namespace dorvane::cleanup {

// Runs detect_candidates(path) and prints the list to `out`: with `json`, the compact JSON
// array of candidates and a newline; otherwise one line per candidate (category, size in bytes,
// path, description, separated by tabs) and a closing total line. Returns 0, or 1 when writing
// to `out` failed. Detection itself never fails: a missing path prints an empty list.
[[nodiscard]] int run_candidates_cli(std::string_view path, bool json, std::FILE* out);

} // namespace dorvane::cleanup

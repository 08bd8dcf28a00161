// The command-line front: parses the arguments and runs the headless modes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace dorvane::host {

// Runs the program with `args` (without the program name). Writes results to `out`, problems
// to `err`; answers the process exit code.
int run_cli(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

} // namespace dorvane::host

// The command line's texts. They are generated at build time from host/usage.txt, the file
// that also gives the manual page, so `--help` and the manual always say the same.
#pragma once

namespace dorvane::host {

// `--help`: the synopsis, then every mode, option, environment variable and exit status, one
// line each, in at most 79 columns.
extern const char* const help_text;

// Shown after a usage problem: the synopsis and a pointer to `--help`.
extern const char* const usage_text;

// `--version`: the name and version, the copyright and licence lines.
extern const char* const version_text;

} // namespace dorvane::host

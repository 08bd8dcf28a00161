// Ignore rules in gitignore syntax, as used by `.ignore` files and by the user's exclude
// patterns. One IgnoreRules object holds the rules of one source (one file, or one list of
// patterns); callers chain sources themselves: a deeper source is asked first, and the first
// source that answers something other than None decides.
//
// Thread-safety: a parsed IgnoreRules is immutable; match() may be called from any number of
// threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::scanner {

// The separator of the relative paths rules match, on every system (gitignore's form).
inline constexpr char ignore_separator = '/';

enum class IgnoreMatch : std::uint8_t {
    None,      // no rule of this source speaks about the path
    Ignore,    // the last matching rule excludes the path
    Whitelist, // the last matching rule is a negation ("!pattern") that re-includes the path
};

class IgnoreRules {
  public:
    IgnoreRules();
    ~IgnoreRules();
    IgnoreRules(IgnoreRules&&) noexcept;
    IgnoreRules& operator=(IgnoreRules&&) noexcept;

    // Parses the text of an ignore file (lines separated by LF or CRLF). Blank lines and
    // comments are skipped; malformed patterns are skipped, never an error.
    [[nodiscard]] static IgnoreRules parse(std::string_view text);
    // The same for a list of single patterns (each string is one line).
    [[nodiscard]] static IgnoreRules from_patterns(std::span<const std::string> patterns);

    [[nodiscard]] bool empty() const;

    // Matches one path. `relative` is the entry's path relative to the folder the rules belong
    // to, components separated by '/', without a leading or trailing '/', as raw bytes.
    // `is_folder` tells whether the entry is a folder (for patterns ending in '/').
    // Only the entry itself is judged: the caller never asks about entries below a folder that
    // was already ignored (a walker does not enter it), so parents are not re-checked here.
    [[nodiscard]] IgnoreMatch match(std::string_view relative, bool is_folder) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace dorvane::scanner

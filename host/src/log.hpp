// The process-wide leveled logger: records carry a target (a module path such as
// "dorvane::window" or a GLib log domain such as "Gtk") and a level; a filter read from the
// environment decides which records reach standard error.
//
// Filter syntax: a comma-separated list of directives, each "target=level", a bare level (all
// targets) or a bare target (all levels), optionally followed by one "/regex" that a message
// must contain a match of. Levels are error, warn, info, debug, trace and off, in any letter
// case. The longest target prefix that matches a record decides; without any directive only
// errors pass.
//
// Thread-safety: parse_filter and Filter are plain values. After install() returns,
// enabled() and write() may be called from any thread at any time.
#pragma once

#include <fmt/format.h>

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::log {

// Ordered by verbosity: a record passes a directive when its level <= the directive's level.
enum class Level { Off, Error, Warn, Info, Debug, Trace };

struct Directive {
    std::optional<std::string> target; // nullopt: every target
    Level level = Level::Error;

    bool operator==(const Directive&) const = default;
};

class Filter {
  public:
    // Only errors, for every target.
    Filter();

    [[nodiscard]] bool enabled(std::string_view target, Level level) const;
    [[nodiscard]] bool matches(std::string_view message) const;

    [[nodiscard]] const std::vector<Directive>& directives() const { return directives_; }
    [[nodiscard]] const std::optional<std::string>& pattern() const { return pattern_; }

  private:
    friend struct FilterBuilder;
    std::vector<Directive> directives_; // sorted by target length; the longest match wins
    std::optional<std::string> pattern_;
    std::optional<std::regex> regex_;
};

struct ParsedFilter {
    Filter filter;
    // One text per problem, e.g. "invalid logging spec 'x=loud'"; each is reported as
    // "warning: <problem>, ignoring it".
    std::vector<std::string> problems;
};

// Reads a filter value; nullopt and "" give the errors-only default. Never fails: unreadable
// directives are skipped and reported in `problems`, the valid ones still apply.
[[nodiscard]] ParsedFilter parse_filter(std::optional<std::string_view> filter_text);

enum class Style { Auto, Always, Never };

// "never" and "always" force colour off or on; anything else (or nothing) lets the terminal decide.
[[nodiscard]] Style parse_style(std::optional<std::string_view> value);

// Installs the process-wide logger writing to standard error, configured from DORVANE_LOG and
// DORVANE_LOG_STYLE, and prints one warning line per filter problem. Installing twice is a
// fatal error (the process ends with a message).
void install_from_environment();

// Installs with explicit values; same contract as install_from_environment.
void install(std::optional<std::string_view> filter, std::optional<std::string_view> style);

// Whether a record would pass; false before install(). Cheap: callers test it before
// formatting an expensive message.
[[nodiscard]] bool enabled(std::string_view target, Level level);

// Writes one record if it passes the filter. Before install() nothing is written.
void write(std::string_view target, Level level, std::string_view message);

// Linux only (the Windows build has no GLib):
// The GLib structured-log writer that routes GLib/GTK/GIO/WebKit records into this logger:
// the GLIB_DOMAIN field becomes the target ("glib" when a record has none). Exposed for
// tests; route_glib() installs it.
[[nodiscard]] std::string_view glib_target(const char* domain);
[[nodiscard]] Level glib_level(int glib_log_level_flags);

// Routes every GLib log record of the process into this logger. Call once, first in main,
// before anything logs through GLib.
void route_glib();

// Ends the process at once after writing "dorvane: <message>" to standard error. Used for
// internal faults and failed startup: nothing unwinds and no other thread is told.
[[noreturn]] void fatal(std::string_view message);

} // namespace dorvane::log

// Convenience for call sites that format: the arguments are only formatted when the record passes.
#define DORVANE_LOG_AT(target, level, ...)                                                         \
    do {                                                                                           \
        if (::dorvane::log::enabled(target, level))                                                \
            ::dorvane::log::write(target, level, ::fmt::format(__VA_ARGS__));                      \
    } while (0)

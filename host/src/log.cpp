/*
 * Parses a filter text into directives and an optional regex, then decides for each record whether
 * it reaches standard error through spdlog. parse_filter splits the text, and FilterBuilder fills
 * the Filter and sorts its directives. install pairs the result with a logger and publishes both
 * through one atomic pointer, which enabled and write load on each call. Until that pointer is
 * set, records are dropped without a message, so install has to run before the first record that
 * matters.
 */
#include "log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace dorvane::log {

// Gives the parsing code below access to Filter's private fields, as its friend. Call finish after
// the last add: Filter::enabled relies on the order it sets, and add appends without keeping it.
struct FilterBuilder {
    static void add(Filter& f, Directive d) {
        // A later directive for the same target replaces the earlier one.
        auto same = std::find_if(f.directives_.begin(), f.directives_.end(),
                                 [&](const Directive& o) { return o.target == d.target; });
        if (same != f.directives_.end())
            *same = std::move(d);
        else
            f.directives_.push_back(std::move(d));
    }
    static void finish(Filter& f) {
        // Shortest target first, with a directive for all targets counted as length 0.
        // "Gtk=error,info" becomes info, Gtk=error, so a walk from the back meets the more
        // specific one first.
        std::stable_sort(
            f.directives_.begin(), f.directives_.end(), [](const Directive& a, const Directive& b) {
                return (a.target ? a.target->size() : 0) < (b.target ? b.target->size() : 0);
            });
    }
    static void clear(Filter& f) { f.directives_.clear(); }
    static void set_regex(Filter& f, std::string text, std::regex re) {
        f.pattern_ = std::move(text);
        f.regex_ = std::move(re);
    }
};

namespace {

// The index of a name is cast straight to Level, so the order must stay that of the enum: "warn"
// at 2 is Level::Warn. Names must be lower case, since only the user's text is folded.
constexpr std::string_view level_names[] = {"off", "error", "warn", "info", "debug", "trace"};

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::optional<Level> parse_level(std::string_view text) {
    for (std::size_t i = 0; i < std::size(level_names); ++i) {
        const auto& name = level_names[i];
        // With both end iterators given, std::equal also compares lengths, so "warning" does not
        // pass for "warn" and an empty text matches nothing.
        const bool same = std::equal(text.begin(), text.end(), name.begin(), name.end(),
                                     [](char a, char b) { return ascii_lower(a) == b; });
        if (same)
            return static_cast<Level>(i);
    }
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    const auto* ws = " \t\r\n";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos)
        return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// Gives one part more than there are separators, empty ones included: "a,,b" gives "a", "" and
// "b", and an empty text gives one empty part. Callers may therefore read the first part
// unchecked. The parts are views into s and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto pos = s.find(sep, start);
        parts.push_back(s.substr(start, pos == std::string_view::npos ? pos : pos - start));
        if (pos == std::string_view::npos)
            return parts;
        start = pos + 1;
    }
}

// One directive: "level", "target", "target=" or "target=level".
std::optional<Directive> parse_directive(std::string_view text,
                                         std::vector<std::string>& problems) {
    auto parts = split(text, '=');
    // A lone word is tried as a level before it is taken as a target, so a target called "info"
    // has to be written "info=" or "info=trace".
    if (parts.size() == 1) {
        if (auto level = parse_level(parts[0]))
            return Directive{std::nullopt, *level};
        return Directive{std::string(parts[0]), Level::Trace};
    }
    if (parts.size() == 2) {
        auto value = trim(parts[1]);
        if (value.empty())
            return Directive{std::string(parts[0]), Level::Trace};
        if (auto level = parse_level(value))
            return Directive{std::string(parts[0]), *level};
        problems.push_back(fmt::format("invalid logging spec '{}'", value));
        return std::nullopt;
    }
    problems.push_back(fmt::format("invalid logging spec '{}'", text));
    return std::nullopt;
}

void parse_regex(std::string_view text, Filter& filter, std::vector<std::string>& problems) {
    try {
        // The regex is built before set_regex is entered, so a bad pattern throws with the filter
        // untouched: its directives still apply and no message is held back by a pattern.
        FilterBuilder::set_regex(filter, std::string(text), std::regex(std::string(text)));
    } catch (const std::regex_error& e) {
        problems.push_back(fmt::format("invalid regex filter - {}", e.what()));
    }
}

} // namespace

Filter::Filter() : directives_{Directive{std::nullopt, Level::Error}} {}

bool Filter::enabled(std::string_view target, Level level) const {
    // The first match from the back decides alone, even when it refuses. With "info,Gtk=error" a
    // Gtk warning is dropped although the bare info would let it pass. Prefixes are plain text, so
    // "Gtk" also covers "GtkSourceView".
    for (auto it = directives_.rbegin(); it != directives_.rend(); ++it) {
        if (it->target && !target.starts_with(*it->target))
            continue;
        // Off is the lowest value and would pass the comparison with every directive, hence the
        // separate test. A directive set to off lets nothing through for its targets.
        return level != Level::Off && level <= it->level;
    }
    // Reached when no directive covers the target: with "Gtk=debug" alone, even errors from other
    // targets are dropped.
    return false;
}

bool Filter::matches(std::string_view message) const {
    return !regex_ || std::regex_search(message.begin(), message.end(), *regex_);
}

ParsedFilter parse_filter(std::optional<std::string_view> filter_text) {
    ParsedFilter out;
    // A new Filter already holds the errors-only directive. Left in, it would let errors of all
    // targets through beside a spec that names just one.
    FilterBuilder::clear(out.filter);
    const std::string_view text = filter_text.value_or("");
    auto halves = split(text, '/');
    if (halves.size() > 2) {
        out.problems.push_back(fmt::format("invalid logging spec '{}' (too many '/'s)", text));
        // Without halves neither directives nor regex are read, so "debug/a/b" ends as errors
        // only. A pattern can therefore not contain a slash.
        halves.clear();
    }
    if (!halves.empty()) {
        for (auto piece : split(halves[0], ',')) {
            piece = trim(piece);
            if (piece.empty())
                continue;
            if (auto d = parse_directive(piece, out.problems))
                FilterBuilder::add(out.filter, *d);
        }
        if (halves.size() == 2)
            parse_regex(halves[1], out.filter, out.problems);
    }
    // Covers an empty text, a spec with no valid directive and a regex on its own: "/disk" passes
    // errors that contain "disk".
    if (out.filter.directives().empty())
        FilterBuilder::add(out.filter, Directive{std::nullopt, Level::Error});
    FilterBuilder::finish(out.filter);
    return out;
}

Style parse_style(std::optional<std::string_view> value) {
    // An empty optional equals no text, so a missing value falls through to Auto. The comparison
    // is case-sensitive: "Never" gives Auto too.
    if (value == "never")
        return Style::Never;
    if (value == "always")
        return Style::Always;
    return Style::Auto;
}

namespace {

struct Installed {
    Filter filter;
    std::shared_ptr<spdlog::logger> sink;
};

// Null until install has finished. The release store pairs with the acquire loads in enabled and
// write, so a thread that sees the pointer also sees the complete filter and logger; neither is
// replaced afterwards, so readers need no lock.
std::atomic<const Installed*> installed{nullptr};

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
    case Level::Error:
        return spdlog::level::err;
    case Level::Warn:
        return spdlog::level::warn;
    case Level::Info:
        return spdlog::level::info;
    case Level::Debug:
        return spdlog::level::debug;
    case Level::Trace:
        return spdlog::level::trace;
    case Level::Off:
        break;
    }
    return spdlog::level::off;
}

spdlog::color_mode to_color_mode(Style style) {
    switch (style) {
    case Style::Always:
        return spdlog::color_mode::always;
    case Style::Never:
        return spdlog::color_mode::never;
    case Style::Auto:
        break;
    }
    return spdlog::color_mode::automatic;
}

std::optional<std::string_view> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v)
        return std::nullopt;
    return std::string_view(v);
}

} // namespace

void install(std::optional<std::string_view> filter_spec, std::optional<std::string_view> style) {
    static std::atomic<bool> once{false};
    // exchange hands back the earlier value in one step, so of two threads calling at once just
    // one goes on.
    if (once.exchange(true))
        fatal("the logger can be installed only once");
    auto parsed = parse_filter(filter_spec);
    // Printed directly, since the logger does not exist yet and its filter could hide them.
    for (const auto& problem : parsed.problems)
        std::fprintf(stderr, "warning: %s, ignoring it\n", problem.c_str());
    auto sink =
        std::make_shared<spdlog::sinks::stderr_color_sink_mt>(to_color_mode(parse_style(style)));
    auto logger = std::make_shared<spdlog::logger>("dorvane", std::move(sink));
    // spdlog's own threshold starts at info and would drop debug and trace records that the filter
    // has let through.
    logger->set_level(spdlog::level::trace);
    logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] %v");
    // Lives until the process ends: records may arrive from any thread up to the last moment.
    installed.store(new Installed{std::move(parsed.filter), std::move(logger)},
                    std::memory_order_release);
}

void install_from_environment() {
    install(env("DORVANE_LOG"), env("DORVANE_LOG_STYLE"));
}

bool enabled(std::string_view target, Level level) {
    const Installed* in = installed.load(std::memory_order_acquire);
    return in && in->filter.enabled(target, level);
}

void write(std::string_view target, Level level, std::string_view message) {
    const Installed* in = installed.load(std::memory_order_acquire);
    // Tested again here because some callers, such as the GLib writer, do not ask enabled first.
    // The regex comes last, so it runs only on records whose target and level pass.
    if (!in || !in->filter.enabled(target, level) || !in->filter.matches(message))
        return;
    // The message is an argument and not the format string, so braces in it are printed as they
    // stand.
    in->sink->log(to_spdlog(level), "{}: {}", target, message);
}

void fatal(std::string_view message) {
    std::string line = fmt::format("dorvane: {}\n", message);
    // A raw write rather than stdio: no lock that another thread might hold is taken.
#ifdef _WIN32
    [[maybe_unused]] auto n = ::_write(2, line.data(), static_cast<unsigned>(line.size()));
#else
    [[maybe_unused]] auto n = ::write(STDERR_FILENO, line.data(), line.size());
#endif
    // Skips atexit handlers and static destructors, which could touch state that other threads are
    // still using.
    std::_Exit(1);
}

} // namespace dorvane::log

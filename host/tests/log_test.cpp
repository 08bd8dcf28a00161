/*
 * Tests the logger in two layers. The first parses filter and style texts and asks the resulting
 * filter directly, without touching the state of the process. The second installs the real logger
 * in child processes, sends records through it and through GLib, and judges what reached standard
 * error. A filter text is a comma-separated list of directives, optionally followed by a slash and
 * a regular expression that the message must match.
 */
#include "log.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace dorvane::log {
namespace {

struct FilterCase {
    const char* name;
    // nullopt means that no filter was given at all; the table tests it apart from an empty text,
    // though both lead to errors only.
    std::optional<std::string_view> filter_text;
    std::vector<Directive> directives; // after sorting: shortest target first
    std::optional<std::string> pattern;
    std::vector<std::string> problems;
};

// The directive that applies when the text yields no usable one; having no target, it covers every
// target.
const Directive errors_only{std::nullopt, Level::Error};

class FilterTable : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTable, ParsesDirectivesPatternAndProblems) {
    const auto& c = GetParam();
    auto parsed = parse_filter(c.filter_text);
    EXPECT_EQ(parsed.filter.directives(), c.directives);
    EXPECT_EQ(parsed.filter.pattern(), c.pattern);
    EXPECT_EQ(parsed.problems, c.problems);
}

// A bad directive is reported and skipped while the others still apply: "Gtk=loud,info" leaves
// just info. A second slash instead discards the whole text, so even the valid info in "info/a/b"
// is lost and errors only remains. A target without a level means trace, and a repeated target
// keeps its last level.
INSTANTIATE_TEST_SUITE_P(
    Log, FilterTable,
    ::testing::Values(
        FilterCase{"absent", std::nullopt, {errors_only}, {}, {}},
        FilterCase{"empty", "", {errors_only}, {}, {}},
        FilterCase{"only_commas_and_spaces", " , ,", {errors_only}, {}, {}},
        FilterCase{"bare_level_any_case", "InFo", {{std::nullopt, Level::Info}}, {}, {}},
        FilterCase{"target_with_level",
                   "Gtk=DEBUG, dorvane::window=trace",
                   {{"Gtk", Level::Debug}, {"dorvane::window", Level::Trace}},
                   {},
                   {}},
        FilterCase{"bare_target_is_every_level", "WebKit", {{"WebKit", Level::Trace}}, {}, {}},
        FilterCase{"target_with_empty_level", "WebKit=", {{"WebKit", Level::Trace}}, {}, {}},
        FilterCase{
            "off", "warn,Gtk=OFF", {{std::nullopt, Level::Warn}, {"Gtk", Level::Off}}, {}, {}},
        FilterCase{
            "later_directive_for_same_target_wins", "a=info,a=warn", {{"a", Level::Warn}}, {}, {}},
        FilterCase{"bad_level_skipped_others_apply",
                   "Gtk=loud,info",
                   {{std::nullopt, Level::Info}},
                   {},
                   {"invalid logging spec 'loud'"}},
        FilterCase{
            "two_equals_signs", "a=b=c", {errors_only}, {}, {"invalid logging spec 'a=b=c'"}},
        FilterCase{
            "regex_suffix", "info/scan.*done", {{std::nullopt, Level::Info}}, "scan.*done", {}},
        FilterCase{
            "regex_without_directives_keeps_errors_only", "/boom", {errors_only}, "boom", {}},
        FilterCase{"two_slashes",
                   "info/a/b",
                   {errors_only},
                   {},
                   {"invalid logging spec 'info/a/b' (too many '/'s)"}}));

TEST(Log, BadRegexIsReportedAndDirectivesStillApply) {
    auto parsed = parse_filter("debug/([unclosed");
    // Stops the test here if the count is wrong, because the next line reads the first element.
    ASSERT_EQ(parsed.problems.size(), 1u);
    EXPECT_TRUE(parsed.problems[0].starts_with("invalid regex filter - ")) << parsed.problems[0];
    EXPECT_EQ(parsed.filter.directives(), (std::vector<Directive>{{std::nullopt, Level::Debug}}));
    EXPECT_FALSE(parsed.filter.pattern());
    // The broken expression is dropped rather than matching nothing, so messages are filtered by
    // level only.
    EXPECT_TRUE(parsed.filter.matches("anything"));
}

// GtkSource also begins with Gtk, but its own longer directive says off, so even an error is held
// back. dorvane::serve does not begin with dorvane::window and falls to the bare warn, which stops
// info.
TEST(Log, LongestMatchingTargetPrefixDecides) {
    auto f = parse_filter("warn,Gtk=debug,GtkSource=off,dorvane::window=trace").filter;
    struct {
        std::string_view target;
        Level level;
        bool passes;
    } cases[] = {
        {"GLib", Level::Warn, true},
        {"GLib", Level::Info, false},
        {"Gtk", Level::Debug, true},
        {"Gtk", Level::Trace, false},
        {"GtkSource", Level::Error, false},
        {"dorvane::window", Level::Trace, true},
        {"dorvane::serve", Level::Info, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.enabled(c.target, c.level), c.passes) << c.target << " " << int(c.level);
}

TEST(Log, DefaultPassesOnlyErrorsAndNoDirectiveMatchMeansOff) {
    auto def = parse_filter(std::nullopt).filter;
    EXPECT_TRUE(def.enabled("anything", Level::Error));
    EXPECT_FALSE(def.enabled("anything", Level::Warn));
    // Naming only Gtk replaces the default instead of adding to it: GLib then has no directive and
    // loses even its errors.
    auto only_gtk = parse_filter("Gtk=info").filter;
    EXPECT_FALSE(only_gtk.enabled("GLib", Level::Error));
    EXPECT_TRUE(only_gtk.enabled("Gtk", Level::Error));
}

// The expression is searched for, not anchored: "loaded" in the middle of the message is enough.
TEST(Log, RegexMustMatchSomewhereInTheMessage) {
    auto f = parse_filter("trace/load(ed|ing)").filter;
    EXPECT_TRUE(f.matches("page loaded in 3 ms"));
    EXPECT_FALSE(f.matches("page shown"));
}

TEST(Log, StyleValues) {
    EXPECT_EQ(parse_style("never"), Style::Never);
    EXPECT_EQ(parse_style("always"), Style::Always);
    EXPECT_EQ(parse_style("auto"), Style::Auto);
    // The values are case-sensitive, and an unknown one falls back to Auto just like a missing
    // one.
    EXPECT_EQ(parse_style("NEVER"), Style::Auto);
    EXPECT_EQ(parse_style(std::nullopt), Style::Auto);
}

// Records without a domain, null or empty, get the target "glib". GLib's critical counts as an
// error here, and its message level, which has no counterpart of its own, becomes Info.
TEST(Log, GlibRecordsKeepTheirDomainAsTarget) {
    EXPECT_EQ(glib_target("Gtk"), "Gtk");
    EXPECT_EQ(glib_target(nullptr), "glib");
    EXPECT_EQ(glib_target(""), "glib");
    EXPECT_EQ(glib_level(G_LOG_LEVEL_CRITICAL), Level::Error);
    EXPECT_EQ(glib_level(G_LOG_LEVEL_WARNING), Level::Warn);
    EXPECT_EQ(glib_level(G_LOG_LEVEL_MESSAGE), Level::Info);
    EXPECT_EQ(glib_level(G_LOG_LEVEL_DEBUG), Level::Debug);
}

// The installed logger is process-wide and can be installed once, so each scenario below runs
// in a child process (a gtest death test) and reports through its exit code and stderr.
int captured_run(void (*body)(), bool (*check)(const std::string&)) {
    std::FILE* capture = std::tmpfile();
    // Text still buffered belongs to the old stream, so it is written out before the descriptor is
    // pointed at the capture file.
    std::fflush(stderr);
    ::dup2(::fileno(capture), STDERR_FILENO);
    body();
    // Pushes what body left in the buffer into the file; without this the check could miss it.
    std::fflush(stderr);
    // After dup2 both descriptors share one file offset, which now stands at the end of the
    // written text.
    std::rewind(capture);
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, capture)) > 0;)
        text.append(buf, n);
    // Turns the verdict into an exit code, since the parent process sees only that: 0 means that
    // the check held.
    return check(text) ? 0 : 1;
}

TEST(LogDeathTest, InfoFilterLetsGlibInfoRecordsThroughAndDebugStaysOut) {
    EXPECT_EXIT(std::exit(captured_run(
                    [] {
                        // The level info lies between the two records sent below, so one must
                        // appear and the other must not. Routing comes after the installation, so
                        // GLib's records meet a logger that is already set up.
                        install("info", "never");
                        route_glib();
                        g_log_structured("Gtk", G_LOG_LEVEL_INFO, "MESSAGE", "shown %d", 1);
                        g_log_structured("Gtk", G_LOG_LEVEL_DEBUG, "MESSAGE", "hidden");
                    },
                    [](const std::string& err) {
                        return err.find("Gtk: shown 1") != std::string::npos &&
                               err.find("hidden") == std::string::npos;
                    })),
                ::testing::ExitedWithCode(0), "");
}

TEST(LogDeathTest, WithoutFilterOnlyErrorsAreWritten) {
    EXPECT_EXIT(std::exit(captured_run(
                    [] {
                        install(std::nullopt, std::nullopt);
                        write("dorvane::window", Level::Warn, "not shown");
                        write("dorvane::window", Level::Error, "shown");
                    },
                    [](const std::string& err) {
                        // "not shown" contains "shown", so the second search includes the target
                        // and the colon, which only the error record can match.
                        return err.find("not shown") == std::string::npos &&
                               err.find("dorvane::window: shown") != std::string::npos;
                    })),
                ::testing::ExitedWithCode(0), "");
}

TEST(LogDeathTest, ProblemsAreWarnedOnceEach) {
    EXPECT_EXIT(std::exit(captured_run([] { install("a/b/c", "never"); },
                                       [](const std::string& err) {
                                           // The whole output is compared, so a repeated warning
                                           // or any other text would fail the test. The style
                                           // never keeps the line plain.
                                           return err == "warning: invalid logging spec 'a/b/c' "
                                                         "(too many '/'s), ignoring it\n";
                                       })),
                ::testing::ExitedWithCode(0), "");
}

TEST(LogDeathTest, InstallingTwiceIsFatal) {
    // Runs without captured_run, because here gtest itself has to see the child's standard error
    // to match the message.
    EXPECT_EXIT(
        {
            install(std::nullopt, std::nullopt);
            install(std::nullopt, std::nullopt);
        },
        ::testing::ExitedWithCode(1), "dorvane: the logger can be installed only once");
}

} // namespace
} // namespace dorvane::log

// Ignore rules are checked against git itself: every row of the table is also put to
// `git check-ignore` in a scratch repository (rules in the root .gitignore, entries created on
// disk so that git sees files and folders as the row says), and our answer must equal git's as
// well as the expected column.
//
// git reports an entry as ignored when one of its parent folders is excluded; our matcher judges
// only the entry, because the walker never enters an excluded folder. So a table row whose
// parent folder git excludes is a mistake in the table (the walker could never ask about it) and
// fails as such, and the randomized comparison checks each path component by component, from the
// top, and stops at the first one git excludes.
#include "dorvane/scanner/ignore.hpp"
#include "dorvane/test_support/system.hpp"
#include "dorvane/test_support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>

namespace dorvane::scanner {

void PrintTo(IgnoreMatch m, std::ostream* os) {
    *os << (m == IgnoreMatch::None ? "None" : m == IgnoreMatch::Ignore ? "Ignore" : "Whitelist");
}

namespace {

namespace fs = std::filesystem;

constexpr IgnoreMatch N = IgnoreMatch::None;
constexpr IgnoreMatch I = IgnoreMatch::Ignore;
constexpr IgnoreMatch W = IgnoreMatch::Whitelist;

// Shows raw bytes in failure messages.
std::string visible(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\x%02x", c);
        out += esc;
    }
    return out;
}

// The folders above `path`, outermost first ("a/b/c" -> "a", "a/b").
std::vector<std::string> ancestors(const std::string& path) {
    std::vector<std::string> out;
    for (std::size_t i = path.find('/'); i != std::string::npos; i = path.find('/', i + 1))
        out.push_back(path.substr(0, i));
    return out;
}

struct Entry {
    std::string path;
    bool folder = false;
};

// A scratch git repository whose configuration cannot leak in from the user or the system.
class GitRepo {
  public:
    bool create() {
        repo_ = home_ / "repo";
        return run(home_, {"init", "-q", "--template=", "repo"}, "").has_value();
    }

    // Replaces the work tree by `ignore_files` (path, contents) and the given entries; the
    // folders above every entry are created too.
    [[nodiscard]] bool lay_out(const std::vector<std::pair<std::string, std::string>>& ignore_files,
                               const std::vector<Entry>& entries) const {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(repo_, ec))
            if (e.path().filename() != ".git")
                fs::remove_all(e.path(), ec);
        for (const auto& e : entries) {
            const fs::path p = repo_ / e.path;
            fs::create_directories(e.folder ? p : p.parent_path(), ec);
            if (ec)
                return false;
            if (!e.folder && !std::ofstream(p, std::ios::binary))
                return false;
        }
        for (const auto& [path, text] : ignore_files) {
            fs::create_directories((repo_ / path).parent_path(), ec);
            std::ofstream f(repo_ / path, std::ios::binary);
            if (!(f << text))
                return false;
        }
        return !ec;
    }

    // git's verdict on each path (relative to the repository root), or nothing when git failed.
    [[nodiscard]] std::optional<std::vector<IgnoreMatch>>
    check_ignore(const std::vector<std::string>& paths) const {
        std::string input;
        for (const auto& p : paths)
            input.append(p).push_back('\0');
        auto out = run(repo_, {"check-ignore", "--no-index", "-v", "-n", "-z", "--stdin"}, input);
        if (!out)
            return std::nullopt;
        // Four NUL-terminated fields per path: source, line number, pattern, path.
        std::vector<std::string> fields;
        for (std::size_t at = 0, end; (end = out->find('\0', at)) != std::string::npos;
             at = end + 1)
            fields.push_back(out->substr(at, end - at));
        if (fields.size() != 4 * paths.size())
            return std::nullopt;
        std::vector<IgnoreMatch> verdicts;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const std::string& pattern = fields[4 * i + 2];
            verdicts.push_back(pattern.empty() ? N : pattern.starts_with('!') ? W : I);
        }
        return verdicts;
    }

  private:
    // Runs git in `cwd` with `input` on stdin. Exit codes 0 and 1 are answers (check-ignore
    // says 1 when nothing is ignored); anything else is a failure.
    std::optional<std::string> run(const fs::path& cwd, std::vector<std::string> args,
                                   const std::string& input) const {
        const fs::path in = home_ / "stdin", out = home_ / "stdout";
        if (!(std::ofstream(in, std::ios::binary) << input))
            return std::nullopt;
        args.insert(args.begin(),
                    {"git", "-c", "core.excludesFile=/dev/null", "-c", "core.ignoreCase=false"});
        std::vector<std::string> env = {
            "HOME=" + home_.string(), "XDG_CONFIG_HOME=" + (home_ / "xdg").string(),
            "GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null", "LC_ALL=C"};
        if (const char* path = std::getenv("PATH"))
            env.push_back(std::string("PATH=") + path);
        auto code = test_support::run_program(args, env, cwd.string(), in.string(), out.string());
        if (!code || *code > 1)
            return std::nullopt;
        std::ifstream f(out, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    test_support::TempTree home_tree_;
    fs::path home_ = home_tree_.root();
    fs::path repo_;
};

struct Probe {
    std::string path;
    bool folder;
    IgnoreMatch expected;
};

struct Group {
    std::string what;
    std::string rules; // the text of the .gitignore
    std::vector<Probe> probes;
};

const std::vector<Group>& table() {
    static const std::vector<Group> groups = {
        {"byte order mark, blank lines, comments, empty patterns",
         "\xEF\xBB\xBF"
         "first\n\n# comment\n   \n/\n!\nfoo\n",
         {{"first", false, I},
          {"# comment", false, N},
          {"   ", false, N},
          {"foo", false, I},
          {"bar", false, N}}},
        {"escaped # and !",
         "\\#hash\n\\!bang\n",
         {{"#hash", false, I}, {"!bang", false, I}, {"hash", false, N}, {"bang", false, N}}},
        {"negation re-includes at any depth",
         "*.log\n!keep.log\n",
         {{"a.log", false, I},
          {"keep.log", false, W},
          {"sub/keep.log", false, W},
          {"sub/a.log", false, I},
          {"a.txt", false, N}}},
        {"the last matching line wins",
         "a*\n!ab*\nabc\n",
         {{"abc", false, I}, {"abd", false, W}, {"ax", false, I}, {"b", false, N}}},
        {"everything but folders",
         "*\n!*/\n",
         {{"d", true, W}, {"d/f", false, I}, {"f", false, I}}},
        {"trailing spaces go unless escaped; tabs stay",
         "trail  \nesc\\ \ntwo\\  \nin side\ntab\t\n",
         {{"trail", false, I},
          {"trail  ", false, N},
          {"esc ", false, I},
          {"esc", false, N},
          {"two ", false, I},
          {"in side", false, I},
          {"tab\t", false, I},
          {"tab", false, N}}},
        {"CRLF line ends, also on a last line without LF",
         "crlf\r\n*.bak\r\ncr\rin\r\nlast\r",
         {{"crlf", false, I},
          {"crlf\r", false, N},
          {"x.bak", false, I},
          {"cr\rin", false, I},
          {"last", false, I},
          {"last\r", false, N}}},
        {"a trailing slash matches folders only, at any depth",
         "build/\n",
         {{"build", true, I}, {"src/build", true, I}, {"lib/build", false, N}}},
        {"a leading or inner slash anchors to the rules' folder",
         "/root.txt\nsub/file\ndocs/api/\n",
         {{"root.txt", false, I},
          {"x/root.txt", false, N},
          {"sub/file", false, I},
          {"x/sub/file", false, N},
          {"file", false, N},
          {"docs/api", true, I},
          {"docs/apis", true, N},
          {"x/docs/api", true, N}}},
        {"leading **/ matches in every folder",
         "**/foo\n**/x/bar\n",
         {{"foo", false, I},
          {"a/foo", false, I},
          {"a/b/foo", false, I},
          {"afoo", false, N},
          {"x/bar", false, I},
          {"a/x/bar", false, I},
          {"a/bar", false, N}}},
        {"trailing /** matches everything inside, not the folder",
         "abc/**\n",
         {{"abc", true, N}, {"abc/x", false, I}, {"abc/y", true, I}, {"x/abc/z", false, N}}},
        {"/**/ matches zero or more folders",
         "a/**/b\n",
         {{"a/b", false, I},
          {"a/x/b", false, I},
          {"a/x/y/b", false, I},
          {"a/xb", false, N},
          {"a/x/yb", false, N},
          {"x/a/b", false, N}}},
        {"other runs of asterisks are a plain *",
         "x**y\nsub/p**q\n**z\n",
         {{"xzzy", false, I},
          {"xy", false, I},
          {"sub/pzq", false, I},
          {"sub/p/q", false, N},
          {"az", false, I}}},
        // git splits off the literal head before wildcard matching, so a `**` that directly
        // follows it counts as starting the pattern.
        {"** right after the literal head crosses folders, as in git",
         "foo**/bar\n",
         {{"foo/bar", false, I}, {"fooX/Y/bar", false, I}, {"fo/bar", false, N}}},
        {"* and ? never match a slash",
         "a/*.c\ns/a?b\nd*/e\n",
         {{"a/x.c", false, I},
          {"a/b/x.c", false, N},
          {"s/axb", false, I},
          {"s/a/b", false, N},
          {"dx/e", false, I},
          {"dx/y/e", false, N}}},
        {"character classes",
         "[a-c]x\n[!a-c]y\n[^0-9]z\n[]]w\n[a-]u\n[[:digit:]]d\n[\\]]t\nc[/]d\n[abc\n",
         {{"bx", false, I},
          {"dx", false, N},
          {"dy", false, I},
          {"ay", false, N},
          {"qz", false, I},
          {"0z", false, N},
          {"]w", false, I},
          {"-u", false, I},
          {"bu", false, N},
          {"5d", false, I},
          {"xd", false, N},
          {"]t", false, I},
          {"c/d", false, N},
          {"[abc", false, N}}},
        {"backslash escapes; a trailing backslash never matches",
         "\\*star\nq\\?\n\\[x]\nback\\\\slash\nend\\\n",
         {{"*star", false, I},
          {"xstar", false, N},
          {"q?", false, I},
          {"qx", false, N},
          {"[x]", false, I},
          {"x", false, N},
          {"back\\slash", false, I},
          {"end\\", false, N},
          {"end", false, N}}},
        {"names are raw bytes without case folding",
         "new?line\n\xff\xfe*\ncaf\xc3\xa9\nMakefile\nmy file.txt\n",
         {{"new\nline", false, I},
          {"\xff\xfe.bin", false, I},
          {"caf\xc3\xa9", false, I},
          {"CAF\xc3\x89", false, N},
          {"Makefile", false, I},
          {"makefile", false, N},
          {"my file.txt", false, I}}},
        {"re-including one folder of an excluded folder's contents",
         "logs/*\n!logs/keep/\n",
         {{"logs", true, N}, {"logs/a", false, I}, {"logs/keep", true, W}, {"logs/b", true, I}}},
    };
    return groups;
}

TEST(IgnoreRules, TableAgreesWithGit) {
    DORVANE_SKIP_ON_WINDOWS("git, the reference, runs on the Linux side only");
    GitRepo git;
    ASSERT_TRUE(git.create()) << "git is needed as the reference for this test";
    for (const auto& group : table()) {
        SCOPED_TRACE(group.what + " | rules: " + visible(group.rules));
        std::vector<Entry> entries;
        std::vector<std::string> queries;
        for (const auto& p : group.probes) {
            entries.push_back({p.path, p.folder});
            for (const auto& a : ancestors(p.path))
                queries.push_back(a);
            queries.push_back(p.path);
        }
        ASSERT_TRUE(git.lay_out({{".gitignore", group.rules}}, entries));
        const auto verdicts = git.check_ignore(queries);
        ASSERT_TRUE(verdicts.has_value());
        const IgnoreRules rules = IgnoreRules::parse(group.rules);

        std::size_t q = 0;
        for (const auto& p : group.probes) {
            SCOPED_TRACE("path: " + visible(p.path) + (p.folder ? " (folder)" : " (file)"));
            bool reachable = true;
            for (const auto& a : ancestors(p.path)) {
                if ((*verdicts)[q++] != I)
                    continue;
                ADD_FAILURE() << "the walker never asks: git excludes the folder " << visible(a);
                reachable = false;
            }
            const IgnoreMatch by_git = (*verdicts)[q++];
            if (!reachable)
                continue;
            const IgnoreMatch ours = rules.match(p.path, p.folder);
            EXPECT_EQ(ours, by_git);
            EXPECT_EQ(ours, p.expected);
        }
    }
}

// Random rules over a tiny alphabet, so that wildcards, classes, anchoring and negation collide
// often; each case lives in a folder of its own with its own .gitignore, which is how the walker
// meets rules below the scan root as well.
TEST(IgnoreRules, RandomRulesAgreeWithGit) {
    DORVANE_SKIP_ON_WINDOWS("git, the reference, runs on the Linux side only");
    GitRepo git;
    ASSERT_TRUE(git.create()) << "git is needed as the reference for this test";
    std::mt19937 rng(20240611);
    auto pick = [&](const auto& list) { return list[rng() % std::size(list)]; };
    auto chance = [&](unsigned in) { return rng() % in == 0; };
    static const std::string_view pieces[] = {"a",   "b",    "ab",     "*",  "a*",  "*b",
                                              "?",   "[ab]", "[!a]",   "**", "a**", "**b",
                                              "\\a", "a?",   "[a-b]*", "b*a"};
    static const std::string_view names[] = {"a", "b", "ab", "ba", "bb", "aab"};

    struct Case {
        std::string folder;
        std::string rules;
        std::vector<Entry> entries;
    };
    std::vector<Case> cases(150);
    std::vector<std::pair<std::string, std::string>> ignore_files;
    std::vector<Entry> folders;
    for (std::size_t c = 0; c < cases.size(); ++c) {
        Case& k = cases[c];
        k.folder = "case" + std::to_string(c);
        for (unsigned line = 0, lines = 1 + rng() % 3; line < lines; ++line) {
            std::string pattern = chance(4) ? "!" : "";
            pattern += chance(4) ? "/" : "";
            for (unsigned part = 0, parts = 1 + rng() % 3; part < parts; ++part)
                pattern.append(part ? "/" : "").append(pick(pieces));
            pattern += chance(4) ? "/" : "";
            k.rules += pattern + "\n";
        }
        std::vector<std::string> paths;
        for (int i = 0; i < 10; ++i) {
            std::string path;
            for (unsigned part = 0, parts = 1 + rng() % 4; part < parts; ++part)
                path.append(part ? "/" : "").append(pick(names));
            paths.push_back(path);
        }
        std::sort(paths.begin(), paths.end());
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
        for (const auto& path : paths) {
            bool is_parent = false;
            for (const auto& other : paths)
                is_parent |= other.starts_with(path + "/");
            k.entries.push_back({path, is_parent || chance(2)});
            // Only folders are created, files are left out to keep the test quick: git takes a
            // path it cannot find on disk for a file.
            const auto up = ancestors(path);
            if (k.entries.back().folder)
                folders.push_back({k.folder + "/" + path, true});
            else if (!up.empty())
                folders.push_back({k.folder + "/" + up.back(), true});
        }
        ignore_files.emplace_back(k.folder + "/.gitignore", k.rules);
    }
    ASSERT_TRUE(git.lay_out(ignore_files, folders));

    // Each path is asked about component by component; a component is a folder unless it is
    // the entry itself.
    struct Query {
        std::size_t case_index;
        std::string path;
        bool folder;
    };
    std::vector<Query> queries;
    std::vector<std::string> git_paths;
    for (std::size_t c = 0; c < cases.size(); ++c) {
        for (const auto& e : cases[c].entries) {
            for (const auto& a : ancestors(e.path))
                queries.push_back({c, a, true});
            queries.push_back({c, e.path, e.folder});
        }
    }
    for (const auto& q : queries)
        git_paths.push_back(cases[q.case_index].folder + "/" + q.path);
    const auto verdicts = git.check_ignore(git_paths);
    ASSERT_TRUE(verdicts.has_value());

    std::vector<IgnoreRules> rules;
    for (const auto& k : cases)
        rules.push_back(IgnoreRules::parse(k.rules));
    std::string excluded; // the folder git excluded last: the walker skips what lies below it
    for (std::size_t i = 0; i < queries.size(); ++i) {
        const Query& q = queries[i];
        if (!excluded.empty() && q.path.starts_with(excluded + "/"))
            continue;
        excluded.clear();
        const IgnoreMatch by_git = (*verdicts)[i];
        EXPECT_EQ(rules[q.case_index].match(q.path, q.folder), by_git)
            << "rules:\n"
            << visible(cases[q.case_index].rules) << "\npath: " << visible(q.path)
            << (q.folder ? " (folder)" : " (file)");
        if (by_git == I)
            excluded = q.path;
    }
}

TEST(IgnoreRules, NegationAnswersWhitelistNotNone) {
    const IgnoreRules rules = IgnoreRules::parse("*.o\n!keep.o\n");
    EXPECT_EQ(rules.match("x.o", false), I);
    EXPECT_EQ(rules.match("keep.o", false), W);
    EXPECT_EQ(rules.match("x.c", false), N);

    // A lone negation still speaks, so a deeper source can re-include what a shallower one
    // excludes.
    const IgnoreRules only_negation = IgnoreRules::parse("!*.c\n");
    EXPECT_EQ(only_negation.match("d/a.c", false), W);
    EXPECT_EQ(only_negation.match("d/a.h", false), N);
}

TEST(IgnoreRules, SourcesWithoutRulesAreEmpty) {
    EXPECT_TRUE(IgnoreRules().empty());
    EXPECT_EQ(IgnoreRules().match("x", false), N);
    // Comments, blank lines and patterns that can never match leave nothing behind.
    const IgnoreRules nothing = IgnoreRules::parse("# comment\n\n   \n\r\n[abc\nend\\\n!\n/\n");
    EXPECT_TRUE(nothing.empty());
    EXPECT_EQ(nothing.match("[abc", false), N);
    EXPECT_FALSE(IgnoreRules::parse("x").empty());
}

TEST(IgnoreRules, JudgesOnlyTheEntryItself) {
    // git would call "build/out.bin" ignored because its folder is; the walker never enters
    // that folder, so the entry alone is judged and no rule speaks about it.
    const IgnoreRules rules = IgnoreRules::parse("build/\n");
    EXPECT_EQ(rules.match("build", true), I);
    EXPECT_EQ(rules.match("build/out.bin", false), N);
}

TEST(IgnoreRules, FromPatternsTakesEachStringAsOneLine) {
    const std::vector<std::string> patterns = {"*.log", "!keep.log", "# not a rule", "tmp/ ",
                                               "a\nb"};
    const IgnoreRules rules = IgnoreRules::from_patterns(patterns);
    EXPECT_EQ(rules.match("x/y.log", false), I);
    EXPECT_EQ(rules.match("keep.log", false), W);
    EXPECT_EQ(rules.match("# not a rule", false), N);
    EXPECT_EQ(rules.match("tmp", true), I);
    EXPECT_EQ(rules.match("tmp", false), N);
    // A newline inside a string is an ordinary byte of the pattern, not a line break.
    EXPECT_EQ(rules.match("a\nb", false), I);
    EXPECT_EQ(rules.match("a", false), N);
    EXPECT_EQ(rules.match("b", false), N);
}

} // namespace
} // namespace dorvane::scanner

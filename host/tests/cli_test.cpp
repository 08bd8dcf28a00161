/*
 * Runs run_cli inside the test process, with temporary files as its two output streams, and checks
 * the exit code, standard output and standard error together. Fixtures are small temporary trees,
 * so expected sizes, paths and messages can be spelled out in full. Across these cases 0 means
 * success, 1 an operation that failed and 2 a misused command line. The help tests work in both
 * directions: they extract the flags from the printed text, compare them with a fixed set, and
 * hand each one back to the parsers.
 */
#include "cli.hpp"
#include "mode.hpp"
#include "version.hpp"

#include "dorvane/test_support/system.hpp"
#include "dorvane/test_support/temp_tree.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace dorvane::host {
namespace {

struct Captured {
    int code;
    std::string out;
    std::string err;
};

// Takes over the stream: it is closed here, which also deletes a tmpfile, so the caller must not
// use it again. The rewind is needed because writing left the position at the end, where a read
// would find nothing.
std::string slurp(std::FILE* f) {
    std::rewind(f);
    std::string s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    std::fclose(f);
    return s;
}

Captured run(std::vector<std::string> args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    // The command has to finish before either stream is read back, since slurp closes them.
    int code = run_cli(args, out, err);
    return {code, slurp(out), slurp(err)};
}

// Pins the JSON report byte for byte, key order and final newline included, with a file name that
// needs escaping. The one 5-byte file gives the root size 5, item_count 2 (the folder itself and
// the file) and child_count 1.
TEST(Cli, ScanPrintsJsonRecordsAndFailsClearly) {
    test_support::TempTree tree;
    const std::string root = tree.root();
    tree.file("a\"b", 5);
    // A fixed time, one day after the epoch in seconds, lets the expected text contain 86400 as
    // last_modified.
    tree.set_mtime("a\"b", 86400);

    auto ok = run({"--scan", root, "--json"});
    EXPECT_EQ(ok.code, 0) << ok.err;
    const std::string name = root.substr(root.rfind('/') + 1);
    // The allocated sizes are asked from the file system, because the space taken by 5 bytes
    // differs between file systems.
    EXPECT_EQ(ok.out,
              "{\"root\":{\"name\":\"" + name + "\",\"path\":\"" + root +
                  "\",\"size\":5,\"allocated\":" + std::to_string(test_support::disk_usage(root)) +
                  ",\"node_type\":\"Directory\","
                  "\"item_count\":2,\"last_modified\":null,\"child_count\":1},"
                  "\"children\":[{\"name\":\"a\\\"b\",\"path\":\"" +
                  root + "/a\\\"b\",\"size\":5,\"allocated\":" +
                  std::to_string(test_support::disk_usage(root + "/a\"b")) +
                  ",\"node_type\":\"File\","
                  "\"item_count\":1,\"last_modified\":86400,\"child_count\":0}]}\n");

    auto text = run({"--scan", root});
    EXPECT_EQ(text.code, 0);
    // The text report shows the quote as it is, without the backslash that JSON needs.
    EXPECT_NE(text.out.find("a\"b"), std::string::npos);

    auto missing = run({"--scan", root + "/nope"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "dorvane: Path not found: " + root + "/nope\n");
}

TEST(Cli, ExportImportAndCompare) {
    test_support::TempTree tree;
    tree.file("fx/deep/er/grows.log", 100);
    tree.file("fx/gone", 50);
    tree.file("fx/stays", 1000);
    const std::string fx = tree.path("fx");
    // The export is saved beside fx, not in it, so that the later scans and the comparison do not
    // count it.
    const std::string saved = tree.path("before.json");
    auto exported = run({"--scan", fx, "--export", saved});
    ASSERT_EQ(exported.code, 0) << exported.err;
    EXPECT_EQ(exported.out, "");
    auto to_stdout = run({"--scan", fx, "--export", "-"});
    EXPECT_EQ(to_stdout.code, 0);
    EXPECT_TRUE(to_stdout.out.starts_with("[1,2,{\"progname\":\"dorvane\"")) << to_stdout.out;

    // The import prints the scan's report.
    auto scanned = nlohmann::json::parse(run({"--scan", fx, "--json"}).out);
    auto imported = nlohmann::json::parse(run({"--import", saved, "--json"}).out);
    // Compares only these root fields and, below, the number of children; the other fields of the
    // report are not held to be equal here.
    for (const char* key : {"path", "size", "item_count", "child_count"})
        EXPECT_EQ(imported["root"][key], scanned["root"][key]) << key;
    EXPECT_EQ(imported["children"].size(), scanned["children"].size());

    // Makes one change of each kind: a file grows from 100 to 90,000 bytes, a new folder brings
    // 700, and a file of 50 disappears. fx/stays keeps its size.
    tree.file("fx/deep/er/grows.log", 90'000);
    tree.file("fx/new/one", 700);
    tree.remove("fx/gone");
    auto compared = run({"--compare", saved, fx});
    ASSERT_EQ(compared.code, 0) << compared.err;
    const std::string& o = compared.out;
    // The rows must come as grown, added, removed, which is also the order of falling change:
    // 89,900, 700 and 50 bytes. The new folder is looked for as one row with a trailing slash, the
    // grown file by its full path below fx.
    const auto grown = o.find("grown    deep/er/grows.log\n");
    const auto added = o.find("added    new/\n");
    const auto removed = o.find("removed  gone\n");
    EXPECT_TRUE(grown != std::string::npos && added != std::string::npos &&
                removed != std::string::npos && grown < added && added < removed)
        << o;
    // Either side of a comparison may be a saved export, so one file given twice must show no
    // difference.
    EXPECT_NE(run({"--compare", saved, saved}).out.find("no change"), std::string::npos);

    // fx/stays exists and can be read, so the failure comes from its content and the message gives
    // the position.
    auto bad = run({"--import", tree.path("fx/stays")});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.err, "dorvane: Cannot import " + tree.path("fx/stays") +
                           ": at byte 0 (line 1, column 1): the file does not start with '[': "
                           "not an export\n");
}

// Each problem must give code 2 and be the first line of standard error. The -1 case shows that a
// value starting with a dash is still taken as the value of --max-depth and then refused as a
// number.
TEST(Cli, UsageErrors) {
    struct {
        std::vector<std::string> args;
        std::string problem;
    } cases[] = {
        {{}, "nothing to do: give --scan PATH"},
        {{"--scan"}, "--scan needs a value"},
        {{"--scan", "/", "--max-depth", "-1"}, "--max-depth takes a whole number, not '-1'"},
        {{"--bogus"}, "unknown argument '--bogus'"},
        {{"--scan", "/", "--import", "x"}, "give only one of --scan, --import and --compare"},
        {{"--compare", "x"}, "--compare needs two values: OLD NEW"},
        {{"--compare", "x", "y", "--export", "z"},
         "--export takes a scan or an import, not a comparison"},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.code, 2);
        // rfind with position 0 is a starts-with test, so further lines, such as the hint about
        // --help, may follow.
        EXPECT_EQ(r.err.rfind("dorvane: " + c.problem + "\n", 0), 0u) << r.err;
    }
    auto help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("--scan PATH"), std::string::npos);
}

TEST(Cli, CallPrintsTheAnswerOrTheErrorText) {
    auto status = run({"--call", "scan_status", "{}"});
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(status.out, "{\"is_scanning\":false,\"current_path\":\"\",\"files_scanned\":0,"
                          "\"bytes_scanned\":0,\"error\":null,\"has_result\":false}\n");
    EXPECT_EQ(status.err, "");

    // The arguments leave out follow_symlinks. The refusal goes to standard error without the
    // "dorvane: " prefix that the scan and import errors carry, and standard output stays empty.
    auto refused =
        run({"--call", "start_scan", R"({"options":{"root":"/tmp","exclude_patterns":[]}})"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "invalid args `options` for command `start_scan`: missing field "
                           "`follow_symlinks`\n");

    // A started scan is settled before the call returns; its answer is null.
    auto started = run({"--call", "start_scan",
                        R"({"options":{"root":"/no/such/dorvane","follow_symlinks":false,)"
                        R"("exclude_patterns":[]}})"});
    // The root does not exist, yet the call succeeds: the answer says that the scan was started,
    // not how it ended.
    EXPECT_EQ(started.code, 0);
    EXPECT_EQ(started.out, "null\n");

    // The detection answers from its own pool; the driver waits for it.
    auto detected = run({"--call", "detect_cleanup_candidates", R"({"path":"/no/such/dorvane"})"});
    EXPECT_EQ(detected.code, 0);
    EXPECT_EQ(detected.out, "[]\n");

    // --call needs both a command name and its arguments; leaving out the second is a usage error,
    // not an empty argument list.
    EXPECT_EQ(run({"--call", "scan_status"}).code, 2);
}

} // namespace
} // namespace dorvane::host

namespace dorvane::host {
namespace {

using test_support::TempTree;

// What `--candidates PATH [--json]` prints; the run must succeed.
std::string capture_cli(const std::string& path, bool json) {
    std::vector<std::string> args{"--candidates", path};
    if (json)
        args.push_back("--json");
    auto ran = run(args);
    // An ASSERT macro returns without a value and so cannot be used in a function that returns a
    // string. After a failure here the caller's own checks still run on the output.
    EXPECT_EQ(ran.code, 0) << ran.err;
    return ran.out;
}

// The 3-byte temporary file comes before the 300-byte duplicate, so the order is not by falling
// size. Parsing the output and comparing the path proves that quote, backslash and newline survive
// the escaping.
TEST(CandidatesCli, JsonListsCandidatesInOrder) {
    TempTree t;
    t.write("Temp/quote\"d\\name\n", "abc");
    t.write("x1", std::string(300, 'x'));
    t.write("x2", std::string(300, 'x'));
    auto parsed = nlohmann::json::parse(capture_cli(t.root(), true));
    ASSERT_TRUE(parsed.is_array());
    // Three files give two candidates, because one of the two equal files is the copy to keep.
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0]["path"], t.path("Temp/quote\"d\\name\n"));
    EXPECT_EQ(parsed[0]["size"], 3);
    EXPECT_EQ(parsed[0]["category"], "TempFiles");
    EXPECT_EQ(parsed[1]["category"], "Duplicates");
    EXPECT_EQ(parsed[1]["size"], 300);
    EXPECT_EQ(capture_cli(t.path("absent"), true), "[]\n");
}

TEST(CandidatesCli, TextEndsWithTheTotal) {
    TempTree t;
    t.write("tmp/a", "12345");
    // A row holds category, size, path and description, separated by tabs; the last line gives the
    // count and the sum of the sizes.
    EXPECT_EQ(capture_cli(t.root(), false), "TempFiles\t5\t" + t.path("tmp/a") +
                                                "\tTemporary/cache file: a\n"
                                                "1 candidates, 5 bytes\n");
}

TEST(Cli, CandidatesListsDuplicatesAndRefusesBadArguments) {
    test_support::TempTree tree;
    const std::string root = tree.root();
    for (const char* name : {"a", "b"})
        tree.write(name, "same");
    auto ok = run({"--candidates", root, "--json"});
    EXPECT_EQ(ok.code, 0) << ok.err;
    // Either copy may be the one kept, so the test learns it from the output. Only the listed
    // extra has its path followed by its size: if that is b, then a was kept, and the other way
    // round.
    const bool a_first = ok.out.find(root + "/b\",\"size\":4") != std::string::npos;
    const std::string kept = a_first ? root + "/a" : root + "/b";
    const std::string extra = a_first ? root + "/b" : root + "/a";
    EXPECT_EQ(ok.out, "[{\"path\":\"" + extra +
                          "\",\"size\":4,\"category\":\"Duplicates\","
                          "\"description\":\"Duplicate of " +
                          kept + " (4 bytes)\",\"duplicate_of\":\"" + kept +
                          "\",\"identity\":null}]\n");
    EXPECT_EQ(run({"--candidates", root + "/missing", "--json"}).out, "[]\n");
    EXPECT_EQ(run({"--candidates"}).code, 2);
    EXPECT_EQ(run({"--candidates", root, "--xml"}).code, 2);
}

} // namespace
} // namespace dorvane::host

// The generated command-line texts against the parsers: every flag `--help` lists is one the
// program accepts, and every flag it accepts is listed.
namespace dorvane::host {
namespace {

// The flags that open the rows of --help's "Modes:" and "Options:" lists.
std::set<std::string> listed_flags(const std::string& help) {
    std::set<std::string> flags;
    std::istringstream lines(help);
    bool in_list = false;
    for (std::string line; std::getline(lines, line);) {
        // A heading opens a list and an empty line closes it, so text outside the two lists adds
        // no flags.
        if (line == "Modes:" || line == "Options:" || line.empty()) {
            in_list = !line.empty();
            continue;
        }
        // A row has its dash in the third column; wrapped lines with a deeper indent are passed
        // over.
        if (!in_list || line.rfind("  -", 0) != 0)
            continue;
        std::istringstream row(line);
        // Reads words only while they start with a dash, so "-h, --help" yields two flags and a
        // flag named later in the description is not counted.
        for (std::string word; row >> word && word[0] == '-';) {
            if (word.back() == ',')
                word.pop_back();
            flags.insert(word);
        }
    }
    return flags;
}

// Tries the flag as an option of --serve with the value 1, then as a mode by itself, then through
// run_cli. In the last step any other complaint counts as accepted: "--scan" alone fails with
// "needs a value", which shows that the parser knows it.
bool accepted(const std::string& flag) {
    if (auto serve = parse_mode({"--serve", flag, "1"}); serve && *serve)
        return true;
    if (auto mode = parse_mode({flag}); mode && *mode)
        return true;
    return run({flag}).err.find("unknown argument '" + flag + "'") == std::string::npos;
}

TEST(Cli, HelpListsExactlyTheFlagsTheParsersTake) {
    const Captured help = run({"--help"});
    ASSERT_EQ(help.code, 0);
    EXPECT_EQ(help.err, "");
    const std::set<std::string> expected = {
        "--serve",   "--port",           "--scan",       "--json",    "--follow-symlinks",
        "--exclude", "--max-depth",      "--candidates", "--call",    "-h",
        "--help",    "--version",        "--import",     "--compare", "--export",
        "-x",        "--one-file-system"};
    // Comparing whole sets catches both a flag missing from the help and one added there without
    // being entered above.
    EXPECT_EQ(listed_flags(help.out), expected);
    for (const std::string& flag : listed_flags(help.out))
        EXPECT_TRUE(accepted(flag)) << flag << " is listed by --help but refused";
    EXPECT_FALSE(accepted("--bogus")); // the check itself can fail
    EXPECT_NE(help.out.find("DORVANE_LOG_STYLE"), std::string::npos);
}

TEST(Cli, VersionAndUsageProblems) {
    const Captured version = run({"--version"});
    EXPECT_EQ(version.code, 0);
    // Only the first line is compared, so more lines may follow it. DORVANE_VERSION must be a
    // string literal, as it is joined to the text before it.
    EXPECT_EQ(version.out.substr(0, version.out.find('\n')), "dorvane " DORVANE_VERSION);

    const Captured bad = run({"--bogus"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_TRUE(bad.err.ends_with("Try 'dorvane --help' for more information.\n")) << bad.err;
}

} // namespace
} // namespace dorvane::host

/*
 * Checks how two scans are compared and how a place in one is looked up in the other. Most trees
 * are built in memory: small helpers concatenate export text, the importer parses it, and the
 * result goes to the comparison, whose entries are flattened to short strings for matching. Two
 * tests scan real folders instead, one of them reading its earlier state back from an exported
 * file. Paths in results are relative to each root, so the roots may differ.
 */
#include "dorvane/app/compare.hpp"
#include "dorvane/app/headless.hpp"
#include "dorvane/app/scan_file.hpp"
#include "dorvane/test_support/temp_tree.hpp"

#include <gtest/gtest.h>

namespace dorvane::app {
namespace {

using scanner::ScanTree;
using test_support::TempTree;

// The entries text must be empty or start with a comma, because it is appended right after the
// root's own header object.
ScanTree tree_of(const std::string& entries, const std::string& root = "/r") {
    auto tree = import_scan_text(R"([1,2,{},[{"name":")" + root + "\"}" + entries + "]]", "T");
    // A malformed fixture ends the test with the importer's reason instead of dereferencing a
    // result that holds no tree.
    if (!tree)
        throw std::runtime_error(tree.error());
    return std::move(*tree);
}

// The name goes in unescaped, so a caller can pass JSON escapes for the importer to decode.
std::string f(const std::string& name, std::uint64_t size) {
    return R"(,{"name":")" + name + R"(","asize":)" + std::to_string(size) + "}";
}
// A folder is a nested array whose first element is its own header. No size is given there, so its
// bytes come from the files inside.
std::string d(const std::string& name, const std::string& entries) {
    return R"(,[{"name":")" + name + "\"}" + entries + "]";
}

std::vector<std::string> listed(const Comparison& c) {
    std::vector<std::string> out;
    for (const ChangedEntry& e : c.entries)
        out.push_back(std::string(to_string(e.kind)) + " " + e.path);
    return out;
}

TEST(Compare, TheDeepestEntryThatExplainsAChangeIsListed) {
    const std::string same = d("lib", f("x", 10) + f("y", 20));
    const ScanTree before =
        tree_of(d("a", d("b", d("c", f("log", 100) + f("keep", 5)))) + f("gone", 30) + same);
    const ScanTree after = tree_of(d("a", d("b", d("c", f("log", 5000) + f("keep", 5)))) +
                                       d("new", f("n1", 700) + f("n2", 100)) + same,
                                   "/renamed/root");
    const Comparison c = compare_trees(before, after);
    // 100 + 5 + 30 + 10 + 20 before; 5000 + 5 + 700 + 100 + 10 + 20 after.
    EXPECT_EQ(c.bytes_before, 165u);
    EXPECT_EQ(c.bytes_after, 5835u);
    // Folders count as items, the root included: root, a, b, c, log, keep, gone, lib, x and y make
    // 10.
    EXPECT_EQ(c.items_before, 10u);
    EXPECT_EQ(c.items_after, 12u);
    // Not a, a/b, a/b/c or the root: the grown file explains their growth.
    EXPECT_EQ(listed(c),
              (std::vector<std::string>{"grown a/b/c/log", "added new", "removed gone"}));
    // The largest change comes first: log by 4900 bytes, new by 800, gone by 30. The indexes here
    // rely on that order.
    const ChangedEntry& added = c.entries[1];
    EXPECT_TRUE(added.folder);
    EXPECT_EQ(added.bytes_after, 800u);
    // The folder itself plus n1 and n2.
    EXPECT_EQ(added.items_after, 3u);
    EXPECT_EQ(c.entries[2].bytes_before, 30u);
    EXPECT_EQ(c.entries[2].bytes_after, 0u);
}

TEST(Compare, SpreadGrowthListsTheFolderAndTheTopIsBounded) {
    std::string before_files, after_files;
    for (int i = 0; i < 60; ++i) {
        before_files += f("f" + std::to_string(i), 100);
        // File i grows by i + 1 bytes, so the folder grows by 1830 in total while the largest
        // single growth is 60.
        after_files += f("f" + std::to_string(i), 100 + static_cast<std::uint64_t>(i) + 1);
    }
    const Comparison c =
        compare_trees(tree_of(d("logs", before_files)), tree_of(d("logs", after_files)), 50);
    ASSERT_EQ(c.entries.size(), 50u);
    // No single file carries half of the folder's growth: the folder itself explains it.
    EXPECT_EQ(c.entries[0].path, "logs");
    EXPECT_EQ(c.entries[0].kind, ChangeKind::Grown);
    EXPECT_EQ(c.entries[1].path, "logs/f59");
    // After the folder, entry k is file 60 - k, so the limit of 50 cuts the list at f11.
    EXPECT_EQ(c.entries[49].path, "logs/f11");

    // Items alone changing (an empty folder added) is a change too; shrinking is listed.
    const Comparison items =
        compare_trees(tree_of(f("big", 50)), tree_of(f("big", 40) + d("empty", "")));
    EXPECT_EQ(listed(items), (std::vector<std::string>{"shrunk big", "added empty"}));
}

TEST(Compare, ATreeWithItselfOrItsCopyElsewhereHasNoChange) {
    TempTree t;
    t.file("one/a/b", 1000);
    t.write("one/c", "xyz");
    t.file("two/a/b", 1000);
    t.write("two/c", "xyz");
    ScanOptions options;
    auto one = open_tree(t.path("one"), options);
    auto two = open_tree(t.path("two"), options);
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(compare_trees(*one, *one).entries.empty());
    const Comparison c = compare_trees(*one, *two);
    EXPECT_TRUE(c.entries.empty());
    EXPECT_EQ(c.bytes_before, c.bytes_after);
}

TEST(Compare, AnExportAgainstTheChangedFolder) {
    TempTree t;
    t.file("fx/deep/er/still/grows.log", 1000);
    t.file("fx/deep/other", 300);
    t.file("fx/old/remove-me", 2000);
    t.file("fx/stays", 4000);
    ScanOptions options;
    auto before = open_tree(t.path("fx"), options);
    ASSERT_TRUE(before);
    // The export is written beside fx, not inside it, so the second scan does not meet it as an
    // added entry.
    ASSERT_TRUE(export_scan(*before, t.path("before.json")));
    t.file("fx/deep/er/still/grows.log", 500'000);
    t.file("fx/added/one", 3000);
    t.file("fx/added/two", 1000);
    t.remove("fx/old/remove-me");
    auto old = open_tree(t.path("before.json"), options);
    auto now = open_tree(t.path("fx"), options);
    ASSERT_TRUE(old) << old.error();
    ASSERT_TRUE(now);
    // The changes are 499000, 4000 and 2000 bytes, which fixes the order.
    EXPECT_EQ(listed(compare_trees(*old, *now)),
              (std::vector<std::string>{"grown deep/er/still/grows.log", "added added",
                                        "removed old/remove-me"}));
}

// The earlier scan's entry at a place of the current one: by the path below each root, so
// across a renamed root, and nothing outside the root or where the earlier scan had nothing.
TEST(Compare, TheCounterpartOfAPlaceIsFoundByItsPathBelowEachRoot) {
    // The doubled backslash leaves a JSON escape for the importer to decode; the lookup below uses
    // the decoded name.
    const ScanTree before = tree_of(d("a", d("b", f("x", 10))) + f("\\u00e9t\\u00e9", 7));
    const ScanTree after = tree_of(d("a", d("b", f("x", 20)) + d("new", "")), "/else/where");
    const struct {
        std::string path;
        std::optional<std::uint64_t> size_before; // none: no counterpart
    } cases[] = {
        {"/else/where", 17},         {"/else/where/", 17},      {"/else/where/a", 10},
        {"/else/where/a/b/", 10},    {"/else/where/a/b/x", 10}, {"/else/where/\u00e9t\u00e9", 7},
        {"/else/where/a/new", {}},   {"/else/whereabouts", {}}, {"/r/a", {}},
        {"/else/where/a/b/x/y", {}},
    };
    for (const auto& c : cases) {
        // Only the root of the later tree matters for a match: the accented name is absent there
        // and is still found in the earlier one.
        const scanner::ScanNode* found = counterpart(before, after, c.path);
        EXPECT_EQ(found ? std::optional(found->size()) : std::nullopt, c.size_before) << c.path;
    }
    // Below a root of "/" every path is inside.
    const ScanTree at_top = tree_of(d("a", f("x", 3)), "/");
    EXPECT_EQ(counterpart(before, at_top, "/a/b")->size(), 10u);
}

} // namespace
} // namespace dorvane::app

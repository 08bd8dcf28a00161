/*
 * Builds trees with known equal and unequal files and checks which sets the search returns, in
 * what order, and which file of a set is kept. Many tests run the same tree or case through every
 * entry of `engines`, since threads and limits must not change the answer. Expected orders are
 * computed from the real listing of the folder, because sets of equal size follow the walk and a
 * file system may list names in any order. Modification times are set by hand wherever the kept
 * copy matters. The later tests cover links, changes during a run, unreadable files, trash folders
 * and the rule for the kept copy.
 */
#include "dorvane/cleanup/duplicates.hpp"

#include "dorvane/test_support/system.hpp"
#include "dorvane/test_support/temp_tree.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <ranges>

namespace dorvane::cleanup {
namespace {

using test_support::TempTree;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The ways the engine can run: one thread with every file of a group kept open and opened by
// name in its folder; two threads, large files finished as parallel tasks; two threads with
// files reopened and opened by whole path (group and folder limits too small). All must give
// the same answer.
const DuplicateOptions engines[] = {
    {.threads = 1, .max_open_per_group = 64, .max_kept_folders = 8192, .after_walk = {}},
    {.threads = 2, .max_open_per_group = 64, .max_kept_folders = 8192, .after_walk = {}},
    {.threads = 2, .max_open_per_group = 2, .max_kept_folders = 0, .after_walk = {}},
};

// One modification time for every `names` entry, so that the copy kept in a set is chosen by
// path alone.
void same_time(const TempTree& t, const std::vector<std::string>& names) {
    for (const std::string& n : names)
        t.set_mtime(n, 1'000'000);
}

// Paths in the order a set lists them when their times are equal: shortest first, then bytes.
std::vector<std::string> by_path(std::vector<std::string> paths) {
    // Length goes before bytes, so "zz" is listed ahead of "aaa".
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return paths;
}

// `names` (all in `folder`) ordered as the walk meets them: the folder's listing order.
std::vector<std::string> in_walk_order(const TempTree& t, const std::string& folder,
                                       std::vector<std::string> names) {
    const auto order = test_support::listing_order(t.path(folder));
    // A name missing from the listing gets the position past the end and so sorts last.
    auto position = [&](const std::string& n) {
        return std::find(order.begin(), order.end(), n) - order.begin();
    };
    std::sort(names.begin(), names.end(),
              [&](const auto& a, const auto& b) { return position(a) < position(b); });
    // Names become full paths only after the sort, because the listing holds bare names. An empty
    // folder stands for the root and adds no separator.
    for (auto& n : names)
        n = t.path(folder.empty() ? n : folder + "/" + n);
    return names;
}

struct ContentCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files; // name in the root, content
    std::vector<std::vector<std::string>> sets;             // expected sets, by name
};

// Two different seeds below 251 give contents that differ at every position, since the seed shifts
// every value by the same amount. Seeds 2 and 3, for example, start with 14 and 21. Cases that
// need a late or single difference use with_byte instead.
std::string pattern(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 7) % 251);
    return s;
}

// The string is taken by value, so `big` stays as it is. `at` must lie inside the string and `c`
// must differ from the byte there: `big` has 7 at position 0, 196 at 4096 and 69 at its end, none
// of them 'x', which is 120.
std::string with_byte(std::string s, std::size_t at, char c) {
    s[at] = c;
    return s;
}

// Several read buffers with an odd tail, and long enough to be finished as a task of its own.
const std::string big = pattern(1200 * 1024 + 17, 1);

// Files in a case have equal lengths, so only reading them can tell them apart. In "large copies"
// all five agree up to byte 1100000 and then split into two pairs and one file left alone.
// Position 4096 is the first byte after a prefix of 4096 bytes.
const ContentCase content_cases[] = {
    {"empty files never match", {{"e1", ""}, {"e2", ""}}, {}},
    {"three copies",
     {{"a", pattern(100, 2)}, {"b", pattern(100, 2)}, {"c", pattern(100, 2)}},
     {{"a", "b", "c"}}},
    {"equal length, other content", {{"a", pattern(100, 2)}, {"b", pattern(100, 3)}}, {}},
    {"differ in the last byte", {{"a", big}, {"b", with_byte(big, big.size() - 1, 'x')}}, {}},
    {"differ in the first byte", {{"a", big}, {"b", with_byte(big, 0, 'x')}}, {}},
    {"differ just past the prefix", {{"a", big}, {"b", with_byte(big, 4096, 'x')}}, {}},
    {"large copies",
     {{"a", big},
      {"b", big},
      {"c", with_byte(big, 1100000, 'y')},
      {"d", with_byte(big, 1100000, 'y')},
      {"e", with_byte(big, 1100000, 'z')}},
     {{"a", "b"}, {"c", "d"}}},
    {"two sets of one length",
     {{"a", pattern(5000, 4)},
      {"b", pattern(5000, 5)},
      {"c", pattern(5000, 4)},
      {"d", pattern(5000, 5)},
      {"e", pattern(5000, 6)}},
     {{"a", "c"}, {"b", "d"}}},
};

TEST(FindDuplicateGroups, GroupsFilesByWholeContent) {
    for (const ContentCase& c : content_cases) {
        TempTree t;
        for (const auto& [name, content] : c.files) {
            t.write(name, content);
            t.set_mtime(name, 1'000'000);
        }
        const auto order = test_support::listing_order(t.root());
        // Cuts the root and one separator off the path to get back the name that the listing uses.
        auto position = [&](const std::string& path) {
            return std::find(order.begin(), order.end(), path.substr(t.root().size() + 1)) -
                   order.begin();
        };
        // Every case's sets share one length, so they follow the walk order of the member the
        // walk meets first.
        std::vector<DuplicateGroup> expected;
        for (const auto& set : c.sets) {
            auto first = std::find_if(c.files.begin(), c.files.end(),
                                      [&](const auto& f) { return f.first == set.front(); });
            // in_walk_order serves here to turn names into full paths; by_path then fixes the
            // order within the set, which holds because all times are equal.
            expected.push_back({first->second.size(), by_path(in_walk_order(t, "", set))});
        }
        // A set's place is the earliest listing position among all its members. Its first path
        // cannot be used, as that one is chosen by length and bytes and may be listed late.
        auto walked_first = [&](const DuplicateGroup& g) {
            auto p = g.paths | std::views::transform(position);
            return *std::min_element(p.begin(), p.end());
        };
        std::sort(expected.begin(), expected.end(),
                  [&](const auto& a, const auto& b) { return walked_first(a) < walked_first(b); });
        for (const DuplicateOptions& engine : engines)
            EXPECT_EQ(find_duplicate_groups(t.root(), engine), expected)
                << c.name << " (threads " << engine.threads << ")";
    }
}

// Three large files give two candidates and two small ones give one. With equal times and lengths
// the lowest name is kept, so l1 and s1 appear only as the file that the others duplicate.
TEST(FindDuplicates, ReportsEveryCopyButTheKeptOneLargestFirst) {
    TempTree t;
    t.pattern_file("s1", 10, 1);
    t.pattern_file("s2", 10, 1);
    t.pattern_file("l1", 5000, 2);
    t.pattern_file("l2", 5000, 2);
    t.pattern_file("l3", 5000, 2);
    same_time(t, {"s1", "s2", "l1", "l2", "l3"});
    const std::vector<std::string> small{t.path("s1"), t.path("s2")};
    const std::vector<std::string> large{t.path("l1"), t.path("l2"), t.path("l3")};
    auto dup = [](const std::string& path, std::uint64_t size, const std::string& first) {
        return CleanupCandidate{path, size, CleanupCategory::Duplicates,
                                "Duplicate of " + first + " (" + std::to_string(size) + " bytes)",
                                first};
    };
    EXPECT_THAT(find_duplicates(t.root()),
                ElementsAre(dup(large[1], 5000, large[0]), dup(large[2], 5000, large[0]),
                            dup(small[1], 10, small[0])));
}

TEST(FindDuplicateGroups, EqualSizedSetsFollowTheWalkOfTheirFirstMember) {
    TempTree t;
    // Twelve sets of the same length in one folder, so only the walk order can order them.
    std::map<std::string, unsigned> seed_of;
    // The sets have 2, 3 or 4 copies in turn, 36 files in all, so sets are interleaved in most
    // listings.
    for (unsigned s = 0; s < 12; ++s)
        for (unsigned copy = 0; copy < 2 + s % 3; ++copy) {
            std::string name = "f" + std::to_string(s) + "_" + std::to_string(copy);
            t.pattern_file(name, 777, s);
            t.set_mtime(name, 1'000'000);
            seed_of[name] = s;
        }
    std::vector<DuplicateGroup> expected;
    std::map<unsigned, std::size_t> set_index;
    for (const std::string& name : test_support::listing_order(t.root())) {
        // The index is the size of `expected` before the push below, which is where the new set
        // will land. If f5_1 is listed first, seed 5 gets index 0, and later files of that seed
        // find the same entry.
        auto [it, fresh] = set_index.try_emplace(seed_of[name], expected.size());
        if (fresh)
            expected.push_back({777, {}});
        expected[it->second].paths.push_back(t.path(name));
    }
    // The loop above gathered paths in listing order; within a set the order is by path.
    for (DuplicateGroup& g : expected)
        g.paths = by_path(std::move(g.paths));
    for (const DuplicateOptions& engine : engines)
        for (int run = 0; run < 3; ++run)
            EXPECT_EQ(find_duplicate_groups(t.root(), engine), expected);
}

// There are two files on disk: x, reachable by its own name, a hard link, a symbolic link and a
// linked folder, and a separate copy. Which name of x is reported is left open; only the copy's
// path is checked.
TEST(FindDuplicateGroups, OneFileReachedTwiceIsNotItsOwnDuplicate) {
    DORVANE_SKIP_ON_WINDOWS("Wine makes no symbolic links (CreateSymbolicLinkW is a stub there); "
                            "the platform suite tests link classification");
    TempTree t;
    t.pattern_file("real/x", 300, 1);
    t.hardlink("real/x-hardlink", "real/x");
    t.symlink("real/x-symlink", t.path("real/x"));
    t.symlink("folder-link", t.path("real")); // the same folder again through a link
    t.pattern_file("other/copy", 300, 1);
    for (const DuplicateOptions& engine : engines) {
        auto groups = find_duplicate_groups(t.root(), engine);
        // The fatal form stops the test here, because the next lines index the first group.
        ASSERT_THAT(groups, SizeIs(1));
        ASSERT_THAT(groups[0].paths, SizeIs(2)) << "one path for the three names of x";
        EXPECT_TRUE(
            std::count(groups[0].paths.begin(), groups[0].paths.end(), t.path("other/copy")) == 1);
    }
}

// The links to an ancestor, to the folder itself and to the root lead to folders already entered,
// so a walk that did not remember them would go round. The links l1 and l2 point at each other and
// lead to no file.
TEST(FindDuplicateGroups, LinkLoopsEndAndFilesCountOnce) {
    DORVANE_SKIP_ON_WINDOWS("Wine makes no symbolic links (CreateSymbolicLinkW is a stub there); "
                            "the platform suite tests link classification");
    TempTree t;
    t.pattern_file("a/one", 50, 3);
    t.pattern_file("a/b/two", 50, 3);
    t.symlink("a/b/up", t.path("a")); // back to an ancestor
    t.symlink("a/b/self", ".");       // to itself
    t.symlink("a/b/root", t.root());  // to the root of the walk
    t.symlink("a/b/l1", "l2");        // a loop of two links
    t.symlink("a/b/l2", "l1");
    auto groups = find_duplicate_groups(t.root(), engines[0]);
    ASSERT_THAT(groups, SizeIs(1));
    EXPECT_THAT(groups[0].paths, SizeIs(2));
}

// The target lies in another tree, so the walk has to leave the root through the link. The copy is
// reported by the path through the link and not by its real place.
TEST(FindDuplicateGroups, FoldersThroughLinksAreWalked) {
    DORVANE_SKIP_ON_WINDOWS("Wine makes no symbolic links (CreateSymbolicLinkW is a stub there); "
                            "the platform suite tests link classification");
    TempTree outside;
    outside.pattern_file("target/copy", 80, 5);
    TempTree t;
    t.pattern_file("orig", 80, 5);
    t.symlink("linked", outside.path("target"));
    auto groups = find_duplicate_groups(t.root(), engines[0]);
    ASSERT_THAT(groups, SizeIs(1));
    EXPECT_THAT(groups[0].paths,
                ::testing::UnorderedElementsAre(t.path("orig"), t.path("linked/copy")));
}

struct ChangeCase {
    const char* name;
    std::string a, b;                            // contents at the walk
    std::function<void(const TempTree&)> change; // between walk and read
    // No value means that no set may be reported.
    std::optional<std::uint64_t> reported_size;  // the set's size, or no set
};

// Truncating rewrites the same file rather than putting a new one in its place. The stream is a
// temporary, so the content is written out and closed before the function returns.
void overwrite(const std::string& path, const std::string& content) {
    std::ofstream(test_support::native_path(path), std::ios::binary | std::ios::trunc) << content;
}
void append(const std::string& path, const std::string& content) {
    std::ofstream(test_support::native_path(path), std::ios::binary | std::ios::app) << content;
}

TEST(FindDuplicateGroups, FilesChangedAfterTheWalkAreComparedByNewContent) {
    const std::string p = pattern(9000, 1), q = pattern(9000, 2);
    // The contents start with equal lengths, so the walk sees a and b as possible copies in every
    // case. When both grow by "zz" they are still equal and form a set, but its size stays the
    // 9000 bytes seen by the walk and not 9002.
    const ChangeCase cases[] = {
        {"copy altered", p, p, [&](const TempTree& t) { overwrite(t.path("b"), q); }, {}},
        {"altered into a copy", p, q, [&](const TempTree& t) { overwrite(t.path("b"), p); }, 9000},
        {"both grew alike", p, p,
         [&](const TempTree& t) { append(t.path("a"), "zz"), append(t.path("b"), "zz"); }, 9000},
        {"one grew", p, p, [&](const TempTree& t) { append(t.path("b"), "zz"); }, {}},
        {"copy removed", p, p, [&](const TempTree& t) { t.remove("b"); }, {}},
    };
    for (const ChangeCase& c : cases) {
        // The options are copied because each run gets its own `after_walk`, and the tree is built
        // anew because the change alters it.
        for (DuplicateOptions engine : engines) {
            TempTree t;
            t.write("a", c.a);
            t.write("b", c.b);
            engine.after_walk = [&] { c.change(t); };
            auto groups = find_duplicate_groups(t.root(), engine);
            if (!c.reported_size) {
                EXPECT_THAT(groups, IsEmpty()) << c.name;
                continue;
            }
            ASSERT_THAT(groups, SizeIs(1)) << c.name;
            EXPECT_EQ(groups[0].size, *c.reported_size) << c.name;
        }
    }
}

// With both locked files out, the readable one in set1 has no partner left. The folder closed
// cannot be entered, so its pair is not seen either. The pair in open shows that the search goes
// on past both.
TEST(FindDuplicateGroups, UnreadableFilesAndFoldersTakeNoPart) {
    DORVANE_SKIP_ON_WINDOWS("permission bits make nothing unreadable on Windows");
    TempTree t;
    t.pattern_file("set1/readable", 400, 1);
    t.pattern_file("set1/locked1", 400, 1);
    t.pattern_file("set1/locked2", 400, 1);
    t.chmod("set1/locked1", 0); // unreadable for the unprivileged reader below
    t.chmod("set1/locked2", 0);
    t.pattern_file("closed/x", 500, 2);
    t.pattern_file("closed/y", 500, 2);
    t.chmod("closed", 0);
    t.pattern_file("open/x", 600, 3);
    t.pattern_file("open/y", 600, 3);
    same_time(t, {"open/x", "open/y"});
    // The paths are joined into one text because that is all the helper can bring back.
    auto text = test_support::run_as_nobody([&] {
        std::string out;
        for (const auto& g : find_duplicate_groups(t.root(), engines[0]))
            for (const auto& p : g.paths)
                out += p + "\n";
        return out;
    });
    ASSERT_TRUE(text.has_value());
    const auto open = in_walk_order(t, "open", {"x", "y"});
    EXPECT_EQ(*text, open[0] + "\n" + open[1] + "\n");
}

// The user's trash: the freedesktop one of $XDG_DATA_HOME on Linux, a volume's Recycle Bin on
// Windows (its name in any case).
#ifdef _WIN32
const std::string user_trash = "data/$Recycle.Bin", user_trash_files = "data/$RECYCLE.BIN/S-1-5-21";
#else
const std::string user_trash = "data/Trash", user_trash_files = "data/Trash/files";
#endif

TEST(FindDuplicates, TrashFoldersAreNotWalked) {
    TempTree t;
    for (const std::string& name :
         {std::string("docs/report.pdf"), std::string("docs/copy-of-report.pdf"),
          user_trash_files + "/report.pdf", std::string("mnt/.Trash-1000/files/report.pdf"),
          std::string("mnt/.Trash/1000/files/report.pdf")})
        t.pattern_file(name, 4096, 7);
#ifndef _WIN32 // Wine makes no symbolic links (CreateSymbolicLinkW is a stub there)
    t.symlink("trash-link", t.path(user_trash)); // the same trash through a link
#endif
    // The trash copies are the oldest: were they walked, one of them would be the copy kept.
    same_time(t, {"docs/report.pdf", "docs/copy-of-report.pdf"});
    t.set_mtime(user_trash_files + "/report.pdf", 1000);
    t.set_mtime("mnt/.Trash-1000/files/report.pdf", 1000);
    t.set_mtime("mnt/.Trash/1000/files/report.pdf", 1000);
    // This makes data/Trash the user's trash for the test. Its name does not begin with ".Trash",
    // so it is known only through the variable.
    test_support::ScopedVariable data("XDG_DATA_HOME", t.path("data"));
    // Both files in docs have the same time, so the shorter path is the one kept.
    const std::string kept = t.path("docs/report.pdf");
    const std::string description = "Duplicate of " + kept + " (4096 bytes)";
    for (const DuplicateOptions& engine : engines)
        EXPECT_THAT(find_duplicates(t.root(), engine),
                    ElementsAre(CleanupCandidate{t.path("docs/copy-of-report.pdf"), 4096,
                                                 CleanupCategory::Duplicates, description, kept}));
    // Now the user's trash holds two equal files, a set that a walk starting there would report if
    // the trash were not recognised.
    t.pattern_file(user_trash_files + "/report-copy.pdf", 4096, 7);
    // The roots include folders inside a trash as well as a trash itself, so the folders above the
    // given root must be looked at too.
    std::vector<std::string> roots{user_trash, user_trash_files, "mnt/.Trash-1000",
                                   "mnt/.Trash/1000/files"};
#ifndef _WIN32
    // Here the text of the root contains no trash path; only the place it leads to does.
    roots.push_back("trash-link/files");
#endif
    for (const std::string& root : roots)
        EXPECT_THAT(find_duplicate_groups(t.path(root)), IsEmpty()) << root << " as the root";
}

TEST(KeepBefore, OutsideTemporaryAndCacheThenOldestThenShortestThenBytes) {
    using Time = std::optional<std::uint64_t>;
    // In each case `kept` must win over `other`. A path in a temporary or cache folder loses
    // first, then age decides, then length.
    struct Case {
        const char* why;
        CopyFacts kept, other;
    };
    // Several rows set a later criterion against the winner to prove the order of the rules:
    // /h/docs/a is kept though newer, /h/long/path/a though longer, and /h/zz though its bytes
    // sort after /h/aaa. A folder counts by its whole name, so tmpfile is ordinary. A missing time
    // stands for one before 1970 and beats 0.
    const Case cases[] = {
        {"temporary folder loses to a newer copy", {"/h/docs/a", 900}, {"/h/tmp/a", 100}},
        {"cache folder", {"/h/b", 900}, {"/h/.cache/x/a", 100}},
        {"Code Cache", {"/h/b", 900}, {"/h/Code Cache/a", 100}},
        {"a name containing tmp is no temporary folder", {"/h/tmpfile", 100}, {"/h/a", 900}},
        {"older first", {"/h/long/path/a", 100}, {"/h/a", 200}},
        {"a time before 1970 is the oldest", {"/h/long/a", Time{}}, {"/h/a", 0}},
        {"both in a cache: older first", {"/h/Cache/long/a", 100}, {"/h/tmp/a", 200}},
        {"same time: shorter path", {"/h/zz", 100}, {"/h/aaa", 100}},
        {"same time and length: bytes", {"/h/ab", 100}, {"/h/bÿ", 100}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(keep_before(c.kept, c.other)) << c.why;
        // The reverse must be false as well, since an order that said yes both ways could not be
        // used for sorting.
        EXPECT_FALSE(keep_before(c.other, c.kept)) << c.why;
    }
    EXPECT_FALSE(keep_before({"/h/a", 1}, {"/h/a", 1})) << "irreflexive";
}

// tmp/oldest has the lowest time but lies in a temporary folder. b/older and aa/older share the
// time 500, and the first is kept because its path is one character shorter.
TEST(FindDuplicates, TheKeptCopyIsChosenByTheRuleNotTheListing) {
    TempTree t;
    for (const char* name : {"tmp/oldest", "b/older", "a/new", "aa/older"})
        t.pattern_file(name, 300, 9);
    t.set_mtime("tmp/oldest", 100);
    t.set_mtime("b/older", 500);
    t.set_mtime("aa/older", 500);
    t.set_mtime("a/new", 900);
    const std::string kept = t.path("b/older");
    auto copy = [&](const char* name) {
        return CleanupCandidate{t.path(name), 300, CleanupCategory::Duplicates,
                                "Duplicate of " + kept + " (300 bytes)", kept};
    };
    for (const DuplicateOptions& engine : engines)
        EXPECT_THAT(find_duplicates(t.root(), engine),
                    ElementsAre(copy("aa/older"), copy("a/new"), copy("tmp/oldest")));
}

// A plain file given as the root yields an empty list, just as a missing path does.
TEST(FindDuplicateGroups, MissingFolderOrFileGivesNothing) {
    TempTree t;
    t.pattern_file("f", 10, 1);
    EXPECT_THAT(find_duplicate_groups(t.path("absent")), IsEmpty());
    EXPECT_THAT(find_duplicate_groups(t.path("f")), IsEmpty());
}

} // namespace
} // namespace dorvane::cleanup

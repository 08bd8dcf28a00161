/*
 * Tests the measuring and moving of selected paths without using the system trash. Each test
 * builds a temporary tree, names paths in it and compares the report or outcome with exact sizes
 * and error texts. The clean-up tests hand cleanup_selected a function from FakeTrash, which
 * renames items into a folder of the same tree and records each call. A test can thus inject
 * failures and also see which paths reached the trash at all.
 */
#include "dorvane/cleanup/removal.hpp"
#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/path.hpp"

#include "dorvane/test_support/temp_tree.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

namespace dorvane::cleanup {
namespace {

using test_support::TempTree;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// What the system says of a path that names nothing.
#ifdef _WIN32
const std::string no_such_file = platform::FsError{2 /* ERROR_FILE_NOT_FOUND */}.message();
#else
const std::string no_such_file = "No such file or directory";
#endif
#ifdef _WIN32
const std::string nothing_moved = "Nothing was moved to the Recycle Bin: ";
#else
const std::string nothing_moved = "Nothing was moved to the trash: ";
#endif

TEST(DryRun, MeasuresExistingPathsInRequestOrder) {
    TempTree t;
    t.pattern_file("f2048", 2048, 1);
    t.folder("empty");
    t.write("d/a", std::string(100, 'a'));
    t.write("d/sub/b", std::string(10, 'b'));
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::vector<DryRunItem> items;
        std::uint64_t total;
    };
    const std::string sep(1, platform::path_separator);
    // The dry run adds up items as requested, overlaps included: d holds 100 + 10 = 110 bytes, and
    // naming d/a as well brings the total to 210. Likewise f2048 named twice counts as 4096. The
    // clean-up instead counts such bytes once, as the last test here checks.
    std::vector<Case> cases = {
        {"nothing", {}, {}, 0},
        {"missing left out",
         {t.path("absent"), t.path("f2048") + std::string("\0junk", 5), t.path("f2048")},
         {{t.path("f2048"), 2048, true}},
         2048},
        {"empty folder", {t.path("empty")}, {{t.path("empty"), 0, true}}, 0},
        {"folder and a file in it",
         {t.path("d"), t.path("d/a")},
         {{t.path("d"), 110, true}, {t.path("d/a"), 100, true}},
         210},
        {"same path twice",
         {t.path("f2048"), t.path("f2048")},
         {{t.path("f2048"), 2048, true}, {t.path("f2048"), 2048, true}},
         4096},
        {"refused left out",
         {"f2048", t.path("d") + sep, t.root() + sep + sep + "d/./sub", t.path("d/sub/.."),
          std::string(1, platform::path_separator), t.path("d/sub")},
         {{t.path("d/sub"), 10, true}},
         10},
    };
#ifdef _WIN32
    cases.push_back({"a drive root refused",
                     {"C:\\", "c:/", t.path("empty")},
                     {{t.path("empty"), 0, true}},
                     0});
#else // Wine makes no symbolic links (CreateSymbolicLinkW is a stub there)
    // The links are made before the loop below runs, so the cases above that expect 110 bytes for
    // d are measured with this link already inside it.
    t.symlink("d/link", t.path("f2048"));  // not counted inside a folder
    t.symlink("to-file", t.path("f2048")); // measured as the link itself
    t.symlink("dangling", t.path("absent"));
    // A symbolic link's own size is the length of the target text it stores, so the expected
    // figures follow from path lengths and vary with the temporary folder's name.
    const std::uint64_t link_size = t.path("f2048").size();
    const std::uint64_t dangling_size = t.path("absent").size();
    cases.push_back(
        {"links as themselves",
         {t.path("to-file"), t.path("dangling")},
         {{t.path("to-file"), link_size, true}, {t.path("dangling"), dangling_size, true}},
         link_size + dangling_size});
#endif
    for (const Case& c : cases) {
        const DryRunReport report = dry_run_cleanup(c.paths);
        EXPECT_EQ(report.items, c.items) << c.name;
        EXPECT_EQ(report.total_freed, c.total) << c.name;
        EXPECT_EQ(report.total_items, c.items.size()) << c.name;
    }
}

// A trash that "moves" by renaming into a holding folder, and fails the calls it is told to.
class FakeTrash {
  public:
    // The holding folder lies inside the test's tree, which keeps each rename on one file system
    // and lets the tree's destructor remove the moved items too.
    FakeTrash(const TempTree& t, std::set<int> failing) : tree_(t), failing_(std::move(failing)) {
        tree_.folder("held");
    }
    // The returned function captures this, so the FakeTrash must outlive every use of it.
    TrashFunction function() {
        return
            [this](const std::string& path, std::string_view) -> std::expected<void, std::string> {
                // Recording comes before the failure check, so call numbers start at 1 and failed
                // calls use up a number as well: with {2}, the second call fails and the third
                // goes through.
                calls.push_back(path);
                if (failing_.contains(static_cast<int>(calls.size())))
                    return std::unexpected("injected failure " + std::to_string(calls.size()));
                // Naming the held item after its call number keeps two items with the same file
                // name from colliding.
                std::string to = tree_.path("held/" + std::to_string(calls.size()));
                if (std::rename(path.c_str(), to.c_str()) != 0)
                    return std::unexpected("rename");
                return {};
            };
    }
    std::vector<std::string> calls;

  private:
    // Kept as a reference, so the tree must be declared before the fake trash and outlive it.
    const TempTree& tree_;
    std::set<int> failing_;
};

TEST(CleanupSelected, AFailingPathDoesNotStopTheOthers) {
    TempTree t;
    t.write("a", std::string(10, 'a'));
    t.write("b", std::string(20, 'b'));
    t.write("c", std::string(30, 'c'));
    FakeTrash trash(t, {2});
    const std::vector<std::string> paths{t.path("a"), t.path("b"), t.path("c")};
    auto outcome = cleanup_selected(paths, trash.function());
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->removed, 2u);
    // Only a and c count, 10 + 30 = 40; the 20 bytes of b were measured for nothing, since its
    // move failed.
    EXPECT_EQ(outcome->freed, 40u);
    EXPECT_THAT(outcome->failed, ElementsAre(CleanupFailure{t.path("b"), "injected failure 2"}));
    EXPECT_FALSE(test_support::exists(t.path("a")));
    EXPECT_EQ(test_support::read_file(t.path("b")), std::string(20, 'b')) << "kept, untouched";
    EXPECT_FALSE(test_support::exists(t.path("c")));
}

TEST(CleanupSelected, MissingPathIsReportedWithoutCallingTheTrash) {
    TempTree t;
    t.write("a", "xyz");
    t.write("b", "kept");
    FakeTrash trash(t, {});
    // The system would read the second text only up to the NUL, which names b.
    const std::string nul_path = t.path("b") + std::string("\0/x", 3);
    const std::vector<std::string> paths{t.path("absent"), nul_path, t.path("a")};
    auto outcome = cleanup_selected(paths, trash.function());
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->removed, 1u);
    EXPECT_EQ(outcome->freed, 3u);
    // Failures come back in request order, and each carries the path text exactly as it was passed
    // in, including the NUL.
    EXPECT_THAT(
        outcome->failed,
        ElementsAre(CleanupFailure{t.path("absent"), no_such_file},
                    CleanupFailure{nul_path, "the path holds a NUL character and names no file"}));
    EXPECT_TRUE(test_support::exists(t.path("b")));
    EXPECT_THAT(trash.calls, ElementsAre(t.path("a")));
}

TEST(CleanupSelected, FailsOnlyWhenNothingMovedAndNamesEveryPath) {
    TempTree t;
    t.write("a", "1");
    t.write("b", "2");
    // The missing path never reaches the trash and so takes no call number: a is call 1 and b is
    // call 2, although b stands third in the request.
    FakeTrash trash(t, {1, 2});
    const std::vector<std::string> paths{t.path("a"), t.path("absent"), t.path("b")};
    auto outcome = cleanup_selected(paths, trash.function());
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), nothing_moved + t.path("a") + ": injected failure 1; " +
                                   t.path("absent") + ": " + no_such_file + "; " + t.path("b") +
                                   ": injected failure 2");
    EXPECT_TRUE(test_support::exists(t.path("a")));
    EXPECT_TRUE(test_support::exists(t.path("b")));

    // An empty request moves nothing either, yet it counts as success with an outcome of default
    // values, because no path failed.
    auto empty = cleanup_selected(std::vector<std::string>{}, trash.function());
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, CleanupOutcome{});
}

TEST(CleanupSelected, LongFailureListIsShortened) {
    TempTree t;
    FakeTrash trash(t, {});
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i)
        paths.push_back(t.path("absent" + std::to_string(i)));
    auto outcome = cleanup_selected(paths, trash.function());
    ASSERT_FALSE(outcome.has_value());
    // Of the eight failures the first five, absent0 to absent4, are spelled out, and the remaining
    // 8 - 5 = 3 are only counted.
    EXPECT_THAT(outcome.error(),
                HasSubstr(t.path("absent4") + ": " + no_such_file + "; and 3 more"));
    EXPECT_THAT(outcome.error(), ::testing::Not(HasSubstr("absent5")));
}

TEST(CleanupSelected, RepeatsAndPathsInsideMovedFoldersGoOnce) {
    TempTree t;
    t.write("d/x", std::string(7, 'x'));
    t.write("d/sub/y", std::string(5, 'y'));
#ifndef _WIN32 // Wine makes no symbolic links (CreateSymbolicLinkW is a stub there)
    t.symlink("d/link", t.root()); // not counted, not followed
#endif
    const std::string sep(1, platform::path_separator);
    t.write("e", std::string(3, 'e'));
    t.write("dx", std::string(2, 'z')); // shares a prefix with "d", but is not inside it
    FakeTrash trash(t, {});
    // The repeated e and d/x, which leaves together with d, are dropped without a failure. The
    // same folder with a trailing separator is refused by the path rules instead, so it is listed
    // as failed and not treated as a repeat of d.
    const std::vector<std::string> paths{t.path("e"),       t.path("d"), t.path("d/x"),
                                         t.path("d") + sep, t.path("e"), t.path("dx")};
    auto outcome = cleanup_selected(paths, trash.function());
    ASSERT_TRUE(outcome.has_value());
    EXPECT_THAT(trash.calls, ElementsAre(t.path("e"), t.path("d"), t.path("dx")));
    EXPECT_EQ(outcome->removed, 3u);
    // d counts 7 + 5 = 12 bytes. Once the folder is moved its size can no longer be read at the
    // old path, so the measuring has to come first.
    EXPECT_EQ(outcome->freed, 3u + 12u + 2u) << "the folder measured before its move";
    EXPECT_THAT(outcome->failed,
                ElementsAre(CleanupFailure{t.path("d") + sep,
                                           "the path holds an empty, \".\" or \"..\" part"}));
}

} // namespace
} // namespace dorvane::cleanup

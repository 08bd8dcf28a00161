// The clean-up through the real system trash (GIO). The trash is pointed at a temporary folder
// before GLib first reads the environment, so no test touches the user's own trash.
#include "dorvane/cleanup/removal.hpp"
#include "dorvane/platform/trash.hpp"

#include "dorvane/test_support/system.hpp"
#include "dorvane/test_support/temp_tree.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

// GLib 2.74 leaks two small strings inside g_file_trash when the final rename is refused (the
// escaped original path and the record text); the leak is the library's, not this program's.
// GLib has no frame pointers, so the suppression needs the slow unwinder to see libgio.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgio-2.0.so\n";
}
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

namespace dorvane::cleanup {
namespace {

using test_support::TempTree;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Created before any test runs (GLib caches XDG_DATA_HOME on first use), removed at exit.
struct TrashHome {
    TrashHome() {
        ::setenv("XDG_DATA_HOME", home.path("data").c_str(), 1);
        ::setenv("HOME", home.root().c_str(), 1);
    }
    TempTree home;
    std::string files(const std::string& name) const {
        return home.path("data/Trash/files/" + name);
    }
    std::string info(const std::string& name) const {
        return home.path("data/Trash/info/" + name + ".trashinfo");
    }
};
const TrashHome& trash_home() {
    static const TrashHome home;
    return home;
}
const TrashHome& eager = trash_home();

using test_support::set_immutable;

TEST(SystemTrash, FilesAndFoldersLandInTheTrashWithTheirRecords) {
    TempTree t;
    t.write("doomed-file.txt", "hello");
    t.write("doomed-folder/a", std::string(100, 'a'));
    t.write("doomed-folder/sub/b", std::string(20, 'b'));
    const std::vector<std::string> paths{t.path("doomed-file.txt"), t.path("doomed-folder")};
    auto outcome = cleanup_selected(paths);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->removed, 2u);
    EXPECT_EQ(outcome->freed, 125u);
    EXPECT_THAT(outcome->failed, IsEmpty());

    const TrashHome& home = trash_home();
    EXPECT_FALSE(test_support::exists(t.path("doomed-file.txt")));
    EXPECT_EQ(test_support::read_file(home.files("doomed-file.txt")), "hello");
    EXPECT_EQ(test_support::read_file(home.files("doomed-folder/sub/b")), std::string(20, 'b'));
    for (const char* name : {"doomed-file.txt", "doomed-folder"}) {
        const std::string record = test_support::read_file(home.info(name));
        EXPECT_THAT(record, HasSubstr("[Trash Info]\n")) << name;
        EXPECT_THAT(record, HasSubstr("\nPath=" + t.path(name) + "\n")) << name;
        EXPECT_THAT(record, HasSubstr("\nDeletionDate=")) << name;
    }
}

TEST(SystemTrash, RefusedPathsStayWhereTheyAre) {
    TempTree t;
    t.write("keep-immutable", "cannot move me");
    t.write("movable", "1234");
    const bool immutable = set_immutable(t.path("keep-immutable"), true);
    TempTree shm("/dev/shm"); // tmpfs: no trash there
    shm.write("keep-on-tmpfs", "tmpfs data");

    std::vector<std::string> paths{t.path("absent"), shm.path("keep-on-tmpfs"), t.path("movable")};
    if (immutable)
        paths.push_back(t.path("keep-immutable"));
    auto outcome = cleanup_selected(paths);
    if (immutable)
        set_immutable(t.path("keep-immutable"), false);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->removed, 1u);
    EXPECT_EQ(outcome->freed, 4u);
    ASSERT_EQ(outcome->failed.size(), paths.size() - 1);
    EXPECT_EQ(outcome->failed[0].path, t.path("absent"));
    EXPECT_EQ(outcome->failed[1].path, shm.path("keep-on-tmpfs"));
    EXPECT_THAT(outcome->failed[1].error, HasSubstr("not supported"));
    EXPECT_EQ(test_support::read_file(shm.path("keep-on-tmpfs")), "tmpfs data");
    if (immutable) {
        EXPECT_EQ(outcome->failed[2].path, t.path("keep-immutable"));
        EXPECT_EQ(test_support::read_file(t.path("keep-immutable")), "cannot move me");
        EXPECT_FALSE(test_support::exists(trash_home().info("keep-immutable")))
            << "no stray record";
    } else {
        ADD_FAILURE() << "the immutable case was not run: the file system refuses the attribute";
    }
}

TEST(SystemTrash, NothingMovableFailsTheCallNamingThePaths) {
    TempTree shm("/dev/shm");
    shm.write("a", "x");
    const std::vector<std::string> paths{shm.path("a")};
    auto outcome = cleanup_selected(paths);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_THAT(outcome.error(),
                HasSubstr("Nothing was moved to the trash: " + shm.path("a") + ": "));
    EXPECT_EQ(test_support::read_file(shm.path("a")), "x");
}

// Every entry of the test trash's files folder by name.
std::set<std::string> trashed_names() {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator(trash_home().home.path("data/Trash/files"), ec))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(SystemTrash, PathsThePathRulesRefuseNeverReachTheTrash) {
    const TrashHome& home = trash_home();
    TempTree t;
    t.write("rules-movable", "go");
    t.write("rules-kept/a", "a");
    t.write("mnt/.Trash-1000/files/z", "z");
    t.write("rules-earlier", "in the trash already");
    ASSERT_TRUE(platform::move_to_trash(t.path("rules-earlier")).has_value());
    std::set<std::string> before = trashed_names();

    const std::string odd = "the path holds an empty, \".\" or \"..\" part";
    const std::string kept = "the root, the home folder and the folders above it are never moved";
    const std::string in_trash = "items in a trash folder are never moved";
    const std::vector<CleanupFailure> refused{
        {"rules-kept", "the path is not absolute"},
        {t.path("rules-kept/.."), odd},
        {t.root() + "//rules-kept", odd},
        {t.path("rules-kept/./a"), odd},
        {"/", kept},
        {home.home.root(), kept},
        {home.files("rules-earlier"), in_trash},
        {home.info("rules-earlier"), in_trash},
        {home.home.path("data/Trash"), in_trash},
        {t.path("mnt/.Trash-1000/files/z"), in_trash},
    };
    std::vector<std::string> paths;
    for (const CleanupFailure& f : refused)
        paths.push_back(f.path);
    paths.push_back(t.path("rules-movable"));

    auto outcome = cleanup_selected(paths);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->removed, 1u);
    EXPECT_EQ(outcome->freed, 2u);
    EXPECT_EQ(outcome->failed, refused);
    before.insert("rules-movable");
    EXPECT_EQ(trashed_names(), before) << "only the movable file joined the trash";
    EXPECT_EQ(test_support::read_file(home.files("rules-earlier")), "in the trash already");
    EXPECT_TRUE(test_support::exists(home.info("rules-earlier"))) << "its record stays";
    EXPECT_EQ(test_support::read_file(t.path("rules-kept/a")), "a");
    EXPECT_EQ(test_support::read_file(t.path("mnt/.Trash-1000/files/z")), "z");
}

TEST(SystemTrash, LinksAreMeasuredAndMovedAsThemselvesDanglingOrNot) {
    TempTree t;
    t.pattern_file("big/data", 1 << 20, 3);
    t.symlink("link-to-big", t.path("big"));
    t.symlink("link-dangling", t.path("absent"));
    const std::vector<std::string> paths{t.path("link-to-big"), t.path("link-dangling")};

    const DryRunReport dry = dry_run_cleanup(paths);
    const std::uint64_t own = t.path("big").size() + t.path("absent").size();
    EXPECT_EQ(dry.total_freed, own);
    EXPECT_EQ(dry.total_items, 2u);

    auto outcome = cleanup_selected(paths);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->removed, 2u);
    EXPECT_EQ(outcome->freed, own) << "the links' own sizes, not the folder's";
    EXPECT_THAT(outcome->failed, IsEmpty());
    const TrashHome& home = trash_home();
    EXPECT_TRUE(std::filesystem::is_symlink(home.files("link-to-big")));
    EXPECT_TRUE(std::filesystem::is_symlink(home.files("link-dangling")));
    EXPECT_FALSE(test_support::exists(t.path("link-to-big")));
    EXPECT_FALSE(test_support::exists(t.path("link-dangling")));
    EXPECT_EQ(std::filesystem::file_size(t.path("big/data")), 1u << 20) << "the target stays";
}

TEST(SystemTrash, ALinkIsMovedItselfAndItsTargetStays) {
    TempTree t;
    t.write("target", "stay");
    t.symlink("the-link", t.path("target"));
    ASSERT_TRUE(platform::move_to_trash(t.path("the-link")).has_value());
    EXPECT_FALSE(test_support::exists(t.path("the-link")));
    EXPECT_EQ(test_support::read_file(t.path("target")), "stay");
}

} // namespace
} // namespace dorvane::cleanup

namespace dorvane::cleanup {
namespace {

TEST(SystemTrash, APathHoldingNulIsRefusedNotCut) {
    test_support::TempTree t;
    t.write("target", "stay");
    // Cut at the NUL, this text would name the target.
    auto moved = platform::move_to_trash(t.path("target") + std::string("\0/x", 3));
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error(), "the path holds a NUL character and names no file");
    EXPECT_EQ(test_support::read_file(t.path("target")), "stay");
}

} // namespace
} // namespace dorvane::cleanup

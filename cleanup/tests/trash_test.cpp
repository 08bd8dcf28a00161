// The clean-up through the real system trash. The trash is pointed at a temporary folder before
// any test runs, so no test touches the user's own trash.
#include "dorvane/cleanup/removal.hpp"
#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/trash.hpp"

#include "dorvane/test_support/system.hpp"
#include "dorvane/test_support/temp_tree.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace dorvane::cleanup {
namespace {

using test_support::TempTree;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Created before any test runs, removed at exit.
struct TrashHome {
    // The member home is constructed before this body runs, so its path is ready here. Both
    // variables must be set before the first use of the trash.
    TrashHome() {
        ::setenv("XDG_DATA_HOME", home.path("data").c_str(), 1);
        ::setenv("HOME", home.root().c_str(), 1);
    }
    TempTree home;
    // All tests in this file share one trash, so looking an item up by its original name relies on
    // no earlier test having left an item of that name there.
    std::string files(const std::string& name) const {
        return home.path("data/Trash/files/" + name);
    }
    std::string info(const std::string& name) const {
        return home.path("data/Trash/info/" + name + ".trashinfo");
    }
};
// The local static is built on the first call, which makes it usable during static initialization
// too, and it is destroyed at exit, taking the test trash with it.
const TrashHome& trash_home() {
    static const TrashHome home;
    return home;
}
// Forces the construction during static initialization, before the tests start. Tests such as
// ALinkIsMovedItselfAndItsTargetStays never call trash_home() themselves and would otherwise run
// with the user's own environment if run alone.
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
    // The five bytes of "hello" plus 100 + 20 for the files in the folder.
    EXPECT_EQ(outcome->freed, 125u);
    EXPECT_THAT(outcome->failed, IsEmpty());

    const TrashHome& home = trash_home();
    EXPECT_FALSE(test_support::exists(t.path("doomed-file.txt")));
    EXPECT_EQ(test_support::read_file(home.files("doomed-file.txt")), "hello");
    EXPECT_EQ(test_support::read_file(home.files("doomed-folder/sub/b")), std::string(20, 'b'));
    for (const char* name : {"doomed-file.txt", "doomed-folder"}) {
        const std::string record = test_support::read_file(home.info(name));
        EXPECT_THAT(record, HasSubstr("[Trash Info]\n")) << name;
        // The newlines on both sides pin the match to a whole line. Comparing with the plain path
        // works only while it holds no characters that the record escapes; the test with the name
        // that is not text shows such an escape.
        EXPECT_THAT(record, HasSubstr("\nPath=" + t.path(name) + "\n")) << name;
        EXPECT_THAT(record, HasSubstr("\nDeletionDate=")) << name;
    }
}

TEST(SystemTrash, RefusedPathsStayWhereTheyAre) {
    TempTree t;
    t.write("keep-immutable", "cannot move me");
    t.write("movable", "1234");
    // Setting the attribute can be refused, so the result decides whether this path joins the
    // request. The other paths are checked either way, and the last branch below then reports the
    // gap as a failure.
    const bool immutable = set_immutable(t.path("keep-immutable"), true);
    TempTree shm("/dev/shm"); // tmpfs: no trash there
    shm.write("keep-on-tmpfs", "tmpfs data");

    std::vector<std::string> paths{t.path("absent"), shm.path("keep-on-tmpfs"), t.path("movable")};
    if (immutable)
        paths.push_back(t.path("keep-immutable"));
    auto outcome = cleanup_selected(paths);
    // The attribute is cleared before the first ASSERT, which would leave the test on failure: an
    // immutable file could not be removed by the tree's destructor.
    if (immutable)
        set_immutable(t.path("keep-immutable"), false);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->removed, 1u);
    EXPECT_EQ(outcome->freed, 4u);
    // Only the movable file succeeds, so two failures are expected, or three with the immutable
    // file. This must be an ASSERT because the lines below index into the list.
    ASSERT_EQ(outcome->failed.size(), paths.size() - 1);
    EXPECT_EQ(outcome->failed[0].path, t.path("absent"));
    EXPECT_EQ(outcome->failed[1].path, shm.path("keep-on-tmpfs"));
    EXPECT_THAT(outcome->failed[1].error, HasSubstr("not supported"));
    EXPECT_EQ(test_support::read_file(shm.path("keep-on-tmpfs")), "tmpfs data");
    if (immutable) {
        EXPECT_EQ(outcome->failed[2].path, t.path("keep-immutable"));
        EXPECT_EQ(test_support::read_file(t.path("keep-immutable")), "cannot move me");
        // A record left behind without its item would make the trash list something that cannot be
        // restored.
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
    // The one path cannot be moved, so the call as a whole fails. In the test before this one the
    // same kind of refusal was only an entry in the failed list, because another item did move.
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
    // With the error code passed in, a files folder that does not exist yet gives an empty set
    // instead of an exception, so the names can be read before anything has been trashed.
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
    // One item is trashed beforehand so that the refused paths into the trash name an existing
    // item and its record. Otherwise they could fail merely for being missing.
    ASSERT_TRUE(platform::move_to_trash(t.path("rules-earlier")).has_value());
    // Taken after the move above, so the set already holds rules-earlier and the final comparison
    // expects just one more name.
    std::set<std::string> before = trashed_names();

    const std::string odd = "the path holds an empty, \".\" or \"..\" part";
    const std::string kept = "the root, the home folder and the folders above it are never moved";
    const std::string in_trash = "items in a trash folder are never moved";
    // The list serves both as input and as expected result: its paths are requested in this order,
    // and the whole of outcome->failed must equal it, texts and order included.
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
    // Placed last, the movable file shows that the refusals before it do not end the run. It also
    // keeps the call from failing as a whole, which would leave no outcome with a failed list to
    // compare.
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
    // The target holds 1,048,576 bytes, far more than the length of any path used here, so a size
    // taken through the link could not pass for the link's own.
    t.pattern_file("big/data", 1 << 20, 3);
    t.symlink("link-to-big", t.path("big"));
    t.symlink("link-dangling", t.path("absent"));
    const std::vector<std::string> paths{t.path("link-to-big"), t.path("link-dangling")};

    const DryRunReport dry = dry_run_cleanup(paths);
    // A link's size is the length of its target text, so the sum is built from the two target
    // paths, whether or not the target exists.
    const std::uint64_t own = t.path("big").size() + t.path("absent").size();
    EXPECT_EQ(dry.total_freed, own);
    EXPECT_EQ(dry.total_items, 2u);

    auto outcome = cleanup_selected(paths);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->removed, 2u);
    EXPECT_EQ(outcome->freed, own) << "the links' own sizes, not the folder's";
    EXPECT_THAT(outcome->failed, IsEmpty());
    const TrashHome& home = trash_home();
    // is_symlink looks at the entry itself, so these checks fail if the move had put a copy of the
    // target in the trash. They also hold for the dangling link, for which a check that follows
    // links would report nothing there.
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

// The suffix is built with an explicit length of 3, since a std::string made from the literal
// alone would end at the NUL and the test would pass the plain path of the target.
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

// The item moved is the item the user was shown, and a text that may name two entries never
// reaches the wrong one. Each case ends with the trash checked: only the expected items joined
// it, and everything else is still in its place.
namespace dorvane::cleanup {
namespace {

using test_support::TempTree;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
// returns a string. A failed lookup is reported with its path, and the test goes on with an empty
// identity.
std::string identity_of(const std::string& path) {
    auto identity = platform::item_identity(path);
    EXPECT_TRUE(identity.has_value()) << path;
    return identity.value_or(std::string());
}

// The text comes from the platform's constant, while the first test below spells the wording out,
// so a change of the constant shows up there.
CleanupFailure changed(const std::string& path) {
    return {path, std::string(platform::changed_since_listed)};
}

TEST(SystemTrashIdentity, AParentSwappedForALinkSendsNothingOutsideToTheTrash) {
    TempTree t;
    t.write("base/sub/victim", "shown to the user");
    t.write("other/victim", "never shown, must stay");
    const std::string shown = t.path("base/sub/victim");
    // Read before any swap, so it belongs to the file under base/sub and not to the one the same
    // path leads to later.
    const std::string identity = identity_of(shown);
    // After the swap the unchanged text base/sub/victim resolves through the link to other/victim.
    // The real folder is only set aside, so the test can check that its file survived and can put
    // it back.
    const auto swap_parent = [&] {
        std::filesystem::rename(t.path("base/sub"), t.path("base/sub-aside"));
        t.symlink("base/sub", t.path("other"));
    };
    const std::set<std::string> before = trashed_names();

    // The page's call: the identity it was given with the path.
    swap_parent();
    const std::vector<std::string> paths{shown};
    const std::vector<std::string> identities{identity};
    auto outcome =
        cleanup_selected(paths, identities, [](const std::string& p, std::string_view id) {
            return platform::move_to_trash(p, id);
        });
    ASSERT_FALSE(outcome.has_value());
    EXPECT_THAT(outcome.error(), HasSubstr(shown + ": changed since it was listed"));
    EXPECT_EQ(test_support::read_file(t.path("other/victim")), "never shown, must stay");
    EXPECT_EQ(test_support::read_file(t.path("base/sub-aside/victim")), "shown to the user");
    EXPECT_EQ(trashed_names(), before);

    // A call without identities (the command line): the swap lands between the start of the
    // item's turn, where its identity is read, and the move.
    std::filesystem::remove(t.path("base/sub"));
    // The remove above deleted just the link, not the folder it points to. With the real parent
    // renamed back, the second round starts from the tree as it was first built.
    std::filesystem::rename(t.path("base/sub-aside"), t.path("base/sub"));
    outcome = cleanup_selected(paths, [&](const std::string& p, std::string_view id) {
        swap_parent();
        return platform::move_to_trash(p, id);
    });
    // The identity handed to the callback was read while the path still led to the shown file, and
    // the swap then happened inside the callback, so it is the check in move_to_trash that refuses
    // the item.
    ASSERT_FALSE(outcome.has_value());
    EXPECT_THAT(outcome.error(), HasSubstr("changed since it was listed"));
    EXPECT_EQ(test_support::read_file(t.path("other/victim")), "never shown, must stay");
    EXPECT_EQ(trashed_names(), before);
}

TEST(SystemTrashIdentity, AnItemReplacedUnderItsNameFailsAndTheOthersGo) {
    TempTree t;
    t.write("replaced", "the listed file");
    t.write("recreated", "the listed file");
    t.write("untouched", "12345");
    t.folder("grown");
    const std::vector<std::string> paths{t.path("replaced"), t.path("recreated"),
                                         t.path("untouched"), t.path("grown")};
    // Matched to paths by position, so it is filled in the same order, and before any of the
    // changes below.
    std::vector<std::string> identities;
    for (const std::string& p : paths)
        identities.push_back(identity_of(p));
    // Moved aside (its number stays taken), and deleted and written anew (its number may be
    // reused: the birth time tells the two apart).
    std::filesystem::rename(t.path("replaced"), t.path("aside"));
    t.write("replaced", "another file of that name");
    std::filesystem::remove(t.path("recreated"));
    t.write("recreated", "another file of that name");
    // A new entry changes the folder's modification time, so an identity that depended on it would
    // wrongly report this folder as changed.
    t.write("grown/new-inside", "a folder's content may change; it is the same folder");
    const std::set<std::string> before = trashed_names();

    auto outcome =
        cleanup_selected(paths, identities, [](const std::string& p, std::string_view id) {
            return platform::move_to_trash(p, id);
        });
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    // The two are untouched and grown. Replacing the other two files makes each of them a failure
    // of its own, without stopping the items after them.
    EXPECT_EQ(outcome->removed, 2u);
    EXPECT_THAT(outcome->failed,
                ElementsAre(changed(t.path("replaced")), changed(t.path("recreated"))));
    EXPECT_EQ(test_support::read_file(t.path("replaced")), "another file of that name");
    EXPECT_EQ(test_support::read_file(t.path("recreated")), "another file of that name");
    // Starting from the earlier names allows for what other tests left in the shared trash;
    // comparing whole sets then also catches an unexpected extra item.
    std::set<std::string> after = before;
    after.insert(std::filesystem::path(t.path("untouched")).filename());
    after.insert(std::filesystem::path(t.path("grown")).filename());
    EXPECT_EQ(trashed_names(), after);
}

TEST(SystemTrashIdentity, ANameThatIsNotTextMovesTheRightTwinOrIsRefused) {
    TempTree t;
    // The byte 0xFF cannot occur in UTF-8, and the three bytes in the twin are the encoding of
    // U+FFFD, the character shown in place of undecodable bytes. The dot after each escape
    // matters: a hex escape takes in all hex digits that follow, so a name going on with a letter
    // such as b would be read differently.
    const std::string invalid = "copy\xff.bin";
    const std::string twin = "copy\xef\xbf\xbd.bin"; // shows exactly like `invalid`
    // The two sizes differ so that a measured or freed total tells which twin was taken.
    t.write("dup/" + invalid, std::string(4096, 'i'));
    t.write("dup/" + twin, std::string(9999, 't'));
    t.write("solo/lone\xfe.bin", std::string(300, 's'));
    // These are also the exact bytes of the twin's real name, so a plain lookup of the text would
    // find the twin even when the user had picked the other file.
    const std::string shown = t.path("dup/copy\xef\xbf\xbd.bin"); // the text the page has
    const std::string invalid_identity = identity_of(t.path("dup/" + invalid));
    const std::set<std::string> before = trashed_names();

    // Without an identity the text could mean either: refused, nothing moved or measured.
    const std::vector<std::string> ambiguous{shown};
    EXPECT_THAT(dry_run_cleanup(ambiguous).items, IsEmpty());
    auto outcome = cleanup_selected(ambiguous);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_THAT(outcome.error(), HasSubstr(std::string(ambiguous_name)));
    EXPECT_EQ(trashed_names(), before);

    // With the identity of the one the user picked: exactly that one, by its own bytes.
    const std::vector<std::string> picked{invalid_identity};
    const DryRunReport dry = dry_run_cleanup(ambiguous, picked);
    // The size of the file with the invalid byte, although the requested text spells the twin's
    // name; going by the text alone would give 9999.
    EXPECT_EQ(dry.total_freed, 4096u);
    outcome = cleanup_selected(ambiguous, picked, [](const std::string& p, std::string_view id) {
        return platform::move_to_trash(p, id);
    });
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->removed, 1u);
    EXPECT_EQ(outcome->freed, 4096u);
    EXPECT_FALSE(test_support::exists(t.path("dup/" + invalid)));
    EXPECT_EQ(test_support::read_file(t.path("dup/" + twin)), std::string(9999, 't'));
    EXPECT_EQ(test_support::read_file(trash_home().files(invalid)), std::string(4096, 'i'));
    // The record stores the path with percent escapes, so the byte 0xFF appears as %FF and the
    // original name can be recovered exactly.
    EXPECT_THAT(test_support::read_file(trash_home().info(invalid)),
                HasSubstr("/dup/copy%FF.bin\n"));

    // A name without a twin maps back to its exact bytes and can be cleaned up.
    const std::vector<std::string> lone{t.path("solo/lone\xef\xbf\xbd.bin")};
    // No entry has the bytes of this text. It can only be matched to the one file that is shown
    // this way, and the 300 freed bytes confirm which file that was.
    outcome = cleanup_selected(lone);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->freed, 300u);
    std::set<std::string> after = before;
    // The trash keeps the raw bytes of both names, so the expected set uses them and not the text
    // shown to the user.
    after.insert(invalid);
    after.insert("lone\xfe.bin");
    EXPECT_EQ(trashed_names(), after);
}

TEST(SystemTrashIdentity, ATemporaryFileSystemKeepsItsItemsWithAReason) {
    // /dev/shm is a tmpfs, another device than the test's home trash: no trash can take the
    // item there, and it is never copied over to the home trash instead.
    TempTree shm("/dev/shm");
    shm.write("kept", "stays");
    const std::set<std::string> before = trashed_names();
    // The identity is read just before the move and nothing changes in between, so the refusal has
    // to come from the file system and not from a changed item. The error text checked below
    // confirms this.
    auto moved = platform::move_to_trash(shm.path("kept"), identity_of(shm.path("kept")));
    ASSERT_FALSE(moved.has_value());
    EXPECT_THAT(moved.error(), HasSubstr("(tmpfs): the item stays in place"));
    EXPECT_EQ(test_support::read_file(shm.path("kept")), "stays");
    EXPECT_FALSE(test_support::exists(shm.path(".Trash-" + std::to_string(::getuid()))));
    EXPECT_EQ(trashed_names(), before);
}

} // namespace
} // namespace dorvane::cleanup

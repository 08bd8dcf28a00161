// Run with a trash that cannot take anything (its folder is a plain file): the shell would
// delete the item permanently instead; the move must fail and leave the item where it was.
#include "dorvane/platform/path.hpp"
#include "dorvane/platform/trash.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>

namespace dorvane::platform {
namespace {

TEST(WindowsTrashUnusable, ItemThatCannotBeRecycledIsRefusedNotDeleted) {
    auto data = test::host_folder_from_env("XDG_DATA_HOME");
    if (!data)
        GTEST_SKIP() << "needs Wine, whose Recycle Bin is the trash of XDG_DATA_HOME";
    const std::string trash = join_path(*data, "Trash");
    if (!test::exists(trash))
        test::write_file(trash, "not a folder");
    ASSERT_EQ(test::read_file(trash), "not a folder") << "the trash must be unusable here";

    test::TempFolder root;
    const std::string file = join_path(root.path(), "precious");
    const std::string folder = join_path(root.path(), "precious-folder");
    test::write_file(file, "keep me");
    test::make_folder(folder);
    test::write_file(join_path(folder, "inner"), "keep me too");

    EXPECT_FALSE(move_to_trash(file));
    EXPECT_FALSE(move_to_trash(folder));
    EXPECT_EQ(test::read_file(file), "keep me");
    EXPECT_EQ(test::read_file(join_path(folder, "inner")), "keep me too");
}

} // namespace
} // namespace dorvane::platform

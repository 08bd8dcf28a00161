#include "dorvane/platform/path.hpp"
#include "dorvane/platform/trash.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>

namespace dorvane::platform {
namespace {

using test::TempFolder;

// Where a recycled item lands under Wine: the freedesktop trash of XDG_DATA_HOME, which the
// test run points at a folder of its own. Absent on Windows itself.
std::optional<std::string> recycled_copy(const std::string& name) {
    auto data = test::host_folder_from_env("XDG_DATA_HOME");
    if (!data)
        return std::nullopt;
    return join_path(join_path(join_path(*data, "Trash"), "files"), name);
}

// What must hold after a move: gone from its place and, where the Recycle Bin can be seen, in
// it with its content.
void expect_recycled(const std::string& place, const std::string& name,
                     const std::optional<std::string>& content) {
    EXPECT_FALSE(test::exists(place)) << place;
    auto copy = recycled_copy(name);
    if (!copy)
        return;
    EXPECT_TRUE(test::exists(*copy)) << *copy;
    if (content) {
        EXPECT_EQ(test::read_file(*copy), content);
    }
}

TEST(WindowsTrash, MovesFilesFoldersAndUnicodeNamesToTheRecycleBin) {
    TempFolder root;
    const std::string file = "file-" + root.tag();
    const std::string folder = "folder-" + root.tag();
    const std::string unicode = "\xC3\xA9t\xC3\xA9-\xF0\x9F\x98\x80-" + root.tag();
    test::write_file(join_path(root.path(), file), "file content");
    test::make_folder(join_path(root.path(), folder));
    test::write_file(join_path(join_path(root.path(), folder), "inner"), "inner content");
    test::write_file(join_path(root.path(), unicode), "unicode content");

    for (const auto& name : {file, folder, unicode}) {
        auto moved = move_to_trash(join_path(root.path(), name));
        EXPECT_TRUE(moved) << name << ": " << (moved ? "" : moved.error());
    }
    expect_recycled(join_path(root.path(), file), file, "file content");
    expect_recycled(join_path(root.path(), folder), folder, std::nullopt);
    if (auto copy = recycled_copy(folder)) {
        EXPECT_EQ(test::read_file(join_path(*copy, "inner")), "inner content");
    }
    expect_recycled(join_path(root.path(), unicode), unicode, "unicode content");
}

// The shell takes "x\" for nothing at all and reports success: the separator is dropped first.
TEST(WindowsTrash, TrailingSeparatorStillMovesTheItem) {
    TempFolder root;
    const std::string name = "trailing-" + root.tag();
    test::make_folder(join_path(root.path(), name));
    for (const char* tail : {"\\", "/\\"}) {
        SCOPED_TRACE(tail);
        const std::string path = join_path(root.path(), name);
        if (!test::exists(path))
            test::make_folder(path);
        auto moved = move_to_trash(path + tail);
        ASSERT_TRUE(moved) << moved.error();
        EXPECT_FALSE(test::exists(path));
    }
}

TEST(WindowsTrash, PathLongerThanMaxPath) {
    TempFolder root;
    std::string deep = root.path();
    while (deep.size() < 300) {
        deep = join_path(deep, std::string(60, 'd'));
        test::make_folder(deep);
    }
    const std::string name = "deep-" + root.tag();
    const std::string path = join_path(deep, name);
    test::write_file(path, "deep content");
    ASSERT_GT(path.size(), 260u);
    auto moved = move_to_trash(path);
    ASSERT_TRUE(moved) << moved.error();
    expect_recycled(path, name, "deep content");
}

TEST(WindowsTrash, RefusesWhatItCannotMoveAndKeepsIt) {
    TempFolder root;
    auto missing = move_to_trash(join_path(root.path(), "missing"));
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().empty());

    EXPECT_FALSE(move_to_trash(std::string("C:\\a\0b", 6)));
    EXPECT_FALSE(move_to_trash("C:\\"));
    EXPECT_TRUE(test::exists("C:\\windows"));

    // Held open by a program that does not share deletion: the move fails, the file stays.
    const std::string held = join_path(root.path(), "held-" + root.tag());
    test::write_file(held, "kept");
    HANDLE h = ::CreateFileW(test::wide(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    auto moved = move_to_trash(held);
    ::CloseHandle(h);
    EXPECT_FALSE(moved);
    EXPECT_EQ(test::read_file(held), "kept");
}

} // namespace
} // namespace dorvane::platform

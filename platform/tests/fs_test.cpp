#include "dorvane/platform/fs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace dorvane::platform {
namespace {

TEST(Fs, ListsEntriesWithoutDotsAndMeasuresRelativeToTheFolder) {
    char tmpl[] = "/tmp/dorvane-fs-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    const std::string root = tmpl;
    int fd = ::open((root + "/file").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::ftruncate(fd, 123), 0);
    ::close(fd);
    ASSERT_EQ(::mkdir((root + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("file", (root + "/link").c_str()), 0);

    auto folder = Folder::open(root);
    ASSERT_TRUE(folder);
    Listing listing = list(*folder);
    EXPECT_FALSE(listing.incomplete);
    std::set<std::string> names;
    for (const auto& e : listing.entries)
        names.emplace(listing.name_view(e));
    EXPECT_EQ(names, (std::set<std::string>{"file", "sub", "link"}));

    auto link = folder->metadata_at("link", false);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->kind, EntryKind::Link);
    auto target = folder->metadata_at("link", true);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->kind, EntryKind::File);
    EXPECT_EQ(target->length, 123u);
    EXPECT_EQ(folder->metadata_at("sub", false)->kind, EntryKind::Folder);
    EXPECT_FALSE(folder->metadata_at("missing", false));
    EXPECT_FALSE(folder->open_child("file", false)); // not a folder
    EXPECT_FALSE(Folder::open(root + "/missing"));
    EXPECT_FALSE(folder->is_pseudo_file_system());

    auto proc = Folder::open("/proc");
    ASSERT_TRUE(proc);
    EXPECT_TRUE(proc->is_pseudo_file_system());
    std::system(("rm -rf " + root).c_str());
}

} // namespace
} // namespace dorvane::platform

#include "dorvane/cleanup/candidates.hpp"

#include "dorvane/test_support/system.hpp"
#include "dorvane/test_support/temp_tree.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace dorvane::cleanup {
namespace {

using test_support::TempTree;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

CleanupCandidate temp(const TempTree& t, const std::string& rel, std::uint64_t size,
                      const std::string& name,
                      CleanupCategory category = CleanupCategory::TempFiles) {
    return {t.path(rel), size, category, "Temporary/cache file: " + name};
}

CleanupCandidate docker(const TempTree& t, const std::string& rel, std::uint64_t size,
                        const std::string& name) {
    return {t.path(rel), size, CleanupCategory::DockerVolumes, "Docker " + name + " directory"};
}

TEST(DetectCandidates, MissingPathAndFilePathGiveNothing) {
    TempTree t;
    t.write("plain", "0123456789");
    EXPECT_THAT(detect_candidates(t.path("absent")), IsEmpty());
    EXPECT_THAT(detect_candidates(t.path("plain")), IsEmpty());
    EXPECT_THAT(detect_candidates(""), IsEmpty());
    // The system would read this text only up to the NUL, which is the tree's root.
    t.write("Temp/a.log", "1");
    EXPECT_THAT(detect_candidates(t.root() + std::string("\0/x", 3)), IsEmpty());
}

TEST(DetectCandidates, TempRuleTakesOnlyDirectFilesOfTempThenTmp) {
    TempTree t;
    t.write("Temp/a.log", std::string(10, 'a'));
    t.write("Temp/sub/b.log", std::string(7, 'b'));
    t.write("tmp/c.dat", std::string(5, 'c'));
    EXPECT_THAT(detect_candidates(t.root()),
                ElementsAre(temp(t, "Temp/a.log", 10, "a.log"), temp(t, "tmp/c.dat", 5, "c.dat")));
}

TEST(DetectCandidates, EmptyTempAndPlainFileNamedTempAddNothing) {
    TempTree t;
    t.folder("Temp");
    t.write("tmp", "not a folder");
    EXPECT_THAT(detect_candidates(t.root()), IsEmpty());
}

TEST(CollectFolderFiles, LinksAreFollowedToFilesOnly) {
    TempTree t;
    t.pattern_file("outside/big.bin", 1048576, 1);
    t.folder("outside/folder");
    t.symlink("Cache/to-big", t.path("outside/big.bin"));
    t.symlink("Cache/dangling", t.path("outside/missing"));
    t.symlink("Cache/to-folder", t.path("outside/folder"));
    std::vector<CleanupCandidate> out;
    collect_folder_files(t.path("Cache"), CleanupCategory::BrowserCache, out);
    EXPECT_THAT(out, ElementsAre(temp(t, "Cache/to-big", 1048576, "to-big",
                                      CleanupCategory::BrowserCache)));
}

TEST(DetectCandidates, BrowserCacheFoldersComeAfterTempFolders) {
    TempTree t;
    t.write("Code Cache/js", "12");
    t.write("Cache/data_0", "123");
    t.write("tmp/x", "1");
    EXPECT_THAT(detect_candidates(t.root()),
                ElementsAre(temp(t, "tmp/x", 1, "x"),
                            temp(t, "Cache/data_0", 3, "data_0", CleanupCategory::BrowserCache),
                            temp(t, "Code Cache/js", 2, "js", CleanupCategory::BrowserCache)));
}

TEST(DockerRule, RootsAndSubFoldersInFixedOrderWithLinksNotFollowed) {
    TempTree t;
    t.pattern_file("elsewhere/huge", 5000, 2);
    t.write("var/lib/docker/image/a", std::string(3, 'i'));
    t.write("var/lib/docker/volumes/v/data", std::string(11, 'v'));
    t.symlink("var/lib/docker/volumes/v/link", t.path("elsewhere/huge"));
    t.symlink("var/lib/docker/volumes/dirlink", t.path("elsewhere"));
    t.write(".local/share/docker/volumes", "a plain file");
    t.folder("AppData/Local/Docker/volumes");
    t.folder("AppData/Local/Docker/unrelated");
    std::vector<CleanupCandidate> out;
    collect_docker_folders(t.root(), out);
    EXPECT_THAT(out, ElementsAre(docker(t, "AppData/Local/Docker/volumes", 0, "volumes"),
                                 docker(t, ".local/share/docker/volumes", 0, "volumes"),
                                 docker(t, "var/lib/docker/volumes", 11, "volumes"),
                                 docker(t, "var/lib/docker/image", 3, "image")));
}

TEST(DetectCandidates, StagesKeepTheirOrderAndAreNotMerged) {
    TempTree t;
    // One byte in Temp still comes before the large duplicates; the Temp file that is also a
    // copy of another file is listed under both categories.
    t.pattern_file("Temp/x.bin", 64, 7);
    t.pattern_file("data/x-copy.bin", 64, 7);
    t.pattern_file("data/small1", 10, 8);
    t.pattern_file("data/small2", 10, 8);
    t.pattern_file("data/big1", 5000, 9);
    t.pattern_file("data/big2", 5000, 9);
    t.folder("AppData/Local/Docker/overlay2");
    const auto out = detect_candidates(t.root());
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], temp(t, "Temp/x.bin", 64, "x.bin"));
    std::vector<std::uint64_t> dup_sizes;
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(out[i].category, CleanupCategory::Duplicates);
        dup_sizes.push_back(out[i].size);
    }
    EXPECT_THAT(dup_sizes, ElementsAre(5000, 64, 10));
    EXPECT_EQ(out[4], docker(t, "AppData/Local/Docker/overlay2", 0, "overlay2"));
}

TEST(DirSize, SumsFilesAtEveryDepthAndSkipsLinks) {
    TempTree t;
    t.write("d/a", std::string(100, 'a'));
    t.write("d/sub/b", std::string(20, 'b'));
    t.write("d/sub/deeper/c", std::string(3, 'c'));
    t.hardlink("d/sub/a-again", "d/a"); // hard links count once per name
    t.pattern_file("outside", 7777, 3);
    t.symlink("d/link-to-file", t.path("outside"));
    t.symlink("d/link-to-folder", t.root());
    EXPECT_EQ(dir_size(t.path("d")), 223u);
    EXPECT_EQ(dir_size(t.path("d/sub/deeper/c")), 0u); // a file is not a folder
    EXPECT_EQ(dir_size(t.path("absent")), 0u);
    EXPECT_EQ(dir_size(t.path("d") + std::string("\0", 1)), 0u);
    EXPECT_EQ(dir_size(t.path("d/link-to-folder/d")), 223u); // the folder itself: links followed
}

TEST(DirSize, UnlistableFolderCountsZeroAndTheRestGoesOn) {
    TempTree t;
    t.write("d/open/a", std::string(5, 'a'));
    t.write("d/closed/b", std::string(50, 'b'));
    t.write("d/c", std::string(500, 'c'));
    t.chmod("d/closed", 0); // closed to the unprivileged reader below
    auto size = test_support::run_as_nobody([&] { return std::to_string(dir_size(t.path("d"))); });
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, "505");
}

TEST(DetectCandidates, NothingInsideATrashIsOffered) {
    TempTree t;
    for (const char* trash : {"mnt/.Trash-1000/files/proj", "mnt/.Trash/1000/files/proj"}) {
        t.write(std::string(trash) + "/tmp/session.tmp", "s");
        t.write(std::string(trash) + "/Cache/blob", "b");
        t.pattern_file(std::string(trash) + "/a", 100, 1);
        t.pattern_file(std::string(trash) + "/b", 100, 1);
        EXPECT_THAT(detect_candidates(t.path(trash)), IsEmpty()) << trash;
    }
}

TEST(DirSize, DeepFolderIsMeasuredUnderTheUsualDescriptorLimit) {
    TempTree t;
    t.write("d/top", std::string(9, 't'));
    t.nested_folders("d", "n", 5000, "leaf", 4321); // far more levels than descriptors
    auto size = test_support::run_with_descriptor_limit(
        1024, [&] { return std::to_string(dir_size(t.path("d"))); });
    ASSERT_TRUE(size.has_value()) << "the child could not run under the limit";
    EXPECT_EQ(*size, "4330");
}

} // namespace
} // namespace dorvane::cleanup

/*
 * The tests build small real folder trees, run the whole detection, a single rule or dir_size over
 * them, and compare the outcome with candidates made by the helpers temp, docker and cache_folder
 * or with a byte total. The whole detection is expected to join its stages in one order: temp
 * files, browser caches, cache folders, duplicates, Docker folders. The tests of the cache-folder
 * rule point HOME into the tree, since that rule depends on the environment. Where permissions or
 * descriptor limits matter, dir_size runs through a helper that hands its result back as text.
 */
#include "dorvane/cleanup/candidates.hpp"

#include "dorvane/test_support/system.hpp"
#include "dorvane/test_support/temp_tree.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace dorvane::cleanup {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CleanupCandidate and outside the unnamed one below. The description is cut to 20 characters,
// which for a temp file leaves "Temporary/cache file" without the name; two candidates that differ
// later in the text print alike.
void PrintTo(const CleanupCandidate& c, std::ostream* os) {
    *os << "{" << c.path << ", " << c.size << ", " << category_name(c.category) << ", "
        << c.description.substr(0, 20) << "}";
}

namespace {

using test_support::TempTree;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The description is part of the expected value, so a change of the rule's wording has to be
// repeated here. `name` is the bare file name even when `rel` has folders: "Cache/data_0" goes
// with "data_0".
CleanupCandidate temp(const TempTree& t, const std::string& rel, std::uint64_t size,
                      const std::string& name,
                      CleanupCategory category = CleanupCategory::TempFiles) {
    return {t.path(rel), size, category, "Temporary/cache file: " + name};
}

// Here `size` is the total of the files below the folder, because the Docker rule offers whole
// folders.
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
    // The explicit length 3 is needed: without it the literal would end at its NUL and add
    // nothing, the path would be the root itself, and Temp/a.log would be found.
    EXPECT_THAT(detect_candidates(t.root() + std::string("\0/x", 3)), IsEmpty());
}

// The three files differ in length, so the duplicate stage adds nothing and the whole list comes
// from the temp rule.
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

// A link to a file is offered under the link's own path but with the size of its target, here
// 1048576. The dangling link and the link to a folder leave no entry.
TEST(CollectFolderFiles, LinksAreFollowedToFilesOnly) {
    DORVANE_SKIP_ON_WINDOWS("Wine makes no symbolic links (CreateSymbolicLinkW is a stub there); "
                            "the platform suite tests link classification");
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

// The files are created in the reverse of the expected order, so a list that merely followed
// creation would fail.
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

// The expected order is by root first (AppData, .local, var) and then volumes before image,
// although image is created first. A plain file named volumes is still offered, with size 0, while
// the folder named unrelated is not.
TEST(DockerRule, RootsAndSubFoldersInFixedOrderWithLinksNotFollowed) {
    TempTree t;
    t.pattern_file("elsewhere/huge", 5000, 2);
    t.write("var/lib/docker/image/a", std::string(3, 'i'));
    t.write("var/lib/docker/volumes/v/data", std::string(11, 'v'));
#ifndef _WIN32 // Wine makes no symbolic links (CreateSymbolicLinkW is a stub there)
    // Following either link would add the 5000 bytes of elsewhere/huge to the volumes total,
    // making 5011 or more instead of 11.
    t.symlink("var/lib/docker/volumes/v/link", t.path("elsewhere/huge"));
    t.symlink("var/lib/docker/volumes/dirlink", t.path("elsewhere"));
#endif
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
    // One temp file, one copy from each of the three equal pairs, and one Docker folder make five.
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], temp(t, "Temp/x.bin", 64, "x.bin"));
    std::vector<std::uint64_t> dup_sizes;
    // Only category and size are checked: this test sets no modification times, and which file of
    // a pair is kept can depend on them.
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(out[i].category, CleanupCategory::Duplicates);
        dup_sizes.push_back(out[i].size);
    }
    EXPECT_THAT(dup_sizes, ElementsAre(5000, 64, 10));
    EXPECT_EQ(out[4], docker(t, "AppData/Local/Docker/overlay2", 0, "overlay2"));
}

// The expected total is 100 + 20 + 3 for the three files plus 100 again for the second name of
// d/a, which gives 223.
TEST(DirSize, SumsFilesAtEveryDepthAndSkipsLinks) {
    TempTree t;
    t.write("d/a", std::string(100, 'a'));
    t.write("d/sub/b", std::string(20, 'b'));
    t.write("d/sub/deeper/c", std::string(3, 'c'));
    t.hardlink("d/sub/a-again", "d/a"); // hard links count once per name
    t.pattern_file("outside", 7777, 3);
#ifndef _WIN32 // Wine makes no symbolic links (CreateSymbolicLinkW is a stub there)
    t.symlink("d/link-to-file", t.path("outside"));
    // This link leads back to an ancestor of d, so a walk that followed links would come round to
    // d again.
    t.symlink("d/link-to-folder", t.root());
    EXPECT_EQ(dir_size(t.path("d/link-to-folder/d")), 223u); // the folder itself: links followed
#endif
    EXPECT_EQ(dir_size(t.path("d")), 223u);
    EXPECT_EQ(dir_size(t.path("d/sub/deeper/c")), 0u); // a file is not a folder
    EXPECT_EQ(dir_size(t.path("absent")), 0u);
    // Cut at the NUL, this path would name d and give 223; the 0 shows that the whole string is
    // judged.
    EXPECT_EQ(dir_size(t.path("d") + std::string("\0", 1)), 0u);
}

TEST(DirSize, UnlistableFolderCountsZeroAndTheRestGoesOn) {
    DORVANE_SKIP_ON_WINDOWS("permission bits make nothing unreadable on Windows");
    TempTree t;
    t.write("d/open/a", std::string(5, 'a'));
    t.write("d/closed/b", std::string(50, 'b'));
    t.write("d/c", std::string(500, 'c'));
    t.chmod("d/closed", 0); // closed to the unprivileged reader below
    auto size = test_support::run_as_nobody([&] { return std::to_string(dir_size(t.path("d"))); });
    ASSERT_TRUE(size.has_value());
    // The open files give 5 + 500. With lengths of 5, 50 and 500 a wrong total shows by its digits
    // which file was missed or counted.
    EXPECT_EQ(*size, "505");
}

// The scan starts inside the trash, so the answer must come from the folders above the scanned
// one. Each tree holds bait for three rules: a file in tmp, a file in Cache and two equal files.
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
    DORVANE_SKIP_ON_WINDOWS("Windows has no descriptor limit to lower");
    TempTree t;
    t.write("d/top", std::string(9, 't'));
    // At two or more bytes a level the leaf's path is over 10000 bytes, beyond the 4096 that Linux
    // takes in one call, so neither one descriptor per level nor opening by whole path can reach
    // it.
    t.nested_folders("d", "n", 5000, "leaf", 4321); // far more levels than descriptors
    auto size = test_support::run_with_descriptor_limit(
        1024, [&] { return std::to_string(dir_size(t.path("d"))); });
    ASSERT_TRUE(size.has_value()) << "the child could not run under the limit";
    // 9 bytes at the top and 4321 in the leaf make 4330, so the walk got to the last level.
    EXPECT_EQ(*size, "4330");
}

// The label with its space has 11 characters and the hex part 32, which makes the 43 bytes
// expected as a size below.
const std::string signature = "Signature: 8a477f597d28d172789f06886806bc55";

// Unlike temp and docker, this takes a finished path, because one case expects paths that run
// through a link.
CleanupCandidate cache_folder(std::string path, std::uint64_t size, std::string_view why) {
    return {std::move(path), size, CleanupCategory::CacheFolders, std::string(why)};
}
// The three reasons tell which part of the rule found a folder: the same tagged folder is expected
// with `user_cache` when it lies in the user's cache and with `tagged` when it does not.
const std::string tagged =
    "Cache folder tagged with CACHEDIR.TAG by the program that made it: it holds only data that "
    "program can regenerate";
const std::string bytecode =
    "Python bytecode cache: Python compiles it again from the source files when they next run";
const std::string user_cache =
    "Application cache in the user's cache folder: programs keep data there that they can "
    "download or rebuild when it is missing";

// Marked folders: only a tag whose first 43 bytes are the signature counts; a marked folder is
// offered whole and not searched further; __pycache__ by its name alone.
TEST(CacheFolderRule, TaggedAndBytecodeFolders) {
    DORVANE_SKIP_ON_WINDOWS("the cache-folder rule is Linux's; DetectCandidates tests that "
                            "Windows offers no such folder");
    TempTree t;
    test_support::ScopedVariable xdg("XDG_CACHE_HOME", std::nullopt);
    // No folder named home is made in this tree, so the user-cache part of the rule has nothing to
    // add and the real user's cache stays out of the result.
    test_support::ScopedVariable home("HOME", t.path("home"));
    const std::string good_tag = signature + "\n# This folder is a cache.\n";
    const std::string inner = "not offered again: inside a marked folder";
    t.write("good/CACHEDIR.TAG", good_tag);
    t.write("good/obj/a.o", std::string(100, 'o'));
    // This file is not offered by itself, but its bytes still count in the size expected for
    // `good`.
    t.write("good/__pycache__/inner.pyc", inner);
    t.write("exact/CACHEDIR.TAG", signature); // no line end: still the signature
    // The next four must not be offered: a signature with another last digit, one that ends before
    // 43 bytes, a tag name in lower case, and a folder in place of the tag file.
    t.write("wrong/CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc56\n");
    t.write("short/CACHEDIR.TAG", "Signature: 8a477f597d28d172");
    t.write("lower/cachedir.tag", signature);
    t.folder("folder-tag/CACHEDIR.TAG");
    t.write("src/pkg/__pycache__/m.cpython-311.pyc", std::string(40, 'p'));
    t.folder("src/empty/__pycache__");
    t.write("src/pkg/m.py", "x = 1");
    std::vector<CleanupCandidate> out;
    collect_cache_folders(t.root(), out);
    EXPECT_THAT(out, ::testing::UnorderedElementsAre(
                         cache_folder(t.path("good"), good_tag.size() + 100 + inner.size(), tagged),
                         cache_folder(t.path("exact"), 43, tagged),
                         cache_folder(t.path("src/pkg/__pycache__"), 40, bytecode),
                         cache_folder(t.path("src/empty/__pycache__"), 0, bytecode)));
}

// The user's cache folder: its entries are offered when it lies at or below the scanned
// folder ($XDG_CACHE_HOME when absolute, else ~/.cache), named below the folder as given, and
// a tagged folder inside it is offered once, as a cache entry.
TEST(CacheFolderRule, UserCacheFolder) {
    DORVANE_SKIP_ON_WINDOWS("Wine makes no symbolic links (CreateSymbolicLinkW is a stub there); "
                            "the platform suite tests link classification");
    TempTree t;
    t.write("home/.cache/pip/wheel", std::string(10, 'w'));
    t.write("home/.cache/tool/CACHEDIR.TAG", signature);
    t.write("home/.cache/lone-file", "abc");
    t.write("home/xdg/fonts/f", std::string(7, 'f'));
    t.write("elsewhere/cache/x", "x");
    t.symlink("linked-home", t.path("home"));
    struct Case {
        const char* label;
        // No value means the variable is unset for the case; a relative value is set but has the
        // same effect.
        std::optional<std::string> xdg;
        std::string scanned;
        std::vector<CleanupCandidate> expected;
    };
    // Each direct entry of the cache is offered, even a lone file. The tool folder has a tag, but
    // its place in the cache decides the reason given.
    const std::vector<CleanupCandidate> default_cache{
        cache_folder(t.path("home/.cache/pip"), 10, user_cache),
        cache_folder(t.path("home/.cache/tool"), 43, user_cache),
        cache_folder(t.path("home/.cache/lone-file"), 3, user_cache)};
    // Scanning the cache itself offers its entries, while a scan that starts below it offers
    // nothing. In the last case HOME names the real folder and the scan a link to it, so the two
    // have to be matched as places and not as text, yet the results keep the link's name.
    const Case cases[] = {
        {"unset: ~/.cache", std::nullopt, t.path("home"), default_cache},
        {"relative: ~/.cache", "rel/cache", t.path("home"), default_cache},
        {"set inside the scan",
         t.path("home/xdg"),
         t.path("home"),
         {cache_folder(t.path("home/xdg/fonts"), 7, user_cache),
          // ~/.cache is then an ordinary folder; its tagged folder is found by its tag
          cache_folder(t.path("home/.cache/tool"), 43, tagged)}},
        {"set outside the scan", t.path("elsewhere/cache"), t.path("home/xdg"), {}},
        {"the scan is the cache itself", std::nullopt, t.path("home/.cache"), default_cache},
        {"the scan is below the cache", std::nullopt, t.path("home/.cache/pip"), {}},
        {"named through a link",
         std::nullopt,
         t.path("linked-home"),
         {cache_folder(t.path("linked-home/.cache/pip"), 10, user_cache),
          cache_folder(t.path("linked-home/.cache/tool"), 43, user_cache),
          cache_folder(t.path("linked-home/.cache/lone-file"), 3, user_cache)}},
    };
    test_support::ScopedVariable home("HOME", t.path("home"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Declared inside the loop, so the variable is put back before the next case sets its own
        // value.
        test_support::ScopedVariable xdg("XDG_CACHE_HOME", c.xdg);
        std::vector<CleanupCandidate> out;
        collect_cache_folders(c.scanned, out);
        EXPECT_THAT(out, ::testing::UnorderedElementsAreArray(c.expected));
    }
}

// The rule runs after the browser caches and before the duplicates.
TEST(DetectCandidates, CacheFoldersComeBetweenBrowserCachesAndDuplicates) {
    TempTree t;
    test_support::ScopedVariable home("HOME", t.path("home"));
    t.write("Cache/data_0", "123");
    // This file and Cache/data_0 both have 3 bytes but different content, so copy1 and copy2
    // remain the only duplicate pair.
    t.write("a/__pycache__/m.pyc", "pyc");
    t.pattern_file("copy1", 20, 1);
    t.pattern_file("copy2", 20, 1);
    const auto out = detect_candidates(t.root());
#ifdef _WIN32
    // Windows has no cache-folder rule: the bytecode cache is not offered.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].category, CleanupCategory::BrowserCache);
    EXPECT_EQ(out[1].category, CleanupCategory::Duplicates);
#else
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].category, CleanupCategory::BrowserCache);
    EXPECT_EQ(out[1], cache_folder(t.path("a/__pycache__"), 3, bytecode));
    EXPECT_EQ(out[2].category, CleanupCategory::Duplicates);
#endif
}

// A cancelled detection answers nothing, and a cancelled walk stops.
TEST(DetectCandidates, CancelledDetectionAnswersNothing) {
    TempTree t;
    t.write("tmp/a", "a");
    t.write("d/b", "bb");
    DetectControl control;
    EXPECT_EQ(detect_candidates(t.root(), control)->size(), 1u);
    // The stage keeps its last value after a completed run; Docker folders are the final stage.
    EXPECT_EQ(control.stage.load(), DetectStage::DockerFolders);
    control.cancel = true;
    // The flag is still set from before the call, and the answer is nullopt rather than an empty
    // list, so a caller can tell a cancelled run from one that found nothing.
    EXPECT_EQ(detect_candidates(t.root(), control), std::nullopt);
    EXPECT_EQ(dir_size(t.path("d"), &control), 0u);
}

} // namespace
} // namespace dorvane::cleanup

#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/path.hpp"
#include "dorvane/scanner/engine.hpp"
#include "dorvane/test_support/system.hpp"
#include "dorvane/test_support/temp_tree.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace dorvane::scanner {
namespace {

using test_support::TempTree;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::expected<ScanTree, ScanError> run(ScanOptions o, const ScanHooks& hooks = {}) {
    std::atomic<bool> cancel{false};
    return scan(o, cancel, {}, hooks);
}

ScanOptions opts(const std::string& root) {
    ScanOptions o;
    o.root = root;
    return o;
}

// Every node of the tree by path, and a check of the invariants every stored tree keeps.
std::map<std::string, NodeInfo> all_nodes(const ScanTree& tree) {
    std::map<std::string, NodeInfo> out;
    std::vector<NodeInfo> todo{root_info(tree)};
    while (!todo.empty()) {
        NodeInfo n = todo.back();
        todo.pop_back();
        if (n.node_type == NodeType::Directory) {
            auto kids = node_children(tree, n.path);
            EXPECT_EQ(kids.size(), n.child_count) << n.path;
            std::uint64_t size = 0, items = 1, allocated = 0;
            for (std::size_t i = 0; i < kids.size(); ++i) {
                size += kids[i].size;
                allocated += kids[i].allocated;
                items += kids[i].item_count;
                if (i) {
                    EXPECT_GE(kids[i - 1].size, kids[i].size) << n.path;
                }
                todo.push_back(kids[i]);
            }
            if (n.child_count || !n.item_count) {
                EXPECT_EQ(n.size, size) << n.path;
                EXPECT_EQ(n.item_count, items) << n.path;
                // Disk usage as du counts it: the folder's own blocks and its children's
                // (a further name of a hard-linked file shows 0).
                // (A path whose name is not text reads back as another name: skipped.)
                if (auto own = platform::metadata(n.path)) {
                    EXPECT_EQ(n.allocated, own->allocated + allocated) << n.path;
                }
            }
        } else {
            EXPECT_EQ(n.item_count, 1u) << n.path;
            auto md = platform::metadata(n.path, n.node_type == NodeType::File);
            if (md && !(md->links > 1 && n.allocated == 0)) { // else a name counted elsewhere
                EXPECT_EQ(n.allocated, md->allocated) << n.path;
            }
        }
        out.emplace(n.path, n);
    }
    return out;
}

TEST(Engine, BuildsExactTreeWithSortedChildren) {
    TempTree t;
    t.file("big.bin", 5000);
    t.file("sub/a.txt", 100);
    t.file("sub/b.txt", 300);
    t.file("sub/deeper/c.txt", 7);
    t.file(".hidden", 11);
    t.folder("empty");
    t.set_mtime("big.bin", 1700000000);
    t.set_mtime("sub/a.txt", -86400); // before 1970: no time

    auto tree = run(opts(t.root()));
    ASSERT_TRUE(tree) << tree.error().text();
    auto nodes = all_nodes(*tree);

    NodeInfo root = root_info(*tree);
    EXPECT_EQ(root.path, t.root());
    // The last part of the root's path ("dorvane-test-..." below the temporary folder).
    EXPECT_EQ(root.name, t.root().substr(t.root().find_last_of(platform::separators) + 1));
    EXPECT_TRUE(root.name.starts_with("dorvane-test-")) << root.name;
    EXPECT_EQ(root.size, 5000u + 100 + 300 + 7 + 11);
    EXPECT_EQ(root.item_count, 9u); // root, 3 folders, 5 files
    EXPECT_EQ(root.last_modified, std::nullopt);
    EXPECT_EQ(root.child_count, 4u);

    auto kids = node_children(*tree, t.root());
    ASSERT_EQ(kids.size(), 4u);
    EXPECT_EQ(kids[0].name, "big.bin");
    EXPECT_EQ(kids[0].last_modified, 1700000000u);
    EXPECT_EQ(kids[1].name, "sub");
    EXPECT_EQ(kids[1].size, 407u);
    EXPECT_EQ(kids[1].item_count, 5u);
    EXPECT_EQ(kids[1].child_count, 3u);
    EXPECT_TRUE(kids[1].last_modified.has_value());
    EXPECT_EQ(kids[2].name, ".hidden");
    EXPECT_EQ(kids[3].name, "empty");
    EXPECT_EQ(kids[3].node_type, NodeType::Directory);
    EXPECT_EQ(kids[3].item_count, 1u);
    EXPECT_EQ(nodes.at(t.path("sub/a.txt")).last_modified, std::nullopt);
    EXPECT_EQ(nodes.at(t.path("sub/deeper/c.txt")).size, 7u);
}

// Largest first, equal sizes in listing order: in a small folder and in a crowded one (sorted
// another way), with sizes that differ in more than their lowest byte.
TEST(Engine, EqualSizesKeepListingOrder) {
    for (const int count : {13, 3000}) {
        TempTree t;
        auto size_of = [](int i) -> std::uint64_t {
            return i % 7 == 0 ? 70000 + i % 3 : 64 + i % 2;
        };
        for (int i = 0; i < count; ++i)
            t.file("f" + std::to_string(i), size_of(i));
        auto folder = platform::Folder::open(t.root());
        ASSERT_TRUE(folder);
        auto listing = std::optional(platform::list(*folder));
        std::vector<std::pair<std::uint64_t, std::string>> expected;
        for (const auto& e : listing->entries) {
            const std::string name(listing->name_view(e));
            expected.emplace_back(size_of(std::stoi(name.substr(1))), name);
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });

        auto tree = run(opts(t.root()));
        ASSERT_TRUE(tree);
        const auto kids = node_children(*tree, t.root());
        ASSERT_EQ(kids.size(), expected.size());
        for (std::size_t k = 0; k < kids.size(); ++k)
            ASSERT_EQ(kids[k].name, expected[k].second) << count << " children, place " << k;
    }
}

TEST(Engine, RootForms) {
    TempTree t;
    t.file("dir/x", 10);
    t.file("plain", 42);

    struct Case {
        std::string root;
        std::optional<std::string> error; // expected error text
        std::uint64_t children;
        std::uint64_t size;
    };
    const std::string twice(2, platform::path_separator);
    std::vector<Case> cases = {
        {t.path("missing"), "Path not found: " + t.path("missing"), 0, 0},
        {"", "Path not found: ", 0, 0},
        {t.path("plain"), std::nullopt, 0, 0}, // a file: empty Directory node
        {t.path("dir") + twice, std::nullopt, 1, 10},
    };
#ifdef _WIN32
    // '/' separates as '\\' does; Wine makes no symbolic links to list through.
    cases.push_back({t.root() + "/dir/", std::nullopt, 1, 10});
#else
    t.symlink("link-to-dir", t.path("dir"));
    cases.push_back({t.path("link-to-dir"), std::nullopt, 1, 10}); // listed through to the target
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        auto tree = run(opts(c.root));
        if (c.error) {
            ASSERT_FALSE(tree);
            EXPECT_EQ(tree.error().text(), *c.error);
            continue;
        }
        ASSERT_TRUE(tree) << tree.error().text();
        NodeInfo root = root_info(*tree);
        EXPECT_EQ(root.node_type, NodeType::Directory);
        EXPECT_EQ(root.path, c.root);
        EXPECT_EQ(root.child_count, c.children);
        EXPECT_EQ(root.size, c.size);
        EXPECT_EQ(root.item_count, 1 + c.children);
        for (const auto& kid : node_children(*tree, c.root))
            EXPECT_EQ(kid.path.rfind(c.root, 0), 0u) << "child paths begin with the root text";
    }
}

TEST(Engine, LinksFollowedOrNot) {
    DORVANE_SKIP_ON_WINDOWS("Wine makes no symbolic links (CreateSymbolicLinkW is a stub there); "
                            "the platform suite tests link classification");
    TempTree t;
    t.file("data/payload", 1000);
    t.symlink("data/self", ".");       // back to the folder that lists it
    t.symlink("data/sub/up", "../.."); // to a farther ancestor (the root)
    t.symlink("to-data", "data");
    t.symlink("dangling", "nowhere");

    // Not followed, a link is a leaf of its own kind with the link's own length.
    auto plain = run(opts(t.root()));
    ASSERT_TRUE(plain);
    auto nodes = all_nodes(*plain);
    const NodeInfo& link = nodes.at(t.path("to-data"));
    EXPECT_EQ(link.node_type, NodeType::Symlink);
    EXPECT_EQ(link.size, 4u); // "data"
    EXPECT_EQ(nodes.at(t.path("dangling")).node_type, NodeType::Symlink);
    EXPECT_EQ(nodes.at(t.path("dangling")).size, 7u);
    EXPECT_EQ(nodes.at(t.path("data/payload")).node_type, NodeType::File);
    EXPECT_EQ(root_info(*plain).size, 1000u + 4 + 7 + 1 + 5);

    // Followed, every link here reaches a folder inside the root, which the walk reaches by its
    // own path: each stays a leaf, so nothing is counted twice and no cycle is walked.
    ScanOptions follow = opts(t.root());
    follow.follow_symlinks = true;
    auto followed = run(follow);
    ASSERT_TRUE(followed);
    auto fnodes = all_nodes(*followed);
    EXPECT_EQ(fnodes.at(t.path("to-data")).node_type, NodeType::Symlink);
    EXPECT_EQ(fnodes.at(t.path("to-data")).size, 4u);
    EXPECT_EQ(fnodes.at(t.path("data/self")).node_type, NodeType::Symlink);
    EXPECT_EQ(fnodes.at(t.path("data/sub/up")).node_type, NodeType::Symlink);
    EXPECT_FALSE(fnodes.contains(t.path("dangling")));
    EXPECT_EQ(root_info(*followed).size, 1000u + 4 + 1 + 5);
}

// Links that fan out: every level holds six links to the next one. Followed, each folder is
// entered once per scan, so the walk stays as large as the folders it reaches, never 6^8.
TEST(Engine, LinkFanOutEntersEachFolderOnce) {
    DORVANE_SKIP_ON_WINDOWS("Wine makes no symbolic links (CreateSymbolicLinkW is a stub there); "
                            "the platform suite tests link classification");
    TempTree t;
    constexpr int levels = 8;
    for (int i = 1; i <= levels; ++i) {
        const std::string level = "ext/l" + std::to_string(i);
        t.file(level + "/f", 100);
        if (i < levels)
            for (char c : std::string("uvwxyz"))
                t.symlink(level + "/" + c, "../l" + std::to_string(i + 1));
    }
    for (char c : std::string("uvwxyz"))
        t.symlink(std::string("scan/") + c, "../ext/l1");

    ScanOptions follow = opts(t.path("scan"));
    follow.follow_symlinks = true;
    auto tree = run(follow);
    ASSERT_TRUE(tree);
    const NodeInfo root = root_info(*tree);
    // The scan root and its 6 links (one of them entered as the first level), then per level its
    // file and 6 links (one entered as the next level), the last level its file alone: each
    // folder once, whichever link happened to reach it first.
    EXPECT_EQ(root.item_count, 1u + 6 + (levels - 1) * 7 + 1);
    // The 8 files once, and the links that were not entered at their own length.
    EXPECT_EQ(root.size, levels * 100u + 5 * 9 + (levels - 1) * 5 * 5);
    auto nodes = all_nodes(*tree);
    int entered = 0;
    for (char c : std::string("uvwxyz"))
        entered += nodes.at(t.path(std::string("scan/") + c)).node_type == NodeType::Directory;
    EXPECT_EQ(entered, 1);

    // The same fan-out inside the scanned folder: the walk reaches every level by its own path,
    // and every link stays a leaf.
    ScanOptions inside = opts(t.path("ext"));
    inside.follow_symlinks = true;
    auto whole = run(inside);
    ASSERT_TRUE(whole);
    EXPECT_EQ(root_info(*whole).item_count, 1u + (levels - 1) * 8 + 2);
    EXPECT_EQ(root_info(*whole).size, levels * 100u + (levels - 1) * 6 * 5);
}

// A folder outside the root that one link reaches directly and another through its parent is
// entered once, whichever way gets there first.
TEST(Engine, OutsideFolderReachedTwoWaysEnteredOnce) {
    DORVANE_SKIP_ON_WINDOWS("Wine makes no symbolic links (CreateSymbolicLinkW is a stub there); "
                            "the platform suite tests link classification");
    TempTree t;
    t.file("ext/top/sub/f", 100);
    t.symlink("scan/a", "../ext/top");
    t.symlink("scan/b", "../ext/top/sub");
    ScanOptions follow = opts(t.path("scan"));
    follow.follow_symlinks = true;
    auto tree = run(follow);
    ASSERT_TRUE(tree);
    int copies = 0;
    for (const auto& [path, node] : all_nodes(*tree))
        copies += node.name == "f";
    EXPECT_EQ(copies, 1);
}

// `du -s -B1 PATH` (with `-x`: staying on PATH's file system), the oracle for disk usage.
std::uint64_t du_bytes(const std::string& path, bool one_file_system = false) {
#ifdef _WIN32
    // No du to run: the test support's own count, made item by item as du makes it.
    EXPECT_FALSE(one_file_system) << "no other file system is mounted below a folder here";
    return test_support::disk_usage(path);
#endif
    TempTree out;
    std::vector<std::string> argv{"du", "-s", "-B1"};
    if (one_file_system)
        argv.push_back("-x");
    argv.push_back(path);
    auto code = test_support::run_program(argv, {"PATH=/usr/bin:/bin", "LC_ALL=C"}, "/",
                                          "/dev/null", out.path("du.txt"));
    EXPECT_EQ(code, 0);
    return std::stoull(test_support::read_file(out.path("du.txt")));
}

// Sizes per name, disk usage per file: sparse files take next to nothing, a file with three
// names in three folders takes its space once (on its first name in walk order, the one du
// charges), a file whose other name lies outside the scan counts in full.
TEST(Engine, DiskUsageCountsEachFileOnce) {
    DORVANE_SKIP_ON_WINDOWS("Wine makes no symbolic links (CreateSymbolicLinkW is a stub there); "
                            "the platform suite tests link classification");
    TempTree outside;
    TempTree t(outside.root());
    const std::string block(8192, 'x');
    t.file("sparse.img", 50u << 20);
    t.write("dense.bin", block);
    t.write("a/shared", block + block);
    t.hardlink("b/shared2", "a/shared");
    t.hardlink("c/shared3", "a/shared");
    t.write("half-in", block);
    outside.hardlink("other-name", t.path("half-in").substr(outside.root().size() + 1));
    t.symlink("to-a", "a");
    t.symlink("dangling", "nowhere");
    t.folder("empty");

    for (const bool one_thread : {true, false}) {
        SCOPED_TRACE(one_thread ? "one thread" : "the pool");
        std::optional<tbb::global_control> limit;
        if (one_thread)
            limit.emplace(tbb::global_control::max_allowed_parallelism, 1);
        auto tree = run(opts(t.root()));
        ASSERT_TRUE(tree);
        auto nodes = all_nodes(*tree);
        const NodeInfo root = root_info(*tree);
        EXPECT_EQ(root.size,
                  (50u << 20) + 8192 + 3 * 16384 + 8192 + 1 + 7); // links: "a", "nowhere"
        EXPECT_EQ(root.allocated, du_bytes(t.root()));

        const NodeInfo& sparse = nodes.at(t.path("sparse.img"));
        EXPECT_EQ(sparse.size, 50u << 20);
        EXPECT_LT(sparse.allocated, 64u << 10);
        EXPECT_GE(nodes.at(t.path("dense.bin")).allocated, 8192u);
        EXPECT_GE(nodes.at(t.path("half-in")).allocated, 8192u);

        // The first of a, b, c in the root's listing holds the shared file's space.
        std::map<std::string, std::string> name_in{
            {"a", "a/shared"}, {"b", "b/shared2"}, {"c", "c/shared3"}};
        std::vector<std::uint64_t> charged;
        for (const std::string& entry : test_support::listing_order(t.root()))
            if (name_in.contains(entry)) {
                EXPECT_EQ(nodes.at(t.path(name_in[entry])).size, 16384u);
                charged.push_back(nodes.at(t.path(name_in[entry])).allocated);
                EXPECT_EQ(nodes.at(t.path(entry)).allocated,
                          platform::metadata(t.path(entry))->allocated + charged.back());
            }
        ASSERT_EQ(charged.size(), 3u);
        EXPECT_GE(charged[0], 16384u);
        EXPECT_EQ(charged[1], 0u);
        EXPECT_EQ(charged[2], 0u);

        for (const char* link : {"to-a", "dangling"}) {
            EXPECT_EQ(nodes.at(t.path(link)).node_type, NodeType::Symlink) << link;
            EXPECT_EQ(nodes.at(t.path(link)).allocated,
                      platform::metadata(t.path(link), false)->allocated)
                << link;
        }
    }
}

// Below the kept depth, a repeated name still gives its space back from the folders kept.
TEST(Engine, DiskUsageOnceAlsoBelowTheKeptDepth) {
    TempTree t;
    t.write("x/deep/f", std::string(12288, 'y'));
    t.hardlink("x/deep/g", "x/deep/f");
    t.hardlink("y/deeper/still/h", "x/deep/f");
    ScanOptions o = opts(t.root());
    o.max_depth = 1;
    auto tree = run(o);
    ASSERT_TRUE(tree);
    EXPECT_EQ(root_info(*tree).allocated, du_bytes(t.root()));
    EXPECT_EQ(root_info(*tree).size, 3u * 12288);
}

// A file system that reports no allocation (as some network and FUSE file systems do): every
// entry is kept with its size and 0 on disk, and nothing fails. The listing carries the
// metadata, as systems that list metadata with the names give it.
TEST(Engine, FileSystemReportingNoBlocks) {
    TempTree t;
    t.write("dense", std::string(8192, 'd'));
    t.file("sparse", 1u << 20);
    t.write("sub/inner", std::string(5000, 'i'));
    t.hardlink("sub/inner2", "sub/inner");
#ifndef _WIN32 // Wine makes no symbolic links
    t.symlink("link", "sub");
    constexpr std::uint64_t link_items = 1, link_length = 3;
#else
    constexpr std::uint64_t link_items = 0, link_length = 0;
#endif

    ScanHooks hooks;
    hooks.edit_listing = [](const std::string& folder, platform::Listing& listing) {
        listing.metadata.clear();
        for (const platform::RawEntry& e : listing.entries) {
            auto md = platform::metadata(platform::join_path(folder, listing.name_view(e)), false);
            ASSERT_TRUE(md);
            md->allocated = 0;
            listing.metadata.push_back(*md);
        }
    };
    auto plain = run(opts(t.root()));
    auto blockless = run(opts(t.root()), hooks);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(blockless);

    const NodeInfo root = root_info(*blockless);
    EXPECT_EQ(root.size, root_info(*plain).size);
    EXPECT_EQ(root.size, 8192u + (1u << 20) + 2 * 5000 + link_length);
    EXPECT_EQ(root.item_count, 6u + link_items);
    EXPECT_EQ(root.allocated, platform::metadata(t.root())->allocated); // the root's own only
    std::vector<NodeInfo> todo = node_children(*blockless, t.root());
    std::size_t seen = 0;
    while (!todo.empty()) {
        const NodeInfo n = todo.back();
        todo.pop_back();
        ++seen;
        EXPECT_EQ(n.allocated, 0u) << n.path;
        for (const NodeInfo& c : node_children(*blockless, n.path))
            todo.push_back(c);
    }
    EXPECT_EQ(seen, 5u + link_items);
}

// A mount point of another file system under the root: entered by default, an empty folder
// whose space counts nowhere when the scan stays on the root's file system.
TEST(Engine, OneFileSystemLeavesOtherMountsEmpty) {
    TempTree t;
    t.write("here", std::string(4096, 'h'));
    t.folder("mnt");
    test_support::ScopedTmpfs tmpfs(t.path("mnt"));
    if (!tmpfs.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (" << tmpfs.why_not() << ")";
    t.write("mnt/inside", std::string(20000, 'i'));

    auto all = run(opts(t.root()));
    ASSERT_TRUE(all);
    auto nodes = all_nodes(*all);
    EXPECT_EQ(nodes.at(t.path("mnt")).item_count, 2u);
    EXPECT_EQ(root_info(*all).size, 4096u + 20000);
    EXPECT_EQ(root_info(*all).allocated, du_bytes(t.root()));

    ScanOptions stay = opts(t.root());
    stay.one_file_system = true;
    auto one = run(stay);
    ASSERT_TRUE(one);
    auto kept = all_nodes(*one);
    const NodeInfo& mnt = kept.at(t.path("mnt"));
    EXPECT_EQ(mnt.node_type, NodeType::Directory);
    EXPECT_EQ(mnt.item_count, 1u);
    EXPECT_EQ(mnt.child_count, 0u);
    EXPECT_EQ(mnt.size, 0u);
    EXPECT_EQ(mnt.allocated, 0u);
    EXPECT_FALSE(kept.contains(t.path("mnt/inside")));
    EXPECT_EQ(root_info(*one).size, 4096u);
    EXPECT_EQ(root_info(*one).item_count, 3u);
    EXPECT_EQ(root_info(*one).allocated, du_bytes(t.root(), true));
}

TEST(Engine, IgnoreFilesAndExcludePatterns) {
    TempTree t;
    t.file("keep.txt", 1);
    t.file("drop.tmp", 2);
    t.file("a/b/deep.tmp", 4);
    t.file("a/b/deep.txt", 8);
    t.file("node_modules/pkg/index.js", 16);
    t.file("logs/x.log", 32);
    t.file("logs/important.log", 64);
    t.write(".ignore", "*.tmp\n");
    t.write("a/.ignore", "!deep.tmp\n"); // a deeper file overrides a shallower one
    ScanOptions o = opts(t.root());
    o.exclude_patterns = {"node_modules", "*.log", "!important.log"};
    auto tree = run(o);
    ASSERT_TRUE(tree);
    auto nodes = all_nodes(*tree);
    EXPECT_TRUE(nodes.contains(t.path("keep.txt")));
    EXPECT_FALSE(nodes.contains(t.path("drop.tmp")));
    EXPECT_TRUE(nodes.contains(t.path("a/b/deep.tmp")));
    EXPECT_TRUE(nodes.contains(t.path("a/b/deep.txt")));
    EXPECT_FALSE(nodes.contains(t.path("node_modules")));
    EXPECT_FALSE(nodes.contains(t.path("logs/x.log")));
    EXPECT_TRUE(nodes.contains(t.path("logs/important.log")));
    EXPECT_EQ(root_info(*tree).size, 1u + 4 + 8 + 64 + 6 + 10 /* the two .ignore files */);

    // What the rules left out stays known by name on its folder (an export writes it), and
    // only there: a folder they left alone has no such note.
    auto excluded = [&](const std::string& folder) {
        auto found = find_node(*tree, folder);
        const EntryNote* note = found ? tree->note(*found->node) : nullptr;
        auto names = note ? note->excluded_names : std::vector<std::string>{};
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_THAT(excluded(t.root()), testing::ElementsAre("drop.tmp", "node_modules"));
    EXPECT_THAT(excluded(t.path("logs")), testing::ElementsAre("x.log"));
    EXPECT_THAT(excluded(t.path("a/b")), testing::IsEmpty());
}

TEST(Engine, DepthLimitKeepsSizesExact) {
    TempTree t;
    t.file("a/b/c/d.bin", 100);
    t.file("a/x.bin", 10);
    t.file("top.bin", 1);
    auto full = run(opts(t.root()));
    ASSERT_TRUE(full);
    for (std::uint64_t depth : {0u, 1u, 2u, 5u}) {
        SCOPED_TRACE(depth);
        ScanOptions o = opts(t.root());
        o.max_depth = depth;
        auto tree = run(o);
        ASSERT_TRUE(tree);
        NodeInfo root = root_info(*tree);
        EXPECT_EQ(root.size, 111u);
        EXPECT_EQ(root.item_count, root_info(*full).item_count);
        auto kids = node_children(*tree, t.root());
        EXPECT_EQ(kids.size(), depth == 0 ? 0u : 2u);
        if (depth == 1) {
            EXPECT_EQ(kids[0].name, "a");
            EXPECT_EQ(kids[0].size, 110u);
            EXPECT_EQ(kids[0].item_count, 5u);
            EXPECT_EQ(kids[0].child_count, 0u);
        }
        if (depth >= 5) {
            EXPECT_EQ(all_nodes(*tree).size(), all_nodes(*full).size());
        }
    }
}

#ifndef _WIN32
TEST(Engine, NamesThatAreNotPlainText) {
    TempTree t;
    const std::string newline = "line\nbreak";
    const std::string invalid = "bad\xff\xfe";
    const std::string longest(255, 'n');
    t.file(newline, 1);
    t.file(invalid, 2);
    t.file("dir\xc3/" + longest, 3);
    auto tree = run(opts(t.root()));
    ASSERT_TRUE(tree);
    auto nodes = all_nodes(*tree);
    EXPECT_TRUE(nodes.contains(t.path(newline)));
    EXPECT_TRUE(nodes.contains(t.path("bad\xEF\xBF\xBD\xEF\xBF\xBD")));
    const std::string dir = t.path("dir\xEF\xBF\xBD");
    ASSERT_TRUE(nodes.contains(dir));
    EXPECT_EQ(nodes.at(dir + "/" + longest).name, longest);
}
#else
// Windows names are UTF-16: the longest name (255 units), characters outside the basic plane
// (surrogate pairs) and accented names come back as their exact text; a name holding a lone
// surrogate, which no text can spell, shows with U+FFFD.
TEST(Engine, NamesThatAreNotPlainText) {
    TempTree t;
    const std::string longest(255, 'n');
    const std::string astral = "smile-\xF0\x9F\x98\x80";
    const std::string accented = "d\xC3\xA9j\xC3\xA0";
    t.file(astral, 1);
    t.file(accented + "/" + longest, 3);
    std::ofstream(test_support::native_path(t.root()) / std::wstring(L"bad\xD800")) << "xy";
    const bool lone_surrogate_made = test_support::listing_order(t.root()).size() == 3;
    auto tree = run(opts(t.root()));
    ASSERT_TRUE(tree);
    auto nodes = all_nodes(*tree);
    EXPECT_EQ(nodes.at(t.path(astral)).name, astral);
    EXPECT_EQ(nodes.at(t.path(accented + "/" + longest)).name, longest);
    EXPECT_EQ(root_info(*tree).size, 1u + 3 + (lone_surrogate_made ? 2 : 0));
    if (lone_surrogate_made) {
        EXPECT_EQ(nodes.at(t.path("bad\xEF\xBF\xBD")).size, 2u);
    }
}
#endif

TEST(Engine, TreeDeeperThanPathLimitAndStack) {
    TempTree t;
#ifdef _WIN32
    // Far beyond MAX_PATH (260 characters). Wine resolves every path of the fixture from the
    // root, so laying out ten thousand levels would take it most of an hour.
    constexpr int depth = 400;
#else
    constexpr int depth = 10000;
#endif
    t.nested_folders("", "d", depth, "leaf", 77);

    auto tree = run(opts(t.root()));
    ASSERT_TRUE(tree);
    NodeInfo root = root_info(*tree);
    EXPECT_EQ(root.size, 77u);
    EXPECT_EQ(root.item_count, depth + 2u);
}

TEST(Engine, WideFolder) {
    TempTree t;
    t.folder("wide");
#ifdef _WIN32
    // Still several listing buffers. Wine looks every new name up through the whole folder,
    // so laying out two hundred thousand would take it hours.
    constexpr int count = 5000;
#else
    constexpr int count = 200000;
#endif
    for (int i = 0; i < count; ++i)
        t.file("wide/" + std::to_string(i), i % 1000 == 0 ? i : 0);
    std::mutex m;
    std::uint64_t last_files = 0, messages = 0;
    std::atomic<bool> cancel{false};
    auto tree = scan(opts(t.root()), cancel, [&](const ScanProgress& p) {
        std::lock_guard lock(m);
        last_files = std::max(last_files, p.files_scanned);
        ++messages;
    });
    ASSERT_TRUE(tree);
    std::uint64_t expected_size = 0;
    for (int i = 0; i < count; i += 1000)
        expected_size += i;
    EXPECT_EQ(root_info(*tree).size, expected_size);
    EXPECT_EQ(root_info(*tree).item_count, count + 2u);
    auto kids = node_children(*tree, t.path("wide"));
    ASSERT_EQ(kids.size(), std::size_t(count));
    EXPECT_EQ(kids[0].name, std::to_string(count - 1000));
    EXPECT_EQ(last_files, count + 1u); // every entry counted once, the folder included
    EXPECT_GE(messages, count / 100u);
}

TEST(Engine, ProgressCountsEveryEntryOnce) {
    TempTree t;
    for (int i = 0; i < 250; ++i)
        t.file("d" + std::to_string(i % 5) + "/f" + std::to_string(i), 3);
    std::mutex m;
    std::vector<ScanProgress> seen;
    std::atomic<bool> cancel{false};
    auto tree = scan(opts(t.root()), cancel, [&](const ScanProgress& p) {
        std::lock_guard lock(m);
        seen.push_back(p);
    });
    ASSERT_TRUE(tree);
    ASSERT_FALSE(seen.empty());
    std::uint64_t hundreds = 0;
    for (const auto& p : seen) {
        if (p.files_scanned % 100 == 0 && p.current_path != t.root())
            ++hundreds;
        EXPECT_LE(p.bytes_scanned, 750u);
    }
    EXPECT_EQ(hundreds, 2u);                       // entries 100 and 200 of 255
    EXPECT_EQ(seen.back().current_path, t.root()); // the root's own message comes last
    EXPECT_EQ(seen.back().files_scanned, 255u);
    EXPECT_EQ(seen.back().bytes_scanned, 750u);
}

TEST(Engine, CancelDuringScanLeavesNoTree) {
    TempTree t;
    for (int i = 0; i < 40; ++i)
        t.file("f" + std::to_string(i) + "/x", 1);
    std::atomic<bool> cancel{false};
    ScanHooks hooks;
    hooks.before_listing = [&](const std::string& path) {
        if (path == t.path("f7"))
            cancel = true;
    };
    auto tree = scan(opts(t.root()), cancel, {}, hooks);
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error().text(), "Scan was cancelled");

    TempTree empty;
    std::atomic<bool> raised{true};
    EXPECT_TRUE(scan(opts(empty.root()), raised, {})) << "nothing to test the flag against";
}

TEST(Engine, EntriesVanishingDuringTheScan) {
    TempTree t;
    t.file("d/gone", 500);
    t.file("d/stays", 20);
    ScanHooks hooks;
    hooks.after_listing = [&](const std::string& path) {
        if (path == t.path("d"))
            t.remove("d/gone");
    };
    auto tree = run(opts(t.root()), hooks);
    ASSERT_TRUE(tree);
    auto kids = node_children(*tree, t.path("d"));
    ASSERT_EQ(kids.size(), 2u);
#ifdef _WIN32
    // The listing carries every entry's metadata: an entry gone after it keeps what it told.
    EXPECT_EQ(kids[0].name, "gone");
    EXPECT_EQ(kids[0].size, 500u);
    EXPECT_TRUE(kids[0].last_modified.has_value());
    EXPECT_EQ(kids[1].name, "stays");
#else
    EXPECT_EQ(kids[0].name, "stays");
    EXPECT_EQ(kids[1].name, "gone"); // listed, unmeasurable: a File of size 0
    EXPECT_EQ(kids[1].size, 0u);
    EXPECT_EQ(kids[1].last_modified, std::nullopt);
#endif
}

TEST(Engine, UnreadableFolderKeepsItsNodeAndTheRestGoesOn) {
    DORVANE_SKIP_ON_WINDOWS("permission bits make nothing unreadable on Windows");
    TempTree t;
    t.file("locked/secret", 900);
    t.file("open/visible", 30);
    t.chmod("locked", 0);
    // Root reads everything; measure as an unprivileged user.
    auto text = test_support::run_as_nobody([&] {
        std::atomic<bool> cancel{false};
        auto tree = scan(opts(t.root()), cancel, {});
        std::ostringstream out;
        out << (tree ? root_info(*tree).size : ~0ull) << ' '
            << (tree ? root_info(*tree).item_count : 0) << ' '
            << (tree ? node_children(*tree, t.path("locked")).size() : 99);
        return out.str();
    });
    t.chmod("locked", 0755);
    ASSERT_TRUE(text);
    std::uint64_t answer[3] = {};
    std::istringstream in(*text);
    in >> answer[0] >> answer[1] >> answer[2];
    EXPECT_EQ(answer[0], 30u);
    EXPECT_EQ(answer[1], 4u); // root, locked (empty), open, visible
    EXPECT_EQ(answer[2], 0u);
}

// Ignore rules judge an entry by its name even when its metadata cannot be read: in a folder
// that can be listed but not searched (mode r--), every entry is unmeasurable.
TEST(Engine, IgnoreRulesJudgeEntriesWhoseMetadataCannotBeRead) {
    DORVANE_SKIP_ON_WINDOWS("permission bits make nothing unreadable on Windows");
    TempTree t;
    t.file("d/keep.txt", 5);
    t.file("d/drop.log", 5);
    t.file("d/cache/inner", 5);
    t.chmod("d", 0444);
    auto text = test_support::run_as_nobody([&] {
        ScanOptions o = opts(t.root());
        o.exclude_patterns = {"*.log", "cache/"};
        auto tree = run(o);
        if (!tree)
            return std::string("no tree");
        std::string names;
        for (const NodeInfo& kid : node_children(*tree, t.path("d")))
            names += kid.name + "=" + std::to_string(kid.size) + " ";
        return names;
    });
    t.chmod("d", 0755);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "keep.txt=0 "); // listed, unmeasurable; the excluded names are gone
}

// The text of the final progress message of a scan of `root`.
std::string last_message(const std::string& root) {
    std::mutex m;
    std::optional<ScanProgress> last;
    std::atomic<bool> cancel{false};
    auto tree = scan(opts(root), cancel, [&](const ScanProgress& p) {
        std::lock_guard lock(m);
        last = p;
    });
    return tree ? (last ? last->current_path : std::string("no message")) : std::string("no tree");
}

// Every scan ends with its final progress message naming the root, whatever the root is.
TEST(Engine, EveryScanEndsWithTheRootsMessage) {
    TempTree t;
    t.file("file", 42);
    EXPECT_EQ(last_message(t.path("file")), t.path("file"));
    EXPECT_EQ(last_message(t.root()), t.root());
#ifndef _WIN32
    EXPECT_EQ(last_message("/proc"), "/proc");
#endif
}

TEST(Engine, AScanOfAnUnopenableFolderEndsWithItsMessage) {
    DORVANE_SKIP_ON_WINDOWS("permission bits make nothing unreadable on Windows");
    TempTree t;
    t.file("locked/x", 1);
    t.chmod("locked", 0);
    auto unopenable = test_support::run_as_nobody([&] { return last_message(t.path("locked")); });
    t.chmod("locked", 0755);
    ASSERT_TRUE(unopenable);
    EXPECT_EQ(*unopenable, t.path("locked"));
}

TEST(Engine, PseudoFileSystemsAreNotEntered) {
    DORVANE_SKIP_ON_WINDOWS("Windows mounts no kernel pseudo file system among its folders");
    auto tree = run(opts("/proc"));
    ASSERT_TRUE(tree);
    EXPECT_EQ(root_info(*tree).child_count, 0u);
    EXPECT_EQ(root_info(*tree).size, 0u);
}

} // namespace
} // namespace dorvane::scanner

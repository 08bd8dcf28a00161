#include "dorvane/platform/fs.hpp"
#include "dorvane/scanner/engine.hpp"
#include "dorvane/test_support/system.hpp"
#include "dorvane/test_support/temp_tree.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
            std::uint64_t size = 0, items = 1;
            for (std::size_t i = 0; i < kids.size(); ++i) {
                size += kids[i].size;
                items += kids[i].item_count;
                if (i) {
                    EXPECT_GE(kids[i - 1].size, kids[i].size) << n.path;
                }
                todo.push_back(kids[i]);
            }
            if (n.child_count || !n.item_count) {
                EXPECT_EQ(n.size, size) << n.path;
                EXPECT_EQ(n.item_count, items) << n.path;
            }
            EXPECT_EQ(n.allocated, 0u) << n.path;
        } else {
            EXPECT_EQ(n.item_count, 1u) << n.path;
            EXPECT_EQ(n.allocated, n.size) << n.path;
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
    EXPECT_EQ(root.name, t.root().substr(5)); // "/tmp/" stripped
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

TEST(Engine, EqualSizesKeepListingOrder) {
    TempTree t;
    for (int i = 0; i < 12; ++i)
        t.file("f" + std::to_string(i), 64);
    t.file("largest", 65);
    auto folder = platform::Folder::open(t.root());
    ASSERT_TRUE(folder);
    auto listing = std::optional(platform::list(*folder));
    std::vector<std::string> expected{"largest"};
    for (const auto& e : listing->entries)
        if (listing->name_view(e) != "largest")
            expected.emplace_back(listing->name_view(e));

    auto tree = run(opts(t.root()));
    ASSERT_TRUE(tree);
    std::vector<std::string> got;
    for (const auto& n : node_children(*tree, t.root()))
        got.push_back(n.name);
    EXPECT_EQ(got, expected);
}

TEST(Engine, RootForms) {
    TempTree t;
    t.file("dir/x", 10);
    t.file("plain", 42);
    t.symlink("link-to-dir", t.path("dir"));

    struct Case {
        std::string root;
        std::optional<std::string> error; // expected error text
        std::uint64_t children;
        std::uint64_t size;
    };
    const Case cases[] = {
        {t.path("missing"), "Path not found: " + t.path("missing"), 0, 0},
        {"", "Path not found: ", 0, 0},
        {t.path("plain"), std::nullopt, 0, 0},        // a file: empty Directory node
        {t.path("link-to-dir"), std::nullopt, 1, 10}, // listed through to the target
        {t.path("dir") + "//", std::nullopt, 1, 10},
    };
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
    TempTree t;
    t.file("data/payload", 1000);
    t.symlink("data/self", ".");       // back to the folder that lists it
    t.symlink("data/sub/up", "../.."); // to a farther ancestor (the root)
    t.symlink("to-data", "data");
    t.symlink("dangling", "nowhere");

    auto plain = run(opts(t.root()));
    ASSERT_TRUE(plain);
    auto nodes = all_nodes(*plain);
    const NodeInfo& link = nodes.at(t.path("to-data"));
    EXPECT_EQ(link.node_type, NodeType::File);
    EXPECT_EQ(link.size, 4u); // the link's own length: "data"
    EXPECT_EQ(nodes.at(t.path("dangling")).size, 7u);
    EXPECT_EQ(root_info(*plain).size, 1000u + 4 + 7 + 1 + 5);

    ScanOptions follow = opts(t.root());
    follow.follow_symlinks = true;
    auto followed = run(follow);
    ASSERT_TRUE(followed);
    auto fnodes = all_nodes(*followed);
    EXPECT_EQ(fnodes.at(t.path("to-data")).node_type, NodeType::Directory);
    EXPECT_EQ(fnodes.at(t.path("to-data")).size, 1000u); // reached twice, sized twice
    EXPECT_EQ(root_info(*followed).size, 2000u);
    EXPECT_FALSE(fnodes.contains(t.path("dangling")));
    EXPECT_FALSE(fnodes.contains(t.path("data/self")));   // cycle: not listed
    EXPECT_FALSE(fnodes.contains(t.path("data/sub/up"))); // cycle to the root: not listed
}

TEST(Engine, HardLinksCountPerName) {
    TempTree t;
    t.file("a", 4096);
    t.hardlink("b", "a");
    auto tree = run(opts(t.root()));
    ASSERT_TRUE(tree);
    EXPECT_EQ(root_info(*tree).size, 8192u);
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

TEST(Engine, TreeDeeperThanPathLimitAndStack) {
    TempTree t;
    constexpr int depth = 10000;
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
    constexpr int count = 200000;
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
    EXPECT_EQ(kids[0].name, "199000");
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
    EXPECT_EQ(kids[0].name, "stays");
    EXPECT_EQ(kids[1].name, "gone"); // listed, unmeasurable: a File of size 0
    EXPECT_EQ(kids[1].size, 0u);
    EXPECT_EQ(kids[1].last_modified, std::nullopt);
}

TEST(Engine, UnreadableFolderKeepsItsNodeAndTheRestGoesOn) {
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

// Every scan ends with its final progress message naming the root, whatever the root is.
TEST(Engine, EveryScanEndsWithTheRootsMessage) {
    TempTree t;
    t.file("file", 42);
    t.file("locked/x", 1);
    t.chmod("locked", 0);
    auto last_message = [](const std::string& root) {
        std::mutex m;
        std::optional<ScanProgress> last;
        std::atomic<bool> cancel{false};
        auto tree = scan(opts(root), cancel, [&](const ScanProgress& p) {
            std::lock_guard lock(m);
            last = p;
        });
        return tree ? (last ? last->current_path : std::string("no message"))
                    : std::string("no tree");
    };
    EXPECT_EQ(last_message(t.path("file")), t.path("file"));
    EXPECT_EQ(last_message("/proc"), "/proc");
    EXPECT_EQ(last_message(t.root()), t.root());
    auto unopenable = test_support::run_as_nobody([&] { return last_message(t.path("locked")); });
    t.chmod("locked", 0755);
    ASSERT_TRUE(unopenable);
    EXPECT_EQ(*unopenable, t.path("locked"));
}

TEST(Engine, PseudoFileSystemsAreNotEntered) {
    auto tree = run(opts("/proc"));
    ASSERT_TRUE(tree);
    EXPECT_EQ(root_info(*tree).child_count, 0u);
    EXPECT_EQ(root_info(*tree).size, 0u);
}

} // namespace
} // namespace dorvane::scanner

#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/path.hpp"
#include "dorvane/scanner/engine.hpp"
#include "dorvane/test_support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <optional>

namespace dorvane::scanner {
namespace {

using test_support::TempTree;

ScanTree scan_fixture(const TempTree& t) {
    ScanOptions o;
    o.root = t.root();
    std::atomic<bool> cancel{false};
    auto tree = scan(o, cancel, {});
    if (!tree)
        throw std::runtime_error(tree.error().text());
    return std::move(*tree);
}

std::vector<std::string> child_names(const ScanTree& tree, const std::string& path) {
    std::vector<std::string> names;
    for (const auto& n : node_children(tree, path))
        names.push_back(n.name);
    return names;
}

TEST(Tree, NodeIsSmall) {
    EXPECT_EQ(sizeof(ScanNode), 16u);
}

// Both sizes and the time round-trip through the packed node, including an allocation too
// large (or not a whole number of blocks) for the node itself.
TEST(Tree, NodeKeepsEverySizeExactly) {
    Arena arena;
    struct Case {
        NodeType type;
        std::uint64_t size, allocated;
        std::optional<std::uint64_t> modified;
    };
    constexpr std::uint64_t size_limit = std::uint64_t{1} << 36;
    constexpr std::uint64_t time_limit = (std::uint64_t{1} << 33) - 1;
    const auto units = [](std::uint64_t size) { return (size + 511) / 512; };
    const Case cases[] = {
        {NodeType::File, 0, 0, std::nullopt},
        {NodeType::File, 1000, 4096, 1700000000},      // the common case
        {NodeType::File, 50u << 30, 4096, 1700000000}, // sparse
        // the largest size, distance above the size and time held inline, and one past each
        {NodeType::File, size_limit - 1, (units(size_limit - 1) + 63) * 512, time_limit - 1},
        {NodeType::File, size_limit, size_limit, 1},
        {NodeType::File, 0, 64 * 512, 2},
        {NodeType::File, 100, 512, time_limit},
        // the furthest distance below the size held inline (a partly sparse file), one further
        {NodeType::File, 65 * 512, 512, 0},
        {NodeType::File, 65 * 512 + 1, 512, 0},
        {NodeType::File, size_limit - 1, 0, 3}, // no allocation at all: wholly sparse
        {NodeType::File, ~std::uint64_t{0}, ~std::uint64_t{0}, ScanNode::no_time - 1},
        {NodeType::Symlink, 7, 4000, 5},                   // not whole 512-byte units
        {NodeType::Junction, 0, 0, ScanNode::no_time + 5}, // past the field: unknown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        SCOPED_TRACE(c.allocated);
        ScanNode node;
        node.set_name(arena.store_name("n"));
        node.set_leaf(c.type, c.size, c.allocated, c.modified, arena);
        EXPECT_EQ(node.node_type(), c.type);
        EXPECT_EQ(node.size(), c.size);
        EXPECT_EQ(node.allocated(), c.allocated);
        EXPECT_EQ(node.last_modified(),
                  c.modified && *c.modified < ScanNode::no_time ? c.modified : std::nullopt);
        EXPECT_EQ(node.name_bytes(), "n");
        node.clear_allocated();
        EXPECT_EQ(node.allocated(), 0u);
        EXPECT_EQ(node.size(), c.size);
        EXPECT_EQ(node.node_type(), c.type);
        EXPECT_EQ(node.name_bytes(), "n");
        EXPECT_EQ(node.last_modified(),
                  c.modified && *c.modified < ScanNode::no_time ? c.modified : std::nullopt);
    }
}

TEST(Tree, FindNodeByPathKey) {
    TempTree t;
    t.file("data/x", 1);
    t.file("database/inner/y", 5); // "data" is a text prefix of "database"
    t.file("Data/z", 3); // Linux: another folder, names are case-sensitive; Windows: into "data"
    t.file("file.bin", 2);
    ScanTree tree = scan_fixture(t);

    struct Case {
        std::string query;
        std::vector<std::string> children;
    };
    const std::string sep(1, platform::path_separator);
#ifdef _WIN32
    const std::vector<std::string> top{"database", "data", "file.bin"};
#else
    const std::vector<std::string> top{"database", "Data", "file.bin", "data"};
#endif
    std::vector<Case> cases = {
        {t.root(), top},
        {t.root() + sep, top},
        {t.root() + sep + sep + sep, top},
        {t.path("database/inner"), {"y"}},
        {t.path("file.bin"), {}}, // files are never answered
        {t.path("missing"), {}},
        {"/elsewhere", {}},
        {"", {}},
    };
#ifdef _WIN32
    cases.push_back({t.path("data"), {"z", "x"}});
    cases.push_back({t.root() + "/", top}); // '/' ends a path as '\\' does
#else
    cases.push_back({t.path("data"), {"x"}});
    cases.push_back({t.path("Data"), {"z"}});
    cases.push_back({t.path("DATA"), {}});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(child_names(tree, c.query), c.children);
    }
    auto found = find_node(tree, t.path("database/inner") + sep);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, t.path("database/inner"));
    EXPECT_EQ(to_node_info(*found->node, found->path).item_count, 2u);
}

TEST(Tree, ChildRecordsCarryPathsAndCounts) {
    TempTree t;
    t.file("a/b/c", 10);
    t.file("a/d", 20);
    ScanTree tree = scan_fixture(t);
    auto kids = node_children(tree, t.path("a"));
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[0].path, t.path("a/d"));
    EXPECT_EQ(kids[0].node_type, NodeType::File);
    EXPECT_EQ(kids[0].allocated, platform::metadata(t.path("a/d"))->allocated);
    EXPECT_EQ(kids[0].child_count, 0u);
    EXPECT_EQ(kids[1].path, t.path("a/b"));
    EXPECT_EQ(kids[1].node_type, NodeType::Directory);
    EXPECT_EQ(kids[1].allocated, platform::metadata(t.path("a/b"))->allocated +
                                     platform::metadata(t.path("a/b/c"))->allocated);
    EXPECT_EQ(kids[1].child_count, 1u);
    EXPECT_EQ(kids[1].item_count, 2u);
}

// What a clean-up moved leaves the tree: the entry and everything below it, with every folder
// above it smaller by its size and items, and re-ordered among its siblings.
TEST(Tree, RemoveEntryUpdatesEveryFolderAbove) {
    TempTree t;
    t.file("a/big/one", 700);
    t.file("a/big/two", 300);
    t.file("a/small", 100);
    t.file("b/mid", 500);
    t.file("c", 50);
    ScanTree tree = scan_fixture(t);
    const std::string sep(1, platform::path_separator);
    auto info = [&](const std::string& rel) {
        const std::size_t slash = rel.rfind('/');
        const std::string parent = slash == std::string::npos ? "" : rel.substr(0, slash);
        for (const NodeInfo& n : node_children(tree, t.path(parent)))
            if (n.path == t.path(rel))
                return n;
        ADD_FAILURE() << rel << " not found";
        return NodeInfo{};
    };
    ASSERT_EQ(child_names(tree, t.root()), (std::vector<std::string>{"a", "b", "c"}));
    const std::uint64_t items = root_info(tree).item_count;

    EXPECT_TRUE(tree.remove_entry(t.path("a/big/one")));
    EXPECT_EQ(child_names(tree, t.path("a/big")), (std::vector<std::string>{"two"}));
    EXPECT_EQ(info("a/big").size, 300u);
    EXPECT_EQ(info("a/big").item_count, 2u);
    EXPECT_EQ(info("a").size, 400u);
    EXPECT_EQ(root_info(tree).size, 950u);
    EXPECT_EQ(root_info(tree).item_count, items - 1);
    // "a" (400) now follows "b" (500).
    EXPECT_EQ(child_names(tree, t.root()), (std::vector<std::string>{"b", "a", "c"}));

    // A folder goes with everything below it; a trailing separator names it too.
    EXPECT_TRUE(tree.remove_entry(t.path("a/big") + sep));
    EXPECT_EQ(child_names(tree, t.path("a")), (std::vector<std::string>{"small"}));
    EXPECT_EQ(info("a").item_count, 2u);
    EXPECT_EQ(root_info(tree).size, 650u);
    EXPECT_EQ(root_info(tree).item_count, items - 3);

    // What the tree does not hold changes nothing; the root is never dropped.
    for (const std::string& absent : {t.path("a/big/two"), t.path("b/missing"), t.path("cc"),
                                      std::string("/elsewhere"), t.root(), std::string()})
        EXPECT_FALSE(tree.remove_entry(absent)) << absent;
    EXPECT_EQ(root_info(tree).size, 650u);
    EXPECT_EQ(child_names(tree, t.root()), (std::vector<std::string>{"b", "a", "c"}));
}

// A tree laid out by hand: names that differ only in case side by side, which only a
// case-sensitive file system can hold (Linux; on Windows a case-sensitive folder, or Linux's
// file system under Wine). Every file is one byte.
struct Entry {
    std::string name;
    std::vector<Entry> children;
    bool folder = true;
};

ScanNode make_node(Arena& arena, const Entry& e) {
    ScanNode node;
    node.set_name(arena.store_name(e.name));
    if (!e.folder) {
        node.set_leaf(NodeType::File, 1, 0, std::nullopt, arena);
        return node;
    }
    auto* children = arena.allocate_array<ScanNode>(e.children.size());
    std::uint64_t size = 0, items = 1;
    for (std::size_t i = 0; i < e.children.size(); ++i) {
        new (children + i) ScanNode(make_node(arena, e.children[i]));
        size += children[i].size();
        items += children[i].item_count();
    }
    auto* data = arena.allocate_array<FolderData>(1);
    new (data) FolderData{
        children, size, 0, items, static_cast<std::uint32_t>(e.children.size()), unknown_time};
    node.set_folder(data);
    return node;
}

// Names that differ only in case: on Linux two names, each found only as spelt; on Windows
// one key, so a name spelt exactly is preferred, a name in another case finds the one entry
// whose key it has, and a name in another case than both of two twins finds neither.
TEST(Tree, LookUpsAmongNamesDifferingOnlyInCase) {
#ifdef _WIN32
    const std::string root = "C:\\r";
#else
    const std::string root = "/r";
#endif
    const auto at = [&](std::string rel) {
        std::ranges::replace(rel, '/', platform::path_separator);
        return platform::join_path(root, rel);
    };
    Arena arena;
    const Entry layout{"r",
                       {{"Mixed", {{"Inner", {{"leaf", {}, false}}}, {"File.txt", {}, false}}},
                        {"case", {{"lower", {}, false}, {"two", {}, false}}},
                        {"Case", {{"upper", {}, false}}},
                        {"CASE.txt", {}, false}}}; // largest first, as a scan keeps them
    const ScanNode top = make_node(arena, layout);
    ScanTree tree(top, root, std::move(arena));

    struct Case {
        std::string query;
        std::optional<std::string> folder; // what find_node answers
        std::optional<std::string> entry;  // what find_entry answers
    };
    const std::optional<std::string> none;
    std::vector<Case> cases = {
        {at("Case"), at("Case"), at("Case")},
        {at("case"), at("case"), at("case")},
        {at("CASE"), none, none}, // another case than both twins
        {at("Mixed/Inner"), at("Mixed/Inner"), at("Mixed/Inner")},
        {at("Mixed/File.txt"), none, at("Mixed/File.txt")},
        {at("Mixed/File.txt/x"), none, none},
        {at("Mixed/nothing"), none, none},
        {at("Mixed//Inner"), none, none}, // an empty name names nothing
    };
#ifdef _WIN32
    cases.push_back({"c:/R/mixed/INNER/", at("Mixed/Inner"), at("Mixed/Inner")});
    cases.push_back({at("mixed\\file.TXT"), none, at("Mixed/File.txt")});
    cases.push_back({at("case.txt"), none, at("CASE.txt")}); // one entry has the key
#else
    cases.push_back({at("mixed/Inner"), none, none});
    cases.push_back({at("Mixed/file.txt"), none, none});
    cases.push_back({at("CASE.txt"), none, at("CASE.txt")});
    cases.push_back({at("case.txt"), none, none});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const auto folder = find_node(tree, c.query);
        EXPECT_EQ(folder ? std::optional(folder->path) : none, c.folder);
        const auto entry = find_entry(tree, c.query);
        EXPECT_EQ(entry ? std::optional(entry->path) : none, c.entry);
        if (entry) {
            EXPECT_EQ(entry->path.substr(0, entry->parent_length),
                      c.entry->substr(0, c.entry->find_last_of(platform::separators)));
        }
    }

    // What a clean-up moved goes by the same rule: once one twin is gone, the other is the one
    // entry with that key.
    EXPECT_FALSE(tree.remove_entry(at("CASE")));
    EXPECT_TRUE(tree.remove_entry(at("case")));
    EXPECT_EQ(root_info(tree).size, 4u);
    EXPECT_EQ(child_names(tree, root), (std::vector<std::string>{"Mixed", "Case", "CASE.txt"}));
#ifdef _WIN32
    EXPECT_EQ(child_names(tree, at("CASE")), (std::vector<std::string>{"upper"}));
#else
    EXPECT_TRUE(child_names(tree, at("CASE")).empty());
#endif
}

} // namespace
} // namespace dorvane::scanner

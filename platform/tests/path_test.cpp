/*
 * Checks the path helpers on plain text, without touching the file system. Most tests walk a table
 * that pairs an input with the exact text, offset or absence expected. They hold where '/' is the
 * only separator and case matters, while the Windows tests expect other answers from the same
 * functions.
 */
#include "dorvane/platform/path.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace dorvane::platform {
namespace {

TEST(Path, JoinKeyAndLastComponent) {
    EXPECT_EQ(join_path("/", "usr"), "/usr");
    EXPECT_EQ(join_path("/usr", "lib"), "/usr/lib");
    // A separator is added only when the path does not already end in one.
    EXPECT_EQ(join_path("/usr/", "lib"), "/usr/lib");
    EXPECT_EQ(path_key("/data/"), "/data");
    EXPECT_EQ(path_key("/data///"), "/data");
    // The root's only slash counts as trailing, so its key is empty.
    EXPECT_EQ(path_key("/"), "");
    EXPECT_EQ(path_key("/Data"), "/Data"); // no case folding
    // "." and ".." give an empty result, as the root does, even at the end of a longer path.
    struct {
        const char* path;
        const char* last;
    } cases[] = {{"/", ""},    {"", ""},  {"/usr", "usr"}, {"/usr/", "usr"},
                 {"a/..", ""}, {".", ""}, {"rel/x", "x"}};
    for (auto c : cases)
        EXPECT_EQ(last_component(c.path), c.last) << c.path;
}

// Exact on Linux: the same bytes, '/' the one separator, trailing ones ignored.
TEST(Path, BelowARootAndNameKeys) {
    // Absent means not below the root; an empty text means the root itself. A match must end at a
    // separator, so "/a/bc" is outside "/a/b". Just one separator is dropped, so "/a//c" leaves
    // "/c".
    const std::optional<std::string_view> outside;
    struct {
        const char* root;
        const char* path;
        std::optional<std::string_view> below;
    } cases[] = {
        {"/a/b", "/a/b", ""},       {"/a/b/", "/a/b//", ""}, {"/a/b", "/a/b/c/d", "c/d"},
        {"/a/b", "/a/bc", outside}, {"/a/b", "/a", outside}, {"/a/b", "/A/b/c", outside},
        {"/", "/x/y", "x/y"},       {"/", "/", ""},          {"/a", "/a//c", "/c"},
        {"rel", "rel/x", "x"},      {"/a/b", "", outside},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_below(c.root, c.path), c.below) << c.root << " " << c.path;
    EXPECT_TRUE(same_name_key("Data", "Data"));
    EXPECT_FALSE(same_name_key("Data", "data"));
    EXPECT_FALSE(names_fold_case);
}

TEST(Path, NameTextJoinsByTheSameRuleAndConvertsTheName) {
    struct {
        std::string path, name, joined;
        // Offset of the name in the joined text: "/usr" plus the added '/' gives 5.
        std::size_t name_at;
    } cases[] = {
        {"/", "usr", "/usr", 1},
        {"/usr", "lib", "/usr/lib", 5},
        {"/usr/", "lib", "/usr/lib", 5},
        {"", "x", "x", 0},
        {"/d", "bad\xff", "/d/bad\xEF\xBF\xBD", 3},
    };
    for (auto c : cases) {
        // The call extends its argument in place, so it works on a copy.
        std::string path = c.path;
        EXPECT_EQ(append_name_text(path, c.name), c.name_at) << c.path;
        EXPECT_EQ(path, c.joined);
    }
    // The explicit length keeps the NUL; without it the text would end at "/a".
    EXPECT_TRUE(names_no_file(std::string("/a\0b", 4)));
    EXPECT_FALSE(names_no_file("/a/b"));
}

TEST(Path, BytesToText) {
    // E2 82 starts a valid sequence and is replaced as one unit. A0 cannot follow ED, so each byte
    // of ED A0 80 is replaced separately.
    struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\xff", "\xEF\xBF\xBD"},
        {"a\xc3", "a\xEF\xBF\xBD"},                               // truncated sequence
        {"\xe2\x82", "\xEF\xBF\xBD"},                             // one maximal subpart, one U+FFFD
        {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate: three bytes
        {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong
        {"\xf4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // past U+10FFFF
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_utf8(c.bytes), c.text);
        // Bytes are valid exactly when conversion leaves them unchanged.
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text);
    }
}

} // namespace
} // namespace dorvane::platform

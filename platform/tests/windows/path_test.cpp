#include "dorvane/platform/path.hpp"
#include "wide.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace dorvane::platform {
namespace {

TEST(WindowsPath, JoinKeyAndLastComponent) {
    EXPECT_EQ(join_path("C:\\", "Users"), "C:\\Users");
    EXPECT_EQ(join_path("C:\\Users", "me"), "C:\\Users\\me");
    EXPECT_EQ(join_path("C:/Users/", "me"), "C:/Users/me");
    EXPECT_EQ(join_path("C:", "x"), "C:x"); // a bare drive takes the name as typed
    EXPECT_EQ(join_path("", "x"), "x");

    struct {
        const char* path;
        const char* key;
    } keys[] = {
        {"C:\\Data\\", "c:\\data"},
        {"C:\\DATA\\\\//", "c:\\data"},
        {"C:\\", "c:"},
        {"C:\\\xC3\x84\xC3\x96\xC3\x9C", "c:\\\xC3\xA4\xC3\xB6\xC3\xBC"}, // ÄÖÜ -> äöü
        {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                         // ΣΑ -> σα
        {"\xD0\x96", "\xD0\xB6"},                                         // Ж -> ж
    };
    for (auto c : keys)
        EXPECT_EQ(path_key(c.path), c.key) << c.path;
    EXPECT_EQ(path_key("C:\\Data"), path_key("c:\\dATA\\"));

    struct {
        const char* path;
        const char* last;
    } lasts[] = {{"C:\\", ""},    {"C:", ""},         {"C:\\Users\\", "Users"},
                 {"C:/a/b", "b"}, {"C:name", "name"}, {"\\\\srv\\share\\x", "x"},
                 {"a\\..", ""},   {".", ""},          {"", ""}};
    for (auto c : lasts)
        EXPECT_EQ(last_component(c.path), c.last) << c.path;
}

// Component by component, either separator, without regard to case; a bare drive ("C:", its
// current folder) takes its names without a separator.
TEST(WindowsPath, BelowARootAndNameKeys) {
    const std::optional<std::string_view> outside;
    struct {
        const char* root;
        const char* path;
        std::optional<std::string_view> below;
    } cases[] = {
        {"C:\\Data", "c:/data/", ""},
        {"C:\\Data", "C:\\DATA\\Sub/x", "Sub/x"},
        {"C:\\", "c:\\Users", "Users"},
        {"C:\\", "C:", ""},
        {"C:\\Data", "C:\\Database", outside},
        {"C:\\Data", "D:\\Data", outside},
        {"C:\\Data", "C:\\Data\\\\x", "\\x"}, // an empty name follows, which names nothing
        {"\\\\srv\\share", "//SRV/Share/x", "x"},
        {"C:\\\xC3\x84", "C:\\\xC3\xA4\\x", "x"}, // Ä, ä
        {"C:", "C:x\\y", "x\\y"},
        {"C:", "c:", ""},
        {"C:", "C:\\x", outside}, // the drive's root, not its current folder
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_below(c.root, c.path), c.below) << c.root << " " << c.path;
    EXPECT_TRUE(same_name_key("Data", "dATA"));
    EXPECT_TRUE(same_name_key("\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1")); // ΣΑ, σα
    EXPECT_FALSE(same_name_key("Data", "Date"));
    EXPECT_FALSE(same_name_key("Data", "Data2"));
    EXPECT_TRUE(names_fold_case);
}

// A child's path text: joined by the same rule as join_path, the listed name (generalised UTF-8
// bytes) shown as text, so a lone surrogate appears as U+FFFD and never as a look-alike.
TEST(WindowsPath, NameTextJoinsByTheSameRuleAndConvertsTheName) {
    struct {
        const char* path;
        std::string name;
        const char* joined;
        std::size_t name_at;
    } cases[] = {
        {"C:\\", "Users", "C:\\Users", 3},
        {"C:\\Users", "me", "C:\\Users\\me", 9},
        {"C:", "x", "C:x", 2},
        {"", "x", "x", 0},
        {"C:\\d", windows::narrow(L"a\xD800"), "C:\\d\\a\xEF\xBF\xBD", 5},
    };
    for (const auto& c : cases) {
        std::string path = c.path;
        EXPECT_EQ(append_name_text(path, c.name), c.name_at) << c.path;
        EXPECT_EQ(path, c.joined) << c.path;
    }
    EXPECT_TRUE(names_no_file(std::string("C:\\a\0b", 6)));
    EXPECT_FALSE(names_no_file("C:\\a\\b"));
}

// Windows names are UTF-16; a lone surrogate survives the round trip to bytes and back exactly,
// but never reads as valid text: it shows as one U+FFFD.
TEST(WindowsPath, Utf16NamesToText) {
    struct {
        std::wstring name;
        std::string text;
        bool valid;
    } cases[] = {
        {L"plain", "plain", true},
        {L"caf\u00e9", "caf\xC3\xA9", true},
        {L"\xD83D\xDE00", "\xF0\x9F\x98\x80", true}, // a pair: U+1F600
        {L"a\xD800"
         L"b",
         "a\xEF\xBF\xBD"
         "b",
         false},                                              // lone high surrogate
        {L"\xDC00", "\xEF\xBF\xBD", false},                   // lone low surrogate
        {L"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD", false}, // a pair in the wrong order
    };
    for (const auto& c : cases) {
        const std::string bytes = windows::narrow(c.name);
        EXPECT_EQ(to_utf8(bytes), c.text);
        EXPECT_EQ(is_valid_utf8(bytes), c.valid);
        EXPECT_EQ(windows::widen(bytes), c.name);
    }
    // Bytes that no Windows name gives, and a NUL, name no file.
    EXPECT_FALSE(windows::widen("\xFF"));
    EXPECT_FALSE(windows::widen(std::string("a\0b", 3)));
    EXPECT_FALSE(windows::widen("\xC0\xAF"));
    EXPECT_EQ(to_utf8("\xFF"
                      "a\xE2\x82"),
              "\xEF\xBF\xBD"
              "a\xEF\xBF\xBD");
}

TEST(WindowsPath, LongPathFormResolvesByTextAndKeepsLookAlikesApart) {
    struct {
        const char* path;
        const wchar_t* long_form;
        const wchar_t* full;
    } cases[] = {
        {"C:\\a\\..\\b\\.\\c", L"\\\\?\\C:\\b\\c", L"C:\\b\\c"},
        {"C:/x/y/", L"\\\\?\\C:\\x\\y", L"C:\\x\\y"},
        {"C:\\..\\..", L"\\\\?\\C:\\", L"C:\\"},
        {"C:\\", L"\\\\?\\C:\\", L"C:\\"},
        // Trailing dots and spaces are part of the name here; the system's own resolution would
        // drop them and reach another item.
        {"C:\\a\\name. ", L"\\\\?\\C:\\a\\name. ", L"C:\\a\\name. "},
        {"\\\\srv\\share\\d\\..\\e", L"\\\\?\\UNC\\srv\\share\\e", L"\\\\srv\\share\\e"},
        {"\\\\?\\C:\\kept\\as\\is", L"\\\\?\\C:\\kept\\as\\is", L"C:\\kept\\as\\is"},
    };
    for (auto c : cases) {
        EXPECT_EQ(windows::long_path(c.path), c.long_form) << c.path;
        EXPECT_EQ(windows::full_path(c.path), c.full) << c.path;
    }
    auto relative = windows::long_path("rel\\x");
    ASSERT_TRUE(relative);
    EXPECT_TRUE(relative->starts_with(L"\\\\?\\")) << relative->c_str();
    EXPECT_TRUE(relative->ends_with(L"\\rel\\x"));
    EXPECT_FALSE(windows::long_path(""));
    EXPECT_FALSE(windows::long_path(std::string("C:\\a\0b", 6)));
}

} // namespace
} // namespace dorvane::platform

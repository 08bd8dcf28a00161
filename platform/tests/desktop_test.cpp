/*
 * Checks tilde expansion, home folder lookup and the file manager's refusal of a path holding a
 * NUL. Expansion takes the home as an argument, so its table is independent of the environment;
 * the lookup test changes HOME for the whole process and restores it at the end.
 */
#include "dorvane/platform/desktop.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace dorvane::platform {
namespace {

TEST(Desktop, ExpandsOnlyTheUsersOwnTilde) {
    struct Case {
        const char* path;
        const char* home;
        const char* expanded;
    };
    const Case cases[] = {
        {"~", "/home/ana", "/home/ana"},
        {"~/", "/home/ana", "/home/ana/"},
        {"~/Music/a b", "/home/ana", "/home/ana/Music/a b"},
        {"~//x", "/home/ana", "/home/ana//x"},
        {"~/x", "/home/ana/", "/home/ana/x"},
        {"~/x", "/", "/x"},
        // Another user's home is never looked up: the text stays a name.
        {"~user", "/home/ana", "~user"},
        {"~user/x", "/home/ana", "~user/x"},
        {"~~", "/home/ana", "~~"},
        {"/tmp/~", "/home/ana", "/tmp/~"},
        {"a/~/b", "/home/ana", "a/~/b"},
        {" ~", "/home/ana", " ~"},
        {"", "/home/ana", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expand_home(c.path, c.home), c.expanded) << c.path;
        // The expected answer is derived from the row, so no row that starts with the home may
        // expand to its own text.
        EXPECT_EQ(starts_with_home(c.path), std::string(c.expanded) != c.path) << c.path;
    }
}

// HOME wins; without it (unset or empty) the password database answers for this user.
TEST(Desktop, HomeFromTheEnvironmentElseThePasswordDatabase) {
    const char* saved = std::getenv("HOME");
    // Copied because setenv and unsetenv may invalidate the pointer getenv returned.
    const std::optional<std::string> original =
        saved ? std::optional(std::string(saved)) : std::nullopt;
    ASSERT_EQ(setenv("HOME", "/srv/somewhere", 1), 0);
    EXPECT_EQ(home_folder(), "/srv/somewhere");
    ASSERT_EQ(setenv("HOME", "", 1), 0);
    const std::optional<std::string> from_database = home_folder();
    ASSERT_TRUE(from_database.has_value());
    EXPECT_FALSE(from_database->empty());
    EXPECT_NE(*from_database, "/srv/somewhere");
    ASSERT_EQ(unsetenv("HOME"), 0);
    EXPECT_EQ(home_folder(), from_database);
    // With no original value, the unsetenv above has already restored the starting state.
    if (original)
        setenv("HOME", original->c_str(), 1);
}

TEST(Desktop, FileManagerRefusesATextThatNamesNoFile) {
    // The explicit length keeps the NUL; without it the text would end at "/tmp", an existing
    // folder.
    auto shown = show_in_file_manager(std::string("/tmp\0x", 6));
    ASSERT_FALSE(shown.has_value());
    EXPECT_FALSE(shown.error().empty());
}

} // namespace
} // namespace dorvane::platform

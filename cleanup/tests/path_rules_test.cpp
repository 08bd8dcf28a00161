#include "dorvane/cleanup/path_rules.hpp"

#include "dorvane/test_support/system.hpp"
#include "dorvane/test_support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace dorvane::cleanup {
namespace {

using test_support::TempTree;

using test_support::ScopedVariable;

const std::string not_absolute = "the path is not absolute";
const std::string odd_part = "the path holds an empty, \".\" or \"..\" part";
const std::string kept = "the root, the home folder and the folders above it are never moved";
const std::string in_trash = "items in a trash folder are never moved";

TEST(PathRules, RefusesWhatMustNeverMoveAndNothingElse) {
    DORVANE_SKIP_ON_WINDOWS("Wine makes no symbolic links (CreateSymbolicLinkW is a stub there); "
                            "the platform suite tests link classification");
    TempTree t;
    t.write("real/home/docs/a", "a");
    t.write("real/home/.local/share/Trash/files/x", "x");
    t.write("real/home/.local/share/Trash/info/x.trashinfo", "i");
    t.write("other/data/Trash/files/y", "y");
    t.write("mnt/.Trash-1000/files/z", "z");
    t.write("mnt/.Trash/1000/files/z", "z");
    t.write("mnt/.Trash/notes", "n");
    t.write("mnt/.Trash-x/z", "z");
    t.symlink("linked", t.path("real"));
    t.symlink("real/home/docs/to-home", t.path("real/home"));
    t.symlink("via-link", t.path("mnt/.Trash-1000"));
    // The home as the user's session names it: through the linked folder.
    ScopedVariable home("HOME", t.path("linked/home"));
    ScopedVariable data("XDG_DATA_HOME", std::nullopt);

    struct Case {
        std::string path;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {"docs/a", not_absolute},
        {"", not_absolute},
        {"./a", not_absolute},
        {t.root() + "//real", odd_part},
        {t.path("real/./home/docs"), odd_part},
        {t.path("real/home/docs/.."), odd_part},
        {t.path("real/home/docs") + "/", odd_part},
        {"/", kept},
        {"//", odd_part},
        {t.path("linked/home"), kept},
        {t.path("real/home"), kept}, // the same home by its canonical path
        {t.path("real"), kept},
        {t.root(), kept},
        {t.path("linked"), kept}, // the link the home is named through
        {t.path("real/home/docs"), std::nullopt},
        {t.path("real/home/docs/to-home"), std::nullopt}, // a link to the home moves as itself
        {t.path("linked/home/.local/share/Trash"), in_trash},
        {t.path("real/home/.local/share/Trash/files/x"), in_trash},
        {t.path("real/home/.local/share/Trash/info/x.trashinfo"), in_trash},
        {t.path("real/home/.local/share"), std::nullopt},
        {t.path("mnt/.Trash-1000"), in_trash},
        {t.path("mnt/.Trash-1000/files/z"), in_trash},
        {t.path("mnt/.Trash/1000/files/z"), in_trash},
        {t.path("via-link/files/z"), in_trash}, // reached through a link to a trash
        {t.path("mnt/.Trash/notes"), std::nullopt},
        {t.path("mnt/.Trash-x/z"), std::nullopt},
        {t.path("absent/child"), std::nullopt}, // missing is the caller's answer, not a rule's
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.path), c.reason) << c.path;

    // XDG_DATA_HOME moves the user's trash; the default place is then an ordinary folder.
    ScopedVariable moved("XDG_DATA_HOME", t.path("other/data"));
    EXPECT_EQ(refusal(t.path("other/data/Trash/files/y")), in_trash);
    EXPECT_EQ(refusal(t.path("real/home/.local/share/Trash/files/x")), std::nullopt);
}

} // namespace
} // namespace dorvane::cleanup

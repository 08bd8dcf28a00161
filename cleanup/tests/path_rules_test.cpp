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
#ifdef _WIN32
const std::string in_trash = "items in the Recycle Bin are never moved";
const std::string network = "items on a network share have no Recycle Bin and are never moved";
#else
const std::string in_trash = "items in a trash folder are never moved";
#endif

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

#ifdef _WIN32
// Windows forms: drive roots (with either separator, and in the long "\\?\" form), network
// shares (refused: Windows deletes there instead of recycling), the home folder of
// %USERPROFILE% and the folders above it in any case and with either separator, and every
// volume's Recycle Bin whatever the case of its name.
TEST(PathRules, WindowsDrivesCaseAndRecycleBins) {
    TempTree t;
    t.write("Users/me/docs/a", "a");
    t.write("Users/me/AppData/Local/Temp/x", "x");
    t.write("D/$Recycle.Bin/S-1-5-21-1/$RABC.txt", "r");
    t.write("D/Recycle.Bin/b", "b");
    t.write("D/.Trash-1000/files/z", "z");
    ScopedVariable home("USERPROFILE", t.path("Users/me"));
    const auto upper = [](std::string text) {
        for (char& c : text)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return text;
    };

    struct Case {
        std::string path;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {"C:\\", kept},
        {"c:/", kept},
        {"\\\\?\\C:\\", kept},
        {"C:", not_absolute}, // the drive's current folder
        {"\\Windows", not_absolute},
        {"docs\\a", not_absolute},
        {"\\\\.\\C:\\a", not_absolute}, // a device path
        {"\\\\server\\share\\a", network},
        {"//server/share/a", network},
        {"\\\\?\\unc\\server\\share\\a", network},
        {"\\\\server\\share", network},
        {t.path("Users/me"), kept},
        {upper(t.path("Users/me")), kept},
        {t.root() + "/Users/me", kept},
        {t.path("Users"), kept},
        {upper(t.path("Users")), kept},
        {t.root(), kept},
        {t.path("Users/me/docs"), std::nullopt},
        {upper(t.path("Users/me/docs/a")), std::nullopt},
        {t.path("Users/me/AppData/Local/Temp/x"), std::nullopt},
        {t.path("Users/me/docs") + "\\", odd_part},
        {t.path("Users/me/docs") + "/", odd_part},
        {t.path("Users/me/docs/."), odd_part},
        {t.path("Users/me/docs") + "/..", odd_part},
        {t.root() + "\\\\Users", odd_part},
        {t.path("D/$Recycle.Bin"), in_trash},
        {t.path("D/$RECYCLE.BIN/S-1-5-21-1/$RABC.txt"), in_trash},
        {t.path("D/$recycle.bin/S-1-5-21-1"), in_trash},
        {t.path("D/.Trash-1000/files/z"), in_trash},
        {t.path("D/Recycle.Bin/b"), std::nullopt},
        {t.path("absent/child"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.path), c.reason) << c.path;
}
#endif

} // namespace
} // namespace dorvane::cleanup

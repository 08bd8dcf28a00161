/*
 * Runs the folder, metadata, path and file writing calls against real files, mostly in a temporary
 * tree that each test builds for itself. The folder tests open a Folder, list it, and compare the
 * entries with metadata read by name, with links followed or not. The path tests check NUL refusal
 * and how a canonical path splits into the folders above it. The writer test follows files from
 * creation to commit, discard or destruction, then checks what is left in the folder. Two tests
 * also read the system's own /proc and /dev mounts, so they depend on the machine.
 */
#include "dorvane/platform/file_reader.hpp"
#include "dorvane/platform/file_writer.hpp"
#include "dorvane/platform/fs.hpp"
#include "dorvane/test_support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace dorvane::platform {
namespace {

using test_support::TempTree;

TEST(Fs, ListsEntriesWithoutDotsAndMeasuresRelativeToTheFolder) {
    TempTree t;
    t.file("file", 123);
    t.folder("sub");
    t.symlink("link", "file");

    auto folder = Folder::open(t.root());
    ASSERT_TRUE(folder);
    Listing listing = list(*folder);
    EXPECT_FALSE(listing.incomplete);
    std::set<std::string> names;
    for (const auto& e : listing.entries)
        names.emplace(listing.name_view(e));
    // Comparing the whole set also proves that "." and ".." are not listed.
    EXPECT_EQ(names, (std::set<std::string>{"file", "sub", "link"}));

    // The second argument says whether to follow a link: false describes the link itself, true the
    // 123-byte file it points to.
    auto link = folder->metadata_at("link", false);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->kind, EntryKind::Link);
    auto target = folder->metadata_at("link", true);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->kind, EntryKind::File);
    EXPECT_EQ(target->length, 123u);
    EXPECT_EQ(folder->metadata_at("sub", false)->kind, EntryKind::Folder);
    EXPECT_FALSE(folder->metadata_at("missing", false));
    EXPECT_FALSE(folder->open_child("file", false)); // not a folder
    EXPECT_FALSE(Folder::open(t.path("missing")));
    EXPECT_FALSE(folder->is_pseudo_file_system());

    auto proc = Folder::open("/proc");
    ASSERT_TRUE(proc);
    EXPECT_TRUE(proc->is_pseudo_file_system());
}

// devtmpfs shares tmpfs's magic number; the mount table tells them apart.
TEST(Fs, DevtmpfsIsAPseudoFileSystemAndTmpfsIsNot) {
    // Mount point -> type, from the mount table ("... mount-point options ... - type ...").
    std::map<std::string, std::string> types;
    // The number of optional fields before the "-" varies from line to line, so the type cannot be
    // read at a fixed position; the inner loop skips words up to the "-" and the next word is the
    // type. A later line for the same mount point replaces the earlier one.
    std::istringstream table(test_support::read_file("/proc/self/mountinfo"));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, word;
        fields >> id >> parent >> device >> root >> point;
        while (fields >> word && word != "-") {
        }
        fields >> types[point];
    }
    // A mount point absent from the table yields an empty string here, so it skips the test as
    // well.
    if (types["/dev"] != "devtmpfs")
        GTEST_SKIP() << "no devtmpfs mounted at /dev here";
    auto dev = Folder::open("/dev");
    ASSERT_TRUE(dev);
    EXPECT_TRUE(dev->is_pseudo_file_system());
    if (types["/dev/shm"] == "tmpfs") {
        auto shm = Folder::open("/dev/shm");
        ASSERT_TRUE(shm);
        EXPECT_FALSE(shm->is_pseudo_file_system()); // a tmpfs of files
    }
}

// A listed entry's kind hint, where the file system gives one, agrees with its metadata, and
// entry_metadata answers what metadata_at answers (links followed on request).
TEST(Fs, KindHintsAndEntryMetadataAgreeWithMetadataReads) {
    TempTree t;
    t.file("file", 7);
    t.folder("sub");
    t.symlink("link", "file");
    t.symlink("dangling", "nowhere");

    auto folder = Folder::open(t.root());
    ASSERT_TRUE(folder);
    Listing listing = list(*folder);
    ASSERT_EQ(listing.entries.size(), 4u);
    std::map<std::string, std::optional<EntryKind>> hints;
    // entry_metadata takes the entry's index in the listing, hence the counted loop.
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        const RawEntry& e = listing.entries[i];
        const std::string name(listing.name_view(e));
        hints[name] = e.kind_hint;
        for (bool follow : {false, true}) {
            auto read = folder->metadata_at(listing.name(e), follow);
            auto entry = folder->entry_metadata(listing, i, follow);
            // For "dangling" with follow set there is no target to describe, so both calls have to
            // fail; the fields are compared only when there is a result.
            ASSERT_EQ(read.has_value(), entry.has_value()) << name << follow;
            if (read) {
                EXPECT_EQ(read->kind, entry->kind) << name << follow;
                EXPECT_EQ(read->length, entry->length) << name << follow;
                EXPECT_EQ(read->identity_inode, entry->identity_inode) << name << follow;
            }
        }
    }
    // The file systems tests run on (ext4, tmpfs, overlayfs) all give the kind with the name.
    EXPECT_EQ(hints["file"], EntryKind::File);
    EXPECT_EQ(hints["sub"], EntryKind::Folder);
    EXPECT_EQ(hints["link"], EntryKind::Link);
    EXPECT_EQ(hints["dangling"], EntryKind::Link);
}

// A listing that carries metadata is believed, except for a link that is to be followed.
TEST(Fs, EntryMetadataPrefersWhatTheListingCarries) {
    TempTree t;
    t.file("file", 7);
    t.symlink("link", "file");
    auto folder = Folder::open(t.root());
    ASSERT_TRUE(folder);
    Listing listing;
    // The names lie in one buffer, each ended by a NUL, and an entry gives offset and length:
    // "file" is 4 bytes at 0, its NUL is at 4, so "link" starts at 5. The explicit 10 keeps the
    // embedded NULs.
    listing.names = std::string("file\0link\0", 10);
    listing.entries = {{0, 4, EntryKind::File}, {5, 4, EntryKind::Link}};
    // The length 999 deliberately disagrees with the 7 bytes on disk, so the result shows which
    // source was used.
    listing.metadata = {Metadata{EntryKind::File, 999, 5, 1, 2},
                        Metadata{EntryKind::Link, 4, std::nullopt, 1, 3}};
    // Follow is set here too, but the entry is no link, so the carried metadata still answers.
    EXPECT_EQ(folder->entry_metadata(listing, 0, true)->length, 999u);
    EXPECT_EQ(folder->entry_metadata(listing, 1, false)->kind, EntryKind::Link);
    auto followed = folder->entry_metadata(listing, 1, true);
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->kind, EntryKind::File);
    EXPECT_EQ(followed->length, 7u); // read from the disk
}

// Every path-taking call refuses a text holding a NUL, which the system would read only up to
// the NUL (here: an existing folder and file).
TEST(Fs, PathsHoldingNulAreRefusedByEveryCall) {
    TempTree t;
    t.file("f", 3);
    // The length 3 keeps the leading NUL in the appended text; what precedes it is a path that
    // exists, so a call that stopped at the NUL would succeed and fail the test.
    const std::string folder_nul = t.root() + std::string("\0/x", 3);
    const std::string file_nul = t.path("f") + std::string("\0/x", 3);
    const std::string reason = "the path holds a NUL character and names no file";

    auto md = metadata(file_nul);
    ASSERT_FALSE(md);
    EXPECT_EQ(md.error().code, FsError::nul_in_path);
    EXPECT_EQ(md.error().message(), reason);
    auto opened = Folder::open(folder_nul);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code, FsError::nul_in_path);
    auto reader = FileReader::open(file_nul);
    ASSERT_FALSE(reader);
    EXPECT_EQ(reader.error().code, FsError::nul_in_path);
    auto canonical = canonical_path(folder_nul);
    ASSERT_FALSE(canonical);
    EXPECT_EQ(canonical.error().code, FsError::nul_in_path);
    // This call returns a plain list with no error, so refusal shows as an empty one.
    EXPECT_TRUE(enclosing_folders(folder_nul).empty());
}

TEST(Fs, CanonicalPathAndTheFoldersAboveIt) {
    TempTree t;
    t.folder("a/b");
    t.symlink("via", "a");
    // Resolves the link "via" to "a" and removes the "." and ".." steps, leaving "a/b" below the
    // canonical root.
    auto canonical = canonical_path(t.path("via/./b/../b"));
    ASSERT_TRUE(canonical);
    auto root = canonical_path(t.root());
    ASSERT_TRUE(root);
    EXPECT_EQ(*canonical, *root + "/a/b");
    EXPECT_FALSE(canonical_path(t.path("missing")));

    // The folders run from "/" down to the direct parent, each with the rest of the path relative
    // to it. If the root were "/tmp/t", the first pair would be "/" and "tmp/t/a/b", the last
    // "/tmp/t/a" and "b".
    const auto above = enclosing_folders(t.path("via/b"));
    ASSERT_FALSE(above.empty());
    EXPECT_EQ(above.front().path, "/");
    EXPECT_EQ(above.front().relative, canonical->substr(1));
    EXPECT_EQ(above.back().path, *root + "/a");
    EXPECT_EQ(above.back().relative, "b");
    // Joining each pair must give the canonical path again; "/" is handled apart because it
    // already ends in the separator.
    for (const EnclosingFolder& f : above)
        EXPECT_EQ(f.path == "/" ? "/" + f.relative : f.path + "/" + f.relative, *canonical);
    EXPECT_TRUE(enclosing_folders("/").empty());
    EXPECT_TRUE(enclosing_folders(t.path("missing")).empty());
}

// A written file appears under its name whole or not at all, replacing an existing file only
// when asked; whatever is not committed leaves nothing behind.
TEST(FileWriter, PutsAWholeFileInPlaceOrNothing) {
    TempTree t;
    t.write("kept", "old");
    // Lists hidden names too, so a leftover temporary file would show up in the final comparison.
    const auto names = [&] {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(t.root()))
            out.insert(e.path().filename().string());
        return out;
    };
    // Hands back the writer uncommitted, leaving the caller to commit, discard or drop it. The
    // error text is evaluated only when the expectation fails, so error() is not called on a
    // success.
    const auto write = [](const std::string& target, const char* text) {
        auto w = FileWriter::create_for(target);
        EXPECT_TRUE(w) << w.error().message();
        if (w)
            std::fputs(text, w->stream());
        return w;
    };

    auto fresh = write(t.path("new"), "fresh");
    ASSERT_TRUE(fresh);
    // The temporary file sits beside its target, under a hidden name built from the target's.
    EXPECT_TRUE(fresh->temporary_path().starts_with(t.path(".new.dorvane-")))
        << fresh->temporary_path();
    EXPECT_FALSE(test_support::exists(t.path("new"))) << "nothing under the name before commit";
    ASSERT_TRUE(fresh->commit(Overwrite::No));
    EXPECT_EQ(test_support::read_file(t.path("new")), "fresh");
    struct stat st {};
    ASSERT_EQ(::stat(t.path("new").c_str(), &st), 0);
    // The mask leaves only the permission bits; a file kept private to its owner, 0600, would fail
    // here.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // Creating a writer for an existing name succeeds; the conflict is reported only by the
    // commit, as EEXIST.
    auto refused = write(t.path("kept"), "newer");
    ASSERT_TRUE(refused);
    auto kept = refused->commit(Overwrite::No);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().code, EEXIST);
    EXPECT_EQ(test_support::read_file(t.path("kept")), "old");
    auto replacing = write(t.path("kept"), "newer");
    ASSERT_TRUE(replacing && replacing->commit(Overwrite::Yes));
    EXPECT_EQ(test_support::read_file(t.path("kept")), "newer");

    // Abandoned, discarded, or never made.
    { auto dropped = write(t.path("dropped"), "x"); }
    // This writer stays alive until the end of the test, so discard() itself has to remove the
    // file, whereas "dropped" relies on the destructor at the end of its block.
    auto discarded = write(t.path("discarded"), "x");
    ASSERT_TRUE(discarded);
    discarded->discard();
    // A missing parent folder is reported at creation, before there is a stream to write to.
    auto missing = FileWriter::create_for(t.path("no/such/file"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_EQ(FileWriter::create_for(t.path(std::string("a\0b", 3))).error().code,
              FsError::nul_in_path);
    // The writer refused above is still alive as well, so its failed commit must already have
    // removed its temporary file.
    EXPECT_EQ(names(), (std::set<std::string>{"kept", "new"}));
}

} // namespace
} // namespace dorvane::platform

#include "dorvane/platform/file_reader.hpp"
#include "dorvane/platform/file_writer.hpp"
#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/path.hpp"
#include "entry.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace dorvane::platform {
namespace {

using test::TempFolder;
using windows::WindowsKind;

// Links and junctions cannot be made under Wine, so the class is checked on the values the
// listing and the handle queries hand over.
TEST(WindowsEntry, ClassFromAttributesAndReparseTag) {
    constexpr std::uint32_t folder = FILE_ATTRIBUTE_DIRECTORY, file = FILE_ATTRIBUTE_ARCHIVE,
                            reparse = FILE_ATTRIBUTE_REPARSE_POINT;
    struct {
        std::uint32_t attributes, tag;
        WindowsKind kind;
        EntryKind portable;
    } cases[] = {
        {folder, 0, WindowsKind::Folder, EntryKind::Folder},
        {file, 0, WindowsKind::File, EntryKind::File},
        {0, 0, WindowsKind::File, EntryKind::File},
        {reparse | folder, IO_REPARSE_TAG_MOUNT_POINT, WindowsKind::Junction, EntryKind::Link},
        {reparse, IO_REPARSE_TAG_SYMLINK, WindowsKind::Symlink, EntryKind::Link},
        // A folder symbolic link is a link, never a folder by itself.
        {reparse | folder, IO_REPARSE_TAG_SYMLINK, WindowsKind::Symlink, EntryKind::Link},
        // Other name surrogates (e.g. WSL's links) stand for another item too.
        {reparse, 0xA000001D, WindowsKind::OtherSurrogate, EntryKind::Link},
        // Reparse points that are their own data keep their class: deduplicated files, cloud
        // placeholders, Unix sockets.
        {reparse | file, IO_REPARSE_TAG_DEDUP, WindowsKind::File, EntryKind::File},
        {reparse | folder, 0x9000001A, WindowsKind::Folder, EntryKind::Folder},
        {reparse, 0x80000023, WindowsKind::File, EntryKind::File},
        // A tag without the reparse attribute is not read at all (the field is the EA size).
        {folder, IO_REPARSE_TAG_MOUNT_POINT, WindowsKind::Folder, EntryKind::Folder},
        {file, IO_REPARSE_TAG_SYMLINK, WindowsKind::File, EntryKind::File},
    };
    for (auto c : cases) {
        EXPECT_EQ(windows::classify(c.attributes, c.tag), c.kind) << c.attributes << " " << c.tag;
        EXPECT_EQ(windows::portable_kind(windows::classify(c.attributes, c.tag)), c.portable);
    }
}

TEST(WindowsEntry, FiletimeToWholeSecondsSince1970) {
    constexpr std::uint64_t second = 10'000'000, epoch = 116'444'736'000'000'000ULL;
    struct {
        std::uint64_t filetime;
        std::optional<std::uint64_t> seconds;
    } cases[] = {
        {0, std::nullopt},
        {epoch - 1, std::nullopt},
        {epoch, 0},
        {epoch + second - 1, 0},
        {epoch + 3 * second / 2, 1},
        {epoch + 86'400 * second, 86'400},
        {~std::uint64_t{0}, (~std::uint64_t{0} - epoch) / second},
    };
    for (auto c : cases)
        EXPECT_EQ(windows::seconds_since_1970(c.filetime), c.seconds) << c.filetime;
}

using Kinds = std::map<std::string, std::optional<EntryKind>>;

// Each listed name with the kind the listing gave with it.
Kinds listed(Folder& folder) {
    Listing listing = list(folder);
    EXPECT_FALSE(listing.incomplete);
    Kinds out;
    for (const auto& e : listing.entries) {
        EXPECT_EQ(std::string_view(listing.name(e)).size(), e.name_length);
        out.emplace(listing.name_view(e), e.kind_hint);
    }
    return out;
}

constexpr auto file_kind = EntryKind::File, folder_kind = EntryKind::Folder;

TEST(WindowsFs, ListsMeasuresAndReadsRelativeToTheFolder) {
    TempFolder root;
    const std::string unicode = "caf\xC3\xA9 \xF0\x9F\x98\x80.txt";
    test::write_file(join_path(root.path(), "file"), std::string(123, 'x'));
    test::write_file(join_path(root.path(), unicode), "hello");
    test::make_folder(join_path(root.path(), "sub"));

    auto folder = Folder::open(root.path() + "\\");
    ASSERT_TRUE(folder) << folder.error().message();
    const auto names = listed(*folder);
    EXPECT_EQ(names, (Kinds{{"file", file_kind}, {unicode, file_kind}, {"sub", folder_kind}}));

    auto file = folder->metadata_at("file", false);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, EntryKind::File);
    EXPECT_EQ(file->length, 123u);
    ASSERT_TRUE(file->modified);
    EXPECT_GT(*file->modified, 1'600'000'000u); // written just now, so well after 2020
    auto again = metadata(join_path(root.path(), "file"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->identity_inode, file->identity_inode);
    EXPECT_EQ(again->identity_device, file->identity_device);
    EXPECT_NE(folder->metadata_at(unicode.c_str(), true)->identity_inode, file->identity_inode);
    EXPECT_EQ(folder->metadata_at("sub", false)->kind, EntryKind::Folder);

    // The listing carries every entry's metadata, and it is what a read of each entry answers.
    auto again_folder = Folder::open(root.path());
    ASSERT_TRUE(again_folder);
    const Listing listing = list(*again_folder);
    ASSERT_EQ(listing.metadata.size(), listing.entries.size());
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        const char* name = listing.name(listing.entries[i]);
        auto read = folder->metadata_at(name, false);
        ASSERT_TRUE(read) << name;
        for (bool follow : {false, true}) {
            auto given = again_folder->entry_metadata(listing, i, follow);
            ASSERT_TRUE(given) << name;
            EXPECT_EQ(given->kind, read->kind) << name;
            EXPECT_EQ(given->length, read->length) << name;
            EXPECT_EQ(given->modified, read->modified) << name;
            EXPECT_EQ(given->identity_device, read->identity_device) << name;
            EXPECT_EQ(given->identity_inode, read->identity_inode) << name;
        }
        EXPECT_EQ(listing.entries[i].kind_hint, read->kind) << name;
    }

    auto sub = folder->open_child("sub", false);
    ASSERT_TRUE(sub);
    EXPECT_TRUE(listed(*sub).empty());
    EXPECT_EQ(folder->read_small_file(unicode.c_str(), 100), "hello");
    EXPECT_EQ(folder->read_small_file(unicode.c_str(), 3), "hel");
    EXPECT_FALSE(folder->is_pseudo_file_system());
}

TEST(WindowsFs, RefusesWhatIsNotAskedFor) {
    TempFolder root;
    test::write_file(join_path(root.path(), "file"), "data");
    auto folder = Folder::open(root.path());
    ASSERT_TRUE(folder);

    auto not_folder = folder->open_child("file", false);
    ASSERT_FALSE(not_folder);
    EXPECT_EQ(not_folder.error().code, ERROR_DIRECTORY);
    EXPECT_EQ(Folder::open(join_path(root.path(), "file")).error().code, ERROR_DIRECTORY);
    auto missing = folder->metadata_at("missing", false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(missing.error().message().empty());
    EXPECT_FALSE(metadata(join_path(root.path(), "missing")));
    // An entry name never reaches beyond its folder.
    for (const char* name : {"..\\file", "a/b", "", "..", "\xFF"})
        EXPECT_EQ(folder->metadata_at(name, false).error().code, ERROR_INVALID_NAME) << name;
    EXPECT_FALSE(FileReader::open_at(*folder, "..\\file"));
    // Only files on a disk are read.
    EXPECT_FALSE(FileReader::open(root.path()));
    EXPECT_FALSE(FileReader::open("CON"));
}

// A link's own record (junctions and symbolic links cannot be made under Wine, so the listing
// is written by hand): believed unless the link is to be followed, which reads the target.
TEST(WindowsFs, EntryMetadataFollowsALinkAfresh) {
    TempFolder root;
    test::write_file(join_path(root.path(), "target"), "1234567");
    auto folder = Folder::open(root.path());
    ASSERT_TRUE(folder);
    Listing listing;
    listing.names = std::string("target\0", 7);
    listing.entries = {{0, 6, EntryKind::Link}};
    listing.metadata = {Metadata{EntryKind::Link, 0, std::nullopt, 1, 2}};
    EXPECT_EQ(folder->entry_metadata(listing, 0, false)->kind, EntryKind::Link);
    auto followed = folder->entry_metadata(listing, 0, true);
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->kind, EntryKind::File);
    EXPECT_EQ(followed->length, 7u);
}

// Every path-taking call refuses a text holding a NUL before the system sees it; the text up to
// the NUL names an existing folder here, which the system would otherwise have reached.
TEST(WindowsFs, PathsHoldingNulAreRefusedByEveryCall) {
    TempFolder root;
    test::write_file(join_path(root.path(), "f"), "abc");
    const std::string nul = root.path() + std::string("\0\\f", 3);
    const auto refused = [](const FsError& e) { return e.code == FsError::nul_in_path; };
    EXPECT_TRUE(refused(metadata(nul).error()));
    EXPECT_TRUE(refused(Folder::open(nul).error()));
    EXPECT_TRUE(refused(FileReader::open(nul).error()));
    EXPECT_TRUE(refused(canonical_path(nul).error()));
    EXPECT_TRUE(enclosing_folders(nul).empty());
    EXPECT_EQ(FsError{FsError::nul_in_path}.message(),
              "the path holds a NUL character and names no file");
    // Not text at all: another refusal, still before any system call, saying why; a valid text
    // that is no Windows path is the system's invalid name.
    EXPECT_EQ(metadata("\xFF").error().code, FsError::not_text);
    EXPECT_EQ(FileReader::open(root.path() + "\\a\xC3(").error().code, FsError::not_text);
    EXPECT_EQ(FsError{FsError::not_text}.message(),
              "the path is not valid UTF-8 text and names no file");
    EXPECT_EQ(metadata("\\\\server-only").error().code, ERROR_INVALID_NAME);
}

// Canonical: absolute, "." and ".." gone, the names' case as stored, the "\\?\" prefix only
// where the path needs it; the folders above it from the drive's root down, relative with '/'.
TEST(WindowsFs, CanonicalPathAndTheFoldersAboveIt) {
    TempFolder root;
    test::make_folder(join_path(root.path(), "Sub"));
    test::make_folder(join_path(root.path(), "Sub\\Deeper"));
    auto base = canonical_path(root.path());
    ASSERT_TRUE(base) << base.error().message();
    ASSERT_GE(base->size(), 3u);
    EXPECT_EQ(base->substr(1, 2), ":\\") << *base;

    auto canonical = canonical_path(join_path(root.path(), "Sub\\.\\x\\..\\Deeper\\"));
    ASSERT_TRUE(canonical) << canonical.error().message();
    EXPECT_EQ(*canonical, *base + "\\Sub\\Deeper");
    EXPECT_EQ(canonical_path(join_path(root.path(), "sub/deeper")).value_or(""), *canonical);
    EXPECT_EQ(canonical_path(join_path(root.path(), "missing")).error().code, ERROR_FILE_NOT_FOUND);

    const auto above = enclosing_folders(join_path(root.path(), "Sub/Deeper"));
    ASSERT_FALSE(above.empty());
    EXPECT_EQ(above.front().path, base->substr(0, 3));
    EXPECT_EQ(above.back().path, *base + "\\Sub");
    EXPECT_EQ(above.back().relative, "Deeper");
    for (const auto& f : above) {
        std::string relative = f.relative;
        EXPECT_EQ(relative.find('\\'), std::string::npos) << relative;
        std::ranges::replace(relative, '/', '\\');
        EXPECT_EQ(join_path(f.path, relative), *canonical);
    }
    EXPECT_TRUE(enclosing_folders(base->substr(0, 3)).empty());
    EXPECT_TRUE(enclosing_folders(join_path(root.path(), "missing")).empty());
}

// Another program holds the file open for writing; the reader still reads it and, while it
// reads, does not keep the file from being renamed or deleted.
TEST(WindowsFs, ReaderSharesTheFileWithOtherPrograms) {
    TempFolder root;
    const std::string path = join_path(root.path(), "held");
    test::write_file(path, "0123456789");
    HANDLE writer =
        ::CreateFileW(test::wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);

    auto reader = FileReader::open(path);
    ASSERT_TRUE(reader) << reader.error().message();
    std::vector<std::byte> buffer(4);
    std::string got;
    for (;;) {
        auto n = reader->read(buffer);
        ASSERT_TRUE(n);
        if (*n == 0)
            break;
        got.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
    EXPECT_EQ(got, "0123456789");
    const std::string renamed = join_path(root.path(), "renamed");
    EXPECT_TRUE(::MoveFileExW(test::wide(path).c_str(), test::wide(renamed).c_str(), 0));
    EXPECT_TRUE(test::exists(renamed));
    ::CloseHandle(writer);
}

// Deeper than MAX_PATH: every call reaches the system in its long form.
TEST(WindowsFs, PathsLongerThanMaxPath) {
    TempFolder root;
    std::string deep = root.path();
    const std::string segment(60, 'd');
    while (deep.size() < 300) {
        deep = join_path(deep, segment);
        test::make_folder(deep);
    }
    const std::string file = join_path(deep, "leaf.txt");
    test::write_file(file, "deep");
    ASSERT_GT(file.size(), 260u);

    auto folder = Folder::open(deep);
    ASSERT_TRUE(folder) << folder.error().message();
    EXPECT_EQ(listed(*folder), (Kinds{{"leaf.txt", file_kind}}));
    EXPECT_EQ(metadata(file)->length, 4u);
    // The canonical text outgrows the first buffer the system is asked to fill. Wine's
    // GetFinalPathNameByHandleW answers no path longer than MAX_PATH: there the answer must be a
    // clear refusal, never a shortened path.
    auto canonical = canonical_path(file);
    if (!canonical && test::under_wine()) {
        EXPECT_EQ(canonical.error().code, ERROR_FILENAME_EXCED_RANGE);
    } else {
        ASSERT_TRUE(canonical) << canonical.error().message();
        EXPECT_TRUE(canonical->ends_with(file.substr(root.path().size()))) << *canonical;
        EXPECT_EQ(metadata(*canonical)->length, 4u);
    }
    EXPECT_EQ(folder->read_small_file("leaf.txt", 10), "deep");
    auto reader = FileReader::open(file);
    ASSERT_TRUE(reader);
    auto parent = Folder::open(join_path(root.path(), segment));
    ASSERT_TRUE(parent);
    EXPECT_TRUE(parent->open_child(segment.c_str(), false));
}

// Names that differ only in case are two entries on a case-sensitive folder (Linux's file system
// under Wine; per-folder case sensitivity on Windows): both list, and each name reads its own
// file. The fixture is made on the Linux side, which alone can make it.
TEST(WindowsFs, NamesDifferingOnlyInCase) {
    auto dir = test::host_folder_from_env("DORVANE_CASE_FIXTURE");
    if (!dir)
        GTEST_SKIP() << "needs the case-sensitive fixture that the Wine test run makes";
    auto folder = Folder::open(*dir);
    ASSERT_TRUE(folder) << *dir << ": " << folder.error().message();
    EXPECT_EQ(listed(*folder), (Kinds{{"Case", file_kind}, {"case", file_kind}}));
    EXPECT_EQ(folder->read_small_file("Case", 10), "upper");
    EXPECT_EQ(folder->read_small_file("case", 10), "lower");
    // One key for both: look-ups by path do not tell them apart, as on Windows itself.
    EXPECT_EQ(path_key(join_path(*dir, "Case")), path_key(join_path(*dir, "case")));
}

// A written file appears under its name whole or not at all, replacing an existing file only
// when asked, also in a folder whose path is longer than MAX_PATH; whatever is not committed
// leaves nothing behind.
TEST(WindowsFileWriter, PutsAWholeFileInPlaceOrNothing) {
    TempFolder root;
    std::string deep = root.path();
    while (deep.size() < 300) {
        deep = join_path(deep, std::string(40, 'd'));
        test::make_folder(deep);
    }
    const auto at = [&](const char* name) { return join_path(deep, name); };
    test::write_file(at("kept"), "old");
    const auto write = [](const std::string& target, const char* text) {
        auto w = FileWriter::create_for(target);
        EXPECT_TRUE(w) << w.error().message();
        if (w)
            std::fputs(text, w->stream());
        return w;
    };

    auto fresh = write(at("new"), "fresh");
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->temporary_path().starts_with(at(".new.dorvane-")))
        << fresh->temporary_path();
    EXPECT_FALSE(test::exists(at("new"))) << "nothing under the name before commit";
    ASSERT_TRUE(fresh->commit(Overwrite::No));
    EXPECT_EQ(test::read_file(at("new")), "fresh");

    auto refused = write(at("kept"), "newer");
    ASSERT_TRUE(refused);
    auto kept = refused->commit(Overwrite::No);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().code, ERROR_ALREADY_EXISTS);
    EXPECT_EQ(test::read_file(at("kept")), "old");
    auto replacing = write(at("kept"), "newer");
    ASSERT_TRUE(replacing && replacing->commit(Overwrite::Yes));
    EXPECT_EQ(test::read_file(at("kept")), "newer");

    { auto dropped = write(at("dropped"), "x"); }
    auto discarded = write(at("discarded"), "x");
    ASSERT_TRUE(discarded);
    discarded->discard();
    EXPECT_EQ(FileWriter::create_for(join_path(deep, "no\\such\\file")).error().code,
              ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(FileWriter::create_for(at("bad\xFF")).error().code, FsError::not_text);
    auto folder = Folder::open(deep);
    ASSERT_TRUE(folder);
    std::vector<std::string> names;
    const Listing listing = list(*folder);
    for (const auto& e : listing.entries)
        names.emplace_back(listing.name_view(e));
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "new"}));
}

} // namespace
} // namespace dorvane::platform

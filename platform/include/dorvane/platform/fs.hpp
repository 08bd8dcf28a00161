// File-system access for the scanner and the clean-up rules.
//
// This header is the seam between portable code and the operating system: everything above it
// speaks in terms of folders, files and links, byte-string names and whole-second times. The
// Linux implementation lives in src/linux; nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::platform {

// The three classes every rule works with. A link is a symbolic link (a name surrogate); it is
// never a folder by itself, whatever it points to.
enum class EntryKind : std::uint8_t { File, Folder, Link };

// What one metadata read tells. `identity_device`/`identity_inode` name the file itself, so two
// paths that reach one file (hard links, links) compare equal on them.
struct Metadata {
    EntryKind kind = EntryKind::File;
    std::uint64_t length = 0;              // bytes; for links not followed, the link's own size
    std::optional<std::uint64_t> modified; // whole seconds since 1970; absent before 1970
    std::uint64_t identity_device = 0;
    std::uint64_t identity_inode = 0;
    // Bytes the file system has allocated for the item (less than `length` for sparse and
    // compressed files, a whole block for a small one); 0 where the system reports none.
    std::uint64_t allocated = 0;
    // Names the item has (hard links); 1 where the system does not tell.
    std::uint32_t links = 1;
};

// An error of the system, or the refusal of a path text that names no file.
struct FsError {
    // The code of a path text holding a NUL character (see names_no_file): no system call sees
    // such a text, since the system would read it only up to the NUL and reach another item.
    static constexpr int nul_in_path = -1;
    // The code of a path text that is not (generalised) UTF-8 where the system takes names as
    // UTF-16 text (Windows): no file has such a name, and no stand-in text is ever tried.
    static constexpr int not_text = -2;

    int code = 0; // the system's error number, nul_in_path or not_text
    std::string message() const;
};

// Threads: every free function here, and every const member of Folder, may be called from
// several threads at once, also on one Folder object (metadata_at, open_child, read_small_file
// and is_pseudo_file_system read relative to the folder and change nothing in it). `list`
// consumes the folder's read position: one thread lists a folder, once. Moving or destroying a
// Folder must not overlap any other use of it.
//
// Every call that takes a path text refuses one holding a NUL character with
// FsError::nul_in_path before the system sees it.

// Metadata of `path`. With `follow`, a last link is followed (a dangling link fails); without
// it, a last link answers for itself (kind Link, its own length).
[[nodiscard]] std::expected<Metadata, FsError> metadata(const std::string& path,
                                                        bool follow = true);

// The identity of the item `path` names -- the item itself, a last link not followed -- as an
// opaque text: two reads give equal texts exactly when they reach the same item. It is made of
// the device, the file number, the kind and, where the file system records it, the birth time,
// so a file deleted and replaced by another that reuses its number does not pass for it. Used
// to tell whether a path still names the item a user was shown.
[[nodiscard]] std::expected<std::string, FsError> item_identity(const std::string& path);

// The text every identity check reports when the path names another item than the one listed.
inline constexpr std::string_view changed_since_listed = "changed since it was listed";

// The paths of existing items whose path text (names converted by to_utf8) is `text`. A name
// that is not valid UTF-8 shows with U+FFFD, so a text holding U+FFFD can stand for several
// entries (the invalid name and its look-alike twin); a text without U+FFFD stands only for
// itself and is answered as it is, without reading the disk. Components holding U+FFFD are
// matched against the listing of their folder. Answers at most `limit` paths; the caller
// treats more than one as a text that cannot name an item by itself.
[[nodiscard]] std::vector<std::string> paths_for_text(const std::string& text,
                                                      std::size_t limit = 8);

// `path` made canonical: absolute, every link resolved, no "." or ".." component. The path must
// exist.
[[nodiscard]] std::expected<std::string, FsError> canonical_path(const std::string& path);

// `path` as an absolute path text: kept when it is absolute already, else taken against the
// current folder with "." and ".." resolved by text (no link followed, nothing need exist); as
// given when it cannot be made absolute.
[[nodiscard]] std::string absolute_path(const std::string& path);

// One folder that holds a path: the folder's own path text, and the held path relative to it
// with its components joined by '/' whatever the system's separator (the form ignore rules
// match).
struct EnclosingFolder {
    std::string path;
    std::string relative;
};

// The folders above `path` once it is made canonical, from the file system's root down to the
// path's parent; empty when the path cannot be made canonical or is a root itself.
[[nodiscard]] std::vector<EnclosingFolder> enclosing_folders(const std::string& path);

class Folder;

// One raw directory entry: the name's bytes (never "." or "..") and the kind the listing gave
// with the name, when it gave one.
struct RawEntry {
    std::uint32_t name_offset; // into the listing's name buffer, NUL-terminated there
    std::uint16_t name_length;
    // The entry's own kind (a link is Link) as the listing told it, without a metadata read;
    // absent when the file system does not say. A hint: the entry may change before it is read.
    std::optional<EntryKind> kind_hint;
};

// The direct entries of a folder in the order the file system enumerates them.
struct Listing {
    std::vector<RawEntry> entries;
    std::string names; // NUL-separated name bytes
    // The entries' own metadata (links not followed), index for index with `entries`, when the
    // system gives it together with the names (one call per folder on some systems); empty when
    // it does not (Linux gives names and kinds only).
    std::vector<Metadata> metadata;
    // True when enumeration stopped early on an error; the entries read so far are kept.
    bool incomplete = false;

    [[nodiscard]] const char* name(const RawEntry& e) const { return names.data() + e.name_offset; }
    [[nodiscard]] std::string_view name_view(const RawEntry& e) const {
        return {names.data() + e.name_offset, e.name_length};
    }
    // The metadata given with entry `index`, when the listing carries it.
    [[nodiscard]] std::optional<Metadata> given_metadata(std::size_t index) const {
        if (index < metadata.size())
            return metadata[index];
        return std::nullopt;
    }
};

// An open folder. Move-only; closes on destruction. Entries are read relative to the folder
// itself, so a folder deeper than the system's path-length limit still works.
class Folder {
  public:
    Folder() = default;
    Folder(Folder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    // Opens `path` as a folder, following links. Fails for anything else.
    [[nodiscard]] static std::expected<Folder, FsError> open(const std::string& path);
    // Opens the entry `name` of this folder as a folder. `follow` decides whether a link named
    // `name` is followed; without it a link fails.
    [[nodiscard]] std::expected<Folder, FsError> open_child(const char* name, bool follow) const;

    // Metadata of the entry `name`, read relative to this folder.
    [[nodiscard]] std::expected<Metadata, FsError> metadata_at(const char* name, bool follow) const;
    // The canonical path (as canonical_path answers it) of what the entry `name` reaches, links
    // followed. Fails when it cannot be reached or the system cannot tell its path.
    [[nodiscard]] std::expected<std::string, FsError> canonical_path_at(const char* name) const;

    // Metadata of the listed entry `index` of `listing` (a listing of this folder): the
    // metadata the listing carries when it has it and it answers the question (a link that is
    // to be followed is read afresh), else a read relative to this folder.
    [[nodiscard]] std::expected<Metadata, FsError>
    entry_metadata(const Listing& listing, std::size_t index, bool follow) const;

    // Reads the whole content of the regular file `name` in this folder, at most `limit` bytes
    // (for small configuration files such as ignore rules).
    [[nodiscard]] std::expected<std::string, FsError> read_small_file(const char* name,
                                                                      std::size_t limit) const;

    // Whether this folder is the mount point of a kernel pseudo file system (proc, sysfs, ...)
    // whose contents are not files on a disk.
    [[nodiscard]] bool is_pseudo_file_system() const;

    [[nodiscard]] bool valid() const { return fd_ >= 0; }

  private:
    friend Listing list(Folder& folder);
    friend class FileReader;
    explicit Folder(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Lists `folder`. The folder's read position is consumed; list a folder once.
[[nodiscard]] Listing list(Folder& folder);

// Raises the soft limit of open descriptors to the hard limit; deep trees hold one descriptor
// per level while their children are opened. Returns the limit in force. Thread-safe.
std::uint64_t raise_descriptor_limit();

// How many times so far the threads of this process have given up their core to wait (for a
// read from the disk or the network, a lock, a timer), as opposed to being moved off it; absent
// where the system does not count them. Rising fast while a walk runs, it tells that the walk's
// reads wait for the disk.
[[nodiscard]] std::optional<std::uint64_t> voluntary_waits();

} // namespace dorvane::platform

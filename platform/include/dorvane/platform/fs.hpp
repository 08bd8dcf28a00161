// File-system access for the scanner and the clean-up rules.
//
// This header is the seam between portable code and the operating system: everything above it
// speaks in terms of folders, files and links, byte-string names and whole-second times. The
// Linux implementation lives in src/linux; nothing here throws.
#pragma once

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
};

// An OS error number with the path it concerns, for messages.
struct FsError {
    int code = 0;
    std::string message() const;
};

// Metadata of `path`, following links (a dangling link fails).
[[nodiscard]] std::expected<Metadata, FsError> metadata(const std::string& path);
// Metadata of `path` itself; a link reports as EntryKind::Link.
[[nodiscard]] std::expected<Metadata, FsError> link_metadata(const std::string& path);

// An open folder. Move-only; closes on destruction. Entries are read relative to the folder's
// descriptor, so a folder deeper than the system's path-length limit still works.
class Folder {
  public:
    Folder() = default;
    Folder(Folder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    // Opens `path` as a folder, following links. Fails with ENOTDIR for anything else.
    [[nodiscard]] static std::expected<Folder, FsError> open(const std::string& path);
    // Opens the entry `name` of this folder as a folder. `follow` decides whether a link named
    // `name` is followed; without it a link fails with ELOOP/ENOTDIR.
    [[nodiscard]] std::expected<Folder, FsError> open_child(const char* name, bool follow) const;

    // Metadata of the entry `name`, read relative to this folder.
    [[nodiscard]] std::expected<Metadata, FsError> metadata_at(const char* name, bool follow) const;

    // Reads the whole content of the regular file `name` in this folder, at most `limit` bytes
    // (for small configuration files such as ignore rules).
    [[nodiscard]] std::expected<std::string, FsError> read_small_file(const char* name,
                                                                      std::size_t limit) const;

    // Whether this folder is the mount point of a kernel pseudo file system (proc, sysfs, ...)
    // whose contents are not files on a disk.
    [[nodiscard]] bool is_pseudo_file_system() const;

    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    [[nodiscard]] int descriptor() const { return fd_; }

  private:
    explicit Folder(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// One raw directory entry: the name's bytes (never "." or "..") and the type the listing gave,
// if it gave one.
struct RawEntry {
    std::uint32_t name_offset; // into the listing's name buffer, NUL-terminated there
    std::uint16_t name_length;
    std::uint8_t type_hint; // DT_* value, DT_UNKNOWN when the file system does not say
};

// The direct entries of a folder in the order the file system enumerates them.
struct Listing {
    std::vector<RawEntry> entries;
    std::string names; // NUL-separated name bytes
    [[nodiscard]] const char* name(const RawEntry& e) const { return names.data() + e.name_offset; }
    [[nodiscard]] std::string_view name_view(const RawEntry& e) const {
        return {names.data() + e.name_offset, e.name_length};
    }
    // True when enumeration stopped early on an error; the entries read so far are kept.
    bool incomplete = false;
};

// Lists `folder`. The folder's read position is consumed; list a folder once.
[[nodiscard]] Listing list(Folder& folder);

// Lists the folder at `path` (links followed), or fails when it cannot be opened.
[[nodiscard]] std::expected<Listing, FsError> list_path(const std::string& path);

// Raises the soft limit of open descriptors to the hard limit; deep trees hold one descriptor
// per level while their children are opened. Returns the limit in force.
std::uint64_t raise_descriptor_limit();

} // namespace dorvane::platform

// Linux implementation of the file-system seam: POSIX *at() calls relative to folder
// descriptors, getdents64 for listings.
#include "dorvane/platform/fs.hpp"

#include "dorvane/platform/path.hpp"
#include "system_path.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace dorvane::platform {
namespace {

// Answers questions about files and folders, either by path or relative to an open folder
// descriptor. Paths handed to the kernel pass through system_path first, while Folder's methods
// give entry names straight to the *at() calls. Metadata reads of both sorts meet in stat_at and
// are converted here. A walk opens a folder, lists it once and then reads or opens its entries
// through the same descriptor, which the Folder owns until it is moved from or destroyed. A failed
// listing is flagged as incomplete and keeps what it has, instead of answering an error.
Metadata from_stat(const struct stat& st) {
    Metadata m;
    if (S_ISLNK(st.st_mode))
        m.kind = EntryKind::Link;
    else if (S_ISDIR(st.st_mode))
        m.kind = EntryKind::Folder;
    else
        m.kind = EntryKind::File;
    m.length = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    // st_blocks counts 512-byte units whatever the file system's block size.
    m.allocated = st.st_blocks > 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
    // The count is capped before it is narrowed to 32 bits, so a huge one cannot wrap round to a
    // small number; 0 becomes 1, the value for an untold count.
    m.links = st.st_nlink > 0
                  ? static_cast<std::uint32_t>(std::min<nlink_t>(st.st_nlink, UINT32_MAX))
                  : 1;
    // tv_sec is signed: -5, five seconds before 1970, would become an enormous number in the cast,
    // so `modified` stays absent.
    if (st.st_mtim.tv_sec >= 0)
        m.modified = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
    m.identity_device = st.st_dev;
    m.identity_inode = st.st_ino;
    return m;
}

// The listing's kind for a d_type value; block and character devices, FIFOs and sockets are
// Files, as their metadata says.
std::optional<EntryKind> kind_of(unsigned char d_type) {
    switch (d_type) {
    case DT_UNKNOWN:
        // No hint, rather than the File of the default case, which would hide a folder or link
        // whose kind was not reported.
        return std::nullopt;
    case DT_DIR:
        return EntryKind::Folder;
    case DT_LNK:
        return EntryKind::Link;
    default:
        return EntryKind::File;
    }
}

// `dirfd` is a folder's descriptor or AT_FDCWD, which takes a relative name against the current
// folder. `flags` is 0 to follow a last link, or AT_SYMLINK_NOFOLLOW to read the link itself.
std::expected<Metadata, FsError> stat_at(int dirfd, const char* name, int flags) {
    struct stat st;
    if (::fstatat(dirfd, name, &st, flags) != 0)
        return std::unexpected(FsError{errno});
    return from_stat(st);
}

// Must match the kernel's record layout byte for byte, since list reads the records in place. The
// name starts at byte 19 and records are padded to 8 bytes, so a name of up to four bytes with its
// NUL makes a 24-byte record.
struct linux_dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// Kernel pseudo file systems whose mount points a disk analyser must not descend into.
constexpr unsigned long pseudo_magics[] = {
    PROC_SUPER_MAGIC,
    SYSFS_MAGIC,
    0x1cd1 /* devpts */,
    CGROUP_SUPER_MAGIC,
    CGROUP2_SUPER_MAGIC,
    SECURITYFS_MAGIC,
    DEBUGFS_MAGIC,
    TRACEFS_MAGIC,
    BPF_FS_MAGIC,
    PSTOREFS_MAGIC,
    0x62656570 /* configfs */,
    0x65735543 /* fusectl */,
    0x19800202 /* mqueue */,
    HUGETLBFS_MAGIC,
    AUTOFS_SUPER_MAGIC,
    BINFMTFS_MAGIC,
    EFIVARFS_MAGIC,
    NSFS_MAGIC,
    0x67596969 /* rpc_pipefs */,
};

// The same file systems by the type names the mount table gives them. devtmpfs reports tmpfs's
// magic number, so only its mount-table type tells it from a tmpfs of files.
constexpr std::string_view pseudo_types[] = {
    "proc",      "sysfs",   "devtmpfs",    "devpts",   "cgroup",   "cgroup2",    "securityfs",
    "debugfs",   "tracefs", "bpf",         "pstore",   "configfs", "fusectl",    "mqueue",
    "hugetlbfs", "autofs",  "binfmt_misc", "efivarfs", "nsfs",     "rpc_pipefs",
};

// The type of the file system mounted with device number `device`, from this process's mount
// table; empty when no mount has it.
std::string mounted_type(dev_t device) {
    // If the table cannot be opened, the loop reads no line and the answer is empty, which matches
    // none of the pseudo types.
    std::ifstream table("/proc/self/mountinfo");
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    // Each line: id parent major:minor root mount-point options [optional...] - type source ...
    for (std::string line; std::getline(table, line);) {
        // In "25 30 0:23 / /sys rw shared:7 - sysfs sysfs rw" the first three spaces are at 2, 5
        // and 10, so the four characters from 6, "0:23", are compared with the wanted device.
        const std::size_t first = line.find(' ');
        const std::size_t second = line.find(' ', first + 1);
        const std::size_t third = line.find(' ', second + 1);
        if (third == std::string::npos || line.compare(second + 1, third - second - 1, wanted) != 0)
            continue;
        // The number of optional fields varies, so the type cannot be found by counting spaces; it
        // is the word after the lone dash, "sysfs" in a line ending "- sysfs sysfs rw".
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        const std::size_t start = dash + 3;
        return line.substr(start, line.find(' ', start) - start);
    }
    return {};
}

} // namespace

std::string FsError::message() const {
    // The layer's own codes are negative and errno values positive, so they cannot collide; they
    // must be tested before strerror, which knows nothing of them.
    if (code == nul_in_path)
        return "the path holds a NUL character and names no file";
    if (code == not_text)
        return "the path is not valid UTF-8 text and names no file";
    return std::strerror(code);
}

// The pointer leads into `path` itself: it holds only while that string lives unchanged, so a
// temporary must not be passed and kept.
std::expected<const char*, FsError> system_path(const std::string& path) {
    if (names_no_file(path))
        return std::unexpected(FsError{FsError::nul_in_path});
    return path.c_str();
}

std::expected<Metadata, FsError> metadata(const std::string& path, bool follow) {
    auto text = system_path(path);
    if (!text)
        return std::unexpected(text.error());
    return stat_at(AT_FDCWD, *text, follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

std::expected<std::string, FsError> identity_at(int dirfd, const char* name) {
    struct statx stx;
    const unsigned mask = STATX_TYPE | STATX_INO | STATX_BTIME;
    if (::statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &stx) != 0)
        return std::unexpected(FsError{errno});
    // Devices, FIFOs and sockets count as 'f', in line with the File kind that from_stat gives
    // them.
    const char kind = S_ISLNK(stx.stx_mode) ? 'l' : S_ISDIR(stx.stx_mode) ? 'd' : 'f';
    // Without a birth time the number alone names the item: a number reused by a later file
    // then passes for the old one, which no read of the item can tell apart.
    const bool born = (stx.stx_mask & STATX_BTIME) != 0;
    // The longest text is 62 characters (three numbers of 8 digits, two of 16, the kind letter and
    // five punctuation marks), so nothing is cut. Inode 42 on device 8:1, a file without a birth
    // time, gives "8.1-2a-f-0.0".
    char text[96];
    std::snprintf(text, sizeof text, "%x.%x-%llx-%c-%llx.%x", stx.stx_dev_major, stx.stx_dev_minor,
                  static_cast<unsigned long long>(stx.stx_ino), kind,
                  born ? static_cast<unsigned long long>(stx.stx_btime.tv_sec) : 0ull,
                  born ? stx.stx_btime.tv_nsec : 0u);
    return std::string(text);
}

std::expected<std::string, FsError> item_identity(const std::string& path) {
    auto text = system_path(path);
    if (!text)
        return std::unexpected(text.error());
    return identity_at(AT_FDCWD, *text);
}

std::vector<std::string> paths_for_text(const std::string& text, std::size_t limit) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    // Only an absolute text with U+FFFD is looked up; a relative one comes back unchanged even
    // when it holds the character.
    if (text.find(replacement) == std::string::npos || !text.starts_with('/') ||
        names_no_file(text))
        return {text};
    // Holds the paths matched so far, one component deeper after each pass. The root is the empty
    // string, so that adding '/' and a name gives "/a" and not "//a"; `here` turns it back into
    // "/" for opening.
    std::vector<std::string> found{std::string()};
    std::size_t start = 1;
    while (start <= text.size() && !found.empty()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view part = std::string_view(text).substr(start, end - start);
        std::vector<std::string> next;
        for (const std::string& folder : found) {
            const std::string here = folder.empty() ? "/" : folder;
            // Such a part is added without a look at the disk. A folder that does not exist
            // therefore drops out only when a later part needs its listing.
            if (part.find(replacement) == std::string_view::npos) {
                next.push_back(folder + '/' + std::string(part));
                continue;
            }
            auto opened = Folder::open(here);
            if (!opened)
                continue;
            Listing listing = list(*opened);
            for (const RawEntry& e : listing.entries) {
                const std::string_view name = listing.name_view(e);
                // The comparison uses the converted text, but the raw bytes go into the path,
                // since only they reach the entry on disk.
                if (to_utf8(name) == part)
                    next.push_back(folder + '/' + std::string(name));
            }
        }
        if (next.size() > limit)
            next.resize(limit + 1); // enough to tell the caller that the text is ambiguous
        found = std::move(next);
        start = end + 1;
    }
    return found;
}

std::expected<std::string, FsError> canonical_path(const std::string& path) {
    auto text = system_path(path);
    if (!text)
        return std::unexpected(text.error());
    // Given a null buffer, realpath allocates the result, which has to be released with free.
    char* real = ::realpath(*text, nullptr);
    if (!real)
        return std::unexpected(FsError{errno});
    std::string out(real);
    std::free(real);
    return out;
}

std::string absolute_path(const std::string& path) {
    if (path.starts_with('/'))
        return path;
    std::error_code ec;
    // Taken from "/home/a", "../x" becomes "/home/x". The ".." is removed by text, so the answer
    // can differ from canonical_path's when a component is a link.
    const auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

std::vector<EnclosingFolder> enclosing_folders(const std::string& path) {
    std::vector<EnclosingFolder> out;
    auto canonical = canonical_path(path);
    if (!canonical)
        return out;
    const std::string& abs = *canonical;
    // "/home/a/b.txt" gives "/" with "home/a/b.txt", "/home" with "a/b.txt", and "/home/a" with
    // "b.txt". The root itself has a single character, so the loop does not run.
    for (std::size_t i = 0; i + 1 < abs.size(); ++i) {
        if (abs[i] != path_separator)
            continue;
        out.push_back({i == 0 ? abs.substr(0, 1) : abs.substr(0, i), abs.substr(i + 1)});
    }
    return out;
}

std::expected<std::string, FsError> Folder::canonical_path_at(const char* name) const {
    // The kernel keeps the resolved path of every open descriptor: opening the entry (links
    // followed, nothing read) and asking for its descriptor's path resolves exactly the item the
    // name reaches now, without building a path text that could name another one.
    const int fd = ::openat(fd_, name, O_PATH | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(FsError{errno});
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string out(PATH_MAX, '\0');
    const ssize_t n = ::readlink(link.c_str(), out.data(), out.size());
    // Saved at once, because close may overwrite errno.
    const int saved = errno;
    ::close(fd);
    if (n < 0)
        return std::unexpected(FsError{saved});
    // readlink cuts a long path without an error and adds no NUL, so a completely filled buffer is
    // taken as cut.
    if (static_cast<std::size_t>(n) >= out.size())
        return std::unexpected(FsError{ENAMETOOLONG});
    out.resize(static_cast<std::size_t>(n));
    return out;
}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed first, or it would leak; `other` then gets -1 so
        // that its destructor does not close the one taken over.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Folder::~Folder() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::expected<Folder, FsError> Folder::open(const std::string& path) {
    auto text = system_path(path);
    if (!text)
        return std::unexpected(text.error());
    int fd = ::open(*text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(FsError{errno});
    return Folder(fd);
}

std::expected<Folder, FsError> Folder::open_child(const char* name, bool follow) const {
    // Without `follow`, a folder replaced by a link after the listing makes the open fail instead
    // of leading the walk elsewhere.
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    int fd = ::openat(fd_, name, flags);
    if (fd < 0)
        return std::unexpected(FsError{errno});
    return Folder(fd);
}

std::expected<Metadata, FsError> Folder::metadata_at(const char* name, bool follow) const {
    return stat_at(fd_, name, follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

std::expected<std::string, FsError> Folder::read_small_file(const char* name,
                                                            std::size_t limit) const {
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO.
    int fd = ::openat(fd_, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::unexpected(FsError{errno});
    std::string out;
    char buf[16384];
    while (out.size() < limit) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int e = errno;
            ::close(fd);
            return std::unexpected(FsError{e});
        }
        if (n == 0)
            break;
        // Content past `limit` is cut off without an error. With a limit of 20000, a full first
        // read adds 16384 bytes and a full second one only 3616.
        out.append(buf, std::min<std::size_t>(static_cast<std::size_t>(n), limit - out.size()));
    }
    ::close(fd);
    return out;
}

bool Folder::is_pseudo_file_system() const {
    struct statfs sf;
    if (::fstatfs(fd_, &sf) != 0)
        return false;
    for (unsigned long m : pseudo_magics)
        if (static_cast<unsigned long>(sf.f_type) == m)
            return true;
    // The slower look at the mount table is made only for tmpfs's magic number, the one that
    // devtmpfs shares; other numbers are settled by the loop above.
    if (static_cast<unsigned long>(sf.f_type) != TMPFS_MAGIC)
        return false;
    struct stat st;
    if (::fstat(fd_, &st) != 0)
        return false;
    const std::string type = mounted_type(st.st_dev);
    for (std::string_view pseudo : pseudo_types)
        if (type == pseudo)
            return true;
    return false;
}

Listing list(Folder& folder) {
    Listing out;
    if (!folder.valid()) {
        out.incomplete = true;
        return out;
    }
    // Aligned because the records are read in place through a linux_dirent64 pointer.
    alignas(linux_dirent64) char buf[64 * 1024];
    for (;;) {
        long n = ::syscall(SYS_getdents64, folder.fd_, buf, sizeof buf);
        if (n < 0) {
            // An interrupted call is repeated; treating it as an error would mark a good listing
            // incomplete.
            if (errno == EINTR)
                continue;
            out.incomplete = true;
            break;
        }
        if (n == 0)
            break;
        // A record takes at least 24 bytes and holds a name at most that long: room for what
        // this batch can add, grown geometrically so a crowded folder is not copied per batch.
        const auto more = static_cast<std::size_t>(n);
        if (out.entries.capacity() < out.entries.size() + more / 24)
            out.entries.reserve(
                std::max(out.entries.size() + more / 24, 2 * out.entries.capacity()));
        if (out.names.capacity() < out.names.size() + more)
            out.names.reserve(std::max(out.names.size() + more, 2 * out.names.capacity()));
        for (long pos = 0; pos < n;) {
            auto* d = reinterpret_cast<linux_dirent64*>(buf + pos);
            pos += d->d_reclen;
            const char* nm = d->d_name;
            if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0)))
                continue;
            std::size_t len = std::strlen(nm);
            // The offset is the buffer's size before the name is added, so this must come before
            // the append. The append copies the NUL as well, which lets Listing::name serve as a C
            // string for the *at() calls.
            out.entries.push_back(RawEntry{static_cast<std::uint32_t>(out.names.size()),
                                           static_cast<std::uint16_t>(len), kind_of(d->d_type)});
            out.names.append(nm, len + 1);
        }
    }
    return out;
}

std::uint64_t raise_descriptor_limit() {
    struct rlimit rl;
    // 0 tells the caller that the limit could not be read.
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return 0;
    // Raising the soft limit as far as the hard limit needs no privilege.
    if (rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &rl);
    }
    return rl.rlim_cur;
}

std::optional<std::uint64_t> voluntary_waits() {
    struct rusage usage;
    // RUSAGE_SELF sums over all threads since the process started, so one reading means little;
    // the difference between two readings shows the rate.
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(usage.ru_nvcsw);
}

} // namespace dorvane::platform

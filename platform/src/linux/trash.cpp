// Linux back end of move_to_trash: the freedesktop.org Trash layout written here, with
// descriptors, instead of through GIO.
//
// Why not GIO's g_file_trash: it takes a path text and resolves it again at the moment of the
// move, following every link on the way. A parent folder swapped for a link after the item was
// checked would then send the item of the same name in the link's target to the trash, and no
// identity check done beforehand can close that window. Here the parent is opened once
// (O_PATH, following the parent chain as it is at that moment, so a home below a linked /home
// keeps working), the item's identity is read relative to that descriptor without following a
// last link, and the item is renamed relative to that same descriptor: what is checked is what
// moves. The one remaining window, between the identity read and the rename inside one and the
// same folder, needs the item itself replaced there; the rename never reaches another folder.
//
// The layout: the home trash ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash) for items on its
// device; else the top folder of the item's mount: $topdir/.Trash/$uid when .Trash is a real
// folder (not a link) with the sticky bit, else $topdir/.Trash-$uid (created 0700, must be a
// folder owned by the user). The record info/<name>.trashinfo is created first with O_EXCL (so
// two moves never share a name), then the item is renamed into files/<name> without replacing
// anything; when the rename fails the record just written is removed again. Only rename(2) is
// used: an item is never copied and deleted, and nothing is ever deleted permanently.
#include "dorvane/platform/trash.hpp"

#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/path.hpp"
#include "system_path.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace dorvane::platform {
namespace {

// A descriptor closed on scope exit.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

using Failure = std::unexpected<std::string>;

Failure system_failure(int code) {
    return Failure(std::strerror(code));
}

constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The folder `name` of `dirfd`, created 0700 when missing; never through a link.
std::expected<Fd, int> folder_made(int dirfd, const char* name, int flags) {
    Fd fd(::openat(dirfd, name, flags));
    if (!fd.valid() && errno == ENOENT) {
        if (::mkdirat(dirfd, name, 0700) != 0 && errno != EEXIST)
            return std::unexpected(errno);
        fd = Fd(::openat(dirfd, name, flags));
    }
    if (!fd.valid())
        return std::unexpected(errno);
    return fd;
}

std::expected<Fd, int> own_folder(int dirfd, const char* name) {
    return folder_made(dirfd, name, folder_flags | O_NOFOLLOW);
}

struct TrashFolders {
    Fd files;
    Fd info;
};

std::expected<TrashFolders, int> inner_folders(int trash_fd) {
    auto files = own_folder(trash_fd, "files");
    if (!files)
        return std::unexpected(files.error());
    auto info = own_folder(trash_fd, "info");
    if (!info)
        return std::unexpected(info.error());
    return TrashFolders{std::move(*files), std::move(*info)};
}

// The home trash, created along its path when missing (the data folder's own parents follow
// links as they are; the trash's own folders are never links).
std::expected<TrashFolders, int> home_trash() {
    std::string data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        data = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        data = std::string(home) + "/.local/share";
    else
        return std::unexpected(ENOENT);
    Fd at(::open("/", folder_flags));
    std::size_t start = 1;
    while (start < data.size()) {
        std::size_t end = data.find('/', start);
        if (end == std::string::npos)
            end = data.size();
        const std::string part = data.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        auto next = folder_made(at.get(), part.c_str(), folder_flags);
        if (!next)
            return std::unexpected(next.error());
        at = std::move(*next);
    }
    auto trash = own_folder(at.get(), "Trash");
    if (!trash)
        return std::unexpected(trash.error());
    return inner_folders(trash->get());
}

// The top folder of the mount that holds the folder `fd` (device `device`): ".." is followed
// until the device changes or the root is reached.
std::expected<Fd, int> mount_top(int fd, dev_t device) {
    Fd at(::openat(fd, ".", folder_flags));
    if (!at.valid())
        return std::unexpected(errno);
    while (true) {
        struct stat here;
        struct stat up;
        Fd parent(::openat(at.get(), "..", folder_flags));
        if (!parent.valid() || ::fstat(at.get(), &here) != 0 || ::fstat(parent.get(), &up) != 0)
            return std::unexpected(errno);
        if (up.st_dev != device || (up.st_ino == here.st_ino && up.st_dev == here.st_dev))
            return at;
        at = std::move(parent);
    }
}

// The trash of the mount whose top folder is `top`.
std::expected<TrashFolders, int> mount_trash(int top) {
    const std::string uid = std::to_string(::getuid());
    // $topdir/.Trash/$uid: only when .Trash is a folder of its own (not a link) that is sticky,
    // so other users cannot remove or replace our folder inside it.
    Fd shared(::openat(top, ".Trash", folder_flags | O_NOFOLLOW));
    struct stat st;
    if (shared.valid() && ::fstat(shared.get(), &st) == 0 && (st.st_mode & S_ISVTX) != 0) {
        auto mine = own_folder(shared.get(), uid.c_str());
        if (mine && ::fstat(mine->get(), &st) == 0 && st.st_uid == ::getuid())
            if (auto inner = inner_folders(mine->get()))
                return inner;
    }
    const std::string own = ".Trash-" + uid;
    auto mine = own_folder(top, own.c_str());
    if (!mine)
        return std::unexpected(mine.error());
    if (::fstat(mine->get(), &st) != 0)
        return std::unexpected(errno);
    if (st.st_uid != ::getuid() || (st.st_mode & 0077) != 0)
        return std::unexpected(EPERM);
    return inner_folders(mine->get());
}

// File systems that live in memory: a trash there would vanish at the next start, and a
// desktop's trash leaves them alone, so their items stay in place.
bool in_memory(int fd) {
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return false;
    return fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
}

dev_t device_of(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? st.st_dev : dev_t(-1);
}

// The trash that can take an item of device `device` held in the folder `parent`.
std::expected<TrashFolders, std::string> trash_for(int parent, dev_t device) {
    if (auto home = home_trash(); home && device_of(home->files.get()) == device)
        return std::move(*home);
    if (in_memory(parent))
        return Failure("moving to the trash is not supported on a file system held in memory "
                       "(tmpfs): the item stays in place");
    auto top = mount_top(parent, device);
    if (!top)
        return system_failure(top.error());
    auto trash = mount_trash(top->get());
    if (!trash || device_of(trash->files.get()) != device)
        return Failure("no trash can be used on the item's file system (the home trash is on "
                       "another one and its own trash folder cannot be made): the item stays in "
                       "place");
    return std::move(*trash);
}

// `bytes` percent-encoded for a trash record: unreserved characters and '/' as they are.
std::string percent_encoded(std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string trash_record(const std::string& path) {
    char date[32] = "1970-01-01T00:00:00";
    const std::time_t now = std::time(nullptr);
    struct tm local;
    if (::localtime_r(&now, &local) != nullptr)
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + percent_encoded(path) + "\nDeletionDate=" + date + "\n";
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Moves the entry `name` of `parent` into `trash` under a free name, its record written first.
std::expected<void, std::string> move_into(int parent, const std::string& name,
                                           const TrashFolders& trash, const std::string& path) {
    // Leaves room for ".trashinfo" and a number within the 255 bytes a name may have.
    const std::string base = name.substr(0, 255 - 10 - 8);
    const std::string record = trash_record(path);
    for (unsigned n = 1; n < 10000; ++n) {
        const std::string stored = n == 1 ? base : base + '.' + std::to_string(n);
        const std::string info = stored + ".trashinfo";
        Fd out(::openat(trash.info.get(), info.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.valid()) {
            if (errno == EEXIST)
                continue;
            return system_failure(errno);
        }
        if (!write_all(out.get(), record) || ::fsync(out.get()) != 0) {
            const int code = errno;
            ::unlinkat(trash.info.get(), info.c_str(), 0); // our own record, never the item
            return system_failure(code);
        }
        out = Fd();
        if (::renameat2(parent, name.c_str(), trash.files.get(), stored.c_str(),
                        RENAME_NOREPLACE) == 0)
            return {};
        const int code = errno;
        ::unlinkat(trash.info.get(), info.c_str(), 0);
        if (code == EEXIST) // an item without a record holds the name: take the next one
            continue;
        return system_failure(code);
    }
    return Failure("the trash holds too many items of this name");
}

} // namespace

std::expected<void, std::string> move_to_trash(const std::string& path, std::string_view identity) {
    if (names_no_file(path))
        return Failure(FsError{FsError::nul_in_path}.message());
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    const std::size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos)
        return Failure("the path is not absolute");
    const std::string name = path.substr(slash + 1, end - slash - 1);
    if (name.empty() || name == "." || name == "..")
        return Failure("the path names no item that can be moved");
    const std::string parent_path = slash == 0 ? "/" : path.substr(0, slash);

    // The one resolution of the parent chain: everything below happens relative to it.
    Fd parent(::open(parent_path.c_str(), folder_flags));
    if (!parent.valid())
        return system_failure(errno);
    auto now = identity_at(parent.get(), name.c_str());
    if (!now)
        return Failure(now.error().message());
    if (!identity.empty() && *now != identity)
        return Failure(std::string(changed_since_listed));

    struct stat item;
    if (::fstatat(parent.get(), name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        return system_failure(errno);
    if (item.st_dev != device_of(parent.get()))
        return Failure("the item is the mount point of another file system; it stays in place");
    auto trash = trash_for(parent.get(), item.st_dev);
    if (!trash)
        return std::unexpected(std::move(trash.error()));
    return move_into(parent.get(), name, *trash, path);
}

} // namespace dorvane::platform

// Linux implementation of FileReader: open(2), fstat(2) and read(2).
#include "dorvane/platform/file_reader.hpp"

#include "system_path.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dorvane::platform {

FileReader& FileReader::operator=(FileReader&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileReader::~FileReader() {
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

// Wraps an open descriptor, refusing anything but a regular file.
std::expected<int, FsError> check_regular(int fd) {
    if (fd < 0)
        return std::unexpected(FsError{errno});
    struct stat st;
    int code = 0;
    if (::fstat(fd, &st) != 0)
        code = errno;
    else if (!S_ISREG(st.st_mode))
        code = EINVAL;
    if (code == 0)
        return fd;
    ::close(fd);
    return std::unexpected(FsError{code});
}

// O_NONBLOCK keeps a FIFO swapped in after the listing from blocking the open; it has no effect
// on reads of regular files, the only kind accepted.
constexpr int read_flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

} // namespace

std::expected<FileReader, FsError> FileReader::open(const std::string& path) {
    auto text = system_path(path);
    if (!text)
        return std::unexpected(text.error());
    auto fd = check_regular(::open(*text, read_flags));
    if (!fd)
        return std::unexpected(fd.error());
    return FileReader(*fd);
}

std::expected<FileReader, FsError> FileReader::open_stream(const std::string& path) {
    auto text = system_path(path);
    if (!text)
        return std::unexpected(text.error());
    const int fd = ::open(*text, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::unexpected(FsError{errno});
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::unexpected(FsError{EISDIR});
    }
    return FileReader(fd);
}

std::expected<FileReader, FsError> FileReader::open_at(const Folder& folder, const char* name) {
    auto fd = check_regular(::openat(folder.fd_, name, read_flags));
    if (!fd)
        return std::unexpected(fd.error());
    return FileReader(*fd);
}

std::expected<std::size_t, FsError> FileReader::read(std::span<std::byte> buffer) {
    for (;;) {
        ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return std::unexpected(FsError{errno});
    }
}

} // namespace dorvane::platform

// Linux implementation of FileReader: open(2), fstat(2) and read(2).
#include "dorvane/platform/file_reader.hpp"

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

std::expected<FileReader, FsError> FileReader::open(const std::string& path) {
    // O_NONBLOCK keeps a FIFO swapped in after the listing from blocking the open; it has no
    // effect on reads of regular files, the only kind accepted below.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::unexpected(FsError{errno});
    FileReader reader(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return std::unexpected(FsError{errno});
    if (!S_ISREG(st.st_mode))
        return std::unexpected(FsError{EINVAL});
    return reader;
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

// Linux implementation of FileReader: open(2) + read(2) with a sequential-access hint.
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
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return reader;
}

std::expected<std::size_t, FsError> FileReader::read(std::span<std::byte> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        ssize_t n = ::read(fd_, buffer.data() + filled, buffer.size() - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(FsError{errno});
        }
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

} // namespace dorvane::platform

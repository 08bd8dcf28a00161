// Linux implementation of FileWriter: mkostemp(3), fsync(2) and rename(2) (renameat2(2) with
// RENAME_NOREPLACE where an existing target must be kept).
#include "dorvane/platform/file_writer.hpp"

#include "system_path.hpp"
#include "temporary_name.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace dorvane::platform {
namespace {

// Gives `from` the name `to`, keeping an existing `to` unless `overwrite`. Answers 0 or errno.
int put_in_place(const std::string& from, const std::string& to, Overwrite overwrite) {
    if (overwrite == Overwrite::Yes)
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a second name fails when the target exists.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

} // namespace

std::expected<FileWriter, FsError> FileWriter::create_for(const std::string& target) {
    auto text = system_path(target);
    if (!text)
        return std::unexpected(text.error());
    std::string temp = temporary_name(target);
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(FsError{errno});
    (void)::fchmod(fd, 0644); // as a file made by a shell's redirection would be
    std::FILE* stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(FsError{err});
    }
    FileWriter writer;
    writer.stream_ = stream;
    writer.temp_ = std::move(temp);
    writer.target_ = target;
    return writer;
}

std::expected<void, FsError> FileWriter::commit(Overwrite overwrite) {
    if (stream_ == nullptr)
        return std::unexpected(FsError{EBADF});
    int err = 0;
    errno = 0;
    if (std::fflush(stream_) != 0 || ::fsync(::fileno(stream_)) != 0)
        err = errno != 0 ? errno : EIO;
    if (std::fclose(std::exchange(stream_, nullptr)) != 0 && err == 0)
        err = errno != 0 ? errno : EIO;
    if (err == 0)
        err = put_in_place(temp_, target_, overwrite);
    if (err != 0) {
        discard();
        return std::unexpected(FsError{err});
    }
    temp_.clear();
    return {};
}

void FileWriter::discard() {
    if (stream_ != nullptr)
        std::fclose(std::exchange(stream_, nullptr));
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
}

} // namespace dorvane::platform

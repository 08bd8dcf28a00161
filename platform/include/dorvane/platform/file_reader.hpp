// Streaming reads of one regular file into a buffer the caller owns.
//
// The clean-up rules read file contents only through this class (with `open`/`open_at`), so no
// file is ever held in memory whole and nothing but regular files is ever read (a FIFO, device
// or socket that shows up where a file was listed is refused at open instead of blocking or
// reading without end). A file the user names to be read (an import) opens with `open_stream`.
#pragma once

#include "dorvane/platform/fs.hpp"

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace dorvane::platform {

// An open regular file, read from its start to its end. Move-only; closes on destruction.
// Thread-safety: one object is used by one thread at a time; distinct objects are independent.
class FileReader {
  public:
    FileReader() = default;
    FileReader(FileReader&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileReader& operator=(FileReader&& other) noexcept;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader();

    // Opens `path` (links followed) for reading only. Fails with the OS error, or with EINVAL
    // when the path is not a regular file. Other processes may go on reading, writing and
    // deleting the file meanwhile.
    [[nodiscard]] static std::expected<FileReader, FsError> open(const std::string& path);
    // Opens `path` (links followed) for reading whatever gives bytes there: a regular file, or a
    // pipe or character device the user named (a shell's `<(...)`), whose reads wait for data.
    // Only a folder is refused (EISDIR; on Windows the system's refusal to open it as a file).
    [[nodiscard]] static std::expected<FileReader, FsError> open_stream(const std::string& path);
    // The same as `open` for the entry `name` of `folder`: no path lookup beyond the one name.
    [[nodiscard]] static std::expected<FileReader, FsError> open_at(const Folder& folder,
                                                                    const char* name);

    // Reads the next bytes into `buffer` with one read of the system (interrupted reads are
    // retried) and returns how many it got. 0 means the end of the file. A regular file answers
    // fewer bytes than asked only when its end came first, so a short count also marks the end
    // as it was at that moment; asking again is allowed and answers 0 unless the file grew.
    [[nodiscard]] std::expected<std::size_t, FsError> read(std::span<std::byte> buffer);

    [[nodiscard]] bool valid() const { return fd_ >= 0; }

  private:
    explicit FileReader(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace dorvane::platform

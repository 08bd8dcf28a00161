// Windows implementation of FileReader: CreateFileW shared for read, write and delete, so the
// reader never stands in the way of other programs, and ReadFile.
#include "dorvane/platform/file_reader.hpp"
#include "handle.hpp"
#include "system_path.hpp"

#include <utility>

#include <algorithm>

namespace dorvane::platform {

using windows::as_descriptor;
using windows::as_handle;

FileReader& FileReader::operator=(FileReader&& other) noexcept {
    if (this != &other) {
        windows::close_descriptor(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileReader::~FileReader() {
    windows::close_descriptor(fd_);
}

namespace {

// Keeps `h`, opened for reading, when it is a file on a disk, refusing anything else (a folder, a
// pipe, a console or another device), which could block or never end.
std::expected<HANDLE, FsError> only_regular(std::expected<HANDLE, FsError> h) {
    if (!h)
        return h;
    BY_HANDLE_FILE_INFORMATION info;
    DWORD refusal = 0;
    if (::GetFileType(*h) != FILE_TYPE_DISK)
        refusal = ERROR_INVALID_PARAMETER;
    else if (!::GetFileInformationByHandle(*h, &info))
        refusal = ::GetLastError();
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        refusal = ERROR_INVALID_PARAMETER;
    if (refusal == 0)
        return h;
    ::CloseHandle(*h);
    return std::unexpected(FsError{static_cast<int>(refusal)});
}

} // namespace

std::expected<FileReader, FsError> FileReader::open(const std::string& path) {
    auto wide = windows::system_path(path);
    if (!wide)
        return std::unexpected(wide.error());
    auto h = only_regular(windows::open_shared(*wide, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN));
    if (!h)
        return std::unexpected(h.error());
    return FileReader(as_descriptor(*h));
}

std::expected<FileReader, FsError> FileReader::open_stream(const std::string& path) {
    auto wide = windows::system_path(path);
    if (!wide)
        return std::unexpected(wide.error());
    // Without backup semantics a folder does not open as a file.
    auto h = windows::open_shared(*wide, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN);
    if (!h)
        return std::unexpected(h.error());
    return FileReader(as_descriptor(*h));
}

std::expected<FileReader, FsError> FileReader::open_at(const Folder& folder, const char* name) {
    auto h = only_regular(
        windows::open_child_handle(folder.fd_, name, GENERIC_READ, true, FILE_NON_DIRECTORY_FILE));
    if (!h)
        return std::unexpected(h.error());
    return FileReader(as_descriptor(*h));
}

std::expected<std::size_t, FsError> FileReader::read(std::span<std::byte> buffer) {
    // One ReadFile moves at most 4 GiB - 1; a short count marks the end as on other systems.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 0x7FFFF000));
    DWORD got = 0;
    if (!::ReadFile(as_handle(fd_), buffer.data(), want, &got, nullptr))
        return std::unexpected(windows::last_error());
    return static_cast<std::size_t>(got);
}

} // namespace dorvane::platform

// Windows implementation of FileWriter: CreateFileW with CREATE_NEW, FlushFileBuffers and
// MoveFileExW, every path in its long form, so no MAX_PATH bounds the target.
#include "dorvane/platform/file_writer.hpp"

#include "system_path.hpp"
#include "temporary_name.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace dorvane::platform {
namespace {

// The system's code for a failure of the C runtime's stream calls.
int runtime_error_code() {
    // The result must never be 0, because commit() takes 0 as success; when the runtime recorded
    // no system code, a general write fault stands in.
    const unsigned long code = _doserrno;
    return code != 0 ? static_cast<int>(code) : ERROR_WRITE_FAULT;
}

} // namespace

// Creates the temporary file that commit() later moves onto `target`; `target` itself is not
// touched here. Up to 100 names are tried, and only a name already taken leads to another try.
std::expected<FileWriter, FsError> FileWriter::create_for(const std::string& target) {
    static std::atomic<std::uint32_t> counter{0};
    std::string temp = temporary_name(target);
    // The last six characters of the temporary name are overwritten in place on each attempt, so
    // the name must end in six characters that can be replaced.
    const std::size_t stem = temp.size() - 6;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        // The counter, shared by all threads, changes the tag even within one clock tick. Process
        // 1000 at tick 5000 with counter 2 gives 7919000 + 5000 + 209458 = 8133458, so the tag is
        // 133458.
        const std::uint64_t tag = (::GetCurrentProcessId() * 7919ULL + ::GetTickCount64() +
                                   counter.fetch_add(1) * 104729ULL) %
                                  1000000;
        std::snprintf(temp.data() + stem, 7, "%06llu", static_cast<unsigned long long>(tag));
        auto wide = windows::system_path(temp);
        if (!wide)
            return std::unexpected(wide.error());
        const HANDLE h = ::CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
                continue;
            return std::unexpected(FsError{static_cast<int>(code)});
        }
        const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_BINARY);
        std::FILE* stream = fd >= 0 ? ::_fdopen(fd, "wb") : nullptr;
        if (stream == nullptr) {
            // Once _open_osfhandle succeeds the descriptor owns the handle, so exactly one of the
            // two is closed.
            if (fd >= 0)
                ::_close(fd);
            else
                ::CloseHandle(h);
            ::DeleteFileW(wide->c_str());
            return std::unexpected(FsError{ERROR_TOO_MANY_OPEN_FILES});
        }
        FileWriter writer;
        writer.stream_ = stream;
        writer.temp_ = std::move(temp);
        writer.target_ = target;
        return writer;
    }
    return std::unexpected(FsError{ERROR_FILE_EXISTS});
}

// Flushes, closes and then moves the file; the first error is the one reported.
std::expected<void, FsError> FileWriter::commit(Overwrite overwrite) {
    if (stream_ == nullptr)
        return std::unexpected(FsError{ERROR_INVALID_HANDLE});
    int err = 0;
    // fflush hands the runtime's buffer to the system, and only then can FlushFileBuffers push all
    // of it to the disk.
    if (std::fflush(stream_) != 0)
        err = runtime_error_code();
    else if (!::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream_)))))
        err = static_cast<int>(::GetLastError());
    // The file was opened without FILE_SHARE_DELETE, so it must be closed before it can be moved.
    // The null left in stream_ keeps discard() from closing it twice.
    if (std::fclose(std::exchange(stream_, nullptr)) != 0 && err == 0)
        err = runtime_error_code();
    if (err == 0) {
        auto from = windows::system_path(temp_);
        auto to = windows::system_path(target_);
        if (!from || !to)
            err = !to ? to.error().code : from.error().code;
        else if (!::MoveFileExW(from->c_str(), to->c_str(),
                                MOVEFILE_WRITE_THROUGH |
                                    (overwrite == Overwrite::Yes ? MOVEFILE_REPLACE_EXISTING : 0)))
            err = static_cast<int>(::GetLastError());
    }
    if (err != 0) {
        discard();
        return std::unexpected(FsError{err});
    }
    // The temporary name no longer exists after the move; clearing it leaves a later discard()
    // nothing to delete.
    temp_.clear();
    return {};
}

// Can be called repeatedly: both members are emptied, so a second call does nothing.
void FileWriter::discard() {
    if (stream_ != nullptr)
        std::fclose(std::exchange(stream_, nullptr));
    if (!temp_.empty())
        if (auto wide = windows::system_path(temp_))
            ::DeleteFileW(wide->c_str());
    temp_.clear();
}

} // namespace dorvane::platform

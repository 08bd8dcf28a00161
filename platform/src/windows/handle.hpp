// Kernel handles behind the seam's descriptors, and opening the entries of an open folder.
//
// The seam's Folder and FileReader keep an int. A kernel handle fits in one: the system keeps
// handle values within 32 significant bits so 32- and 64-bit processes can share them, and it
// never hands out a negative one, so -1 (INVALID_HANDLE_VALUE) still means "none".
#pragma once

#include "dorvane/platform/fs.hpp"

#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <expected>
#include <string>

namespace dorvane::platform::windows {

inline HANDLE as_handle(int descriptor) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(descriptor));
}

inline int as_descriptor(HANDLE handle) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

// Closes the handle a descriptor holds, if any, and marks the descriptor empty.
inline void close_descriptor(int& descriptor) {
    if (descriptor >= 0)
        ::CloseHandle(as_handle(descriptor));
    descriptor = -1;
}

inline FsError last_error() {
    return FsError{static_cast<int>(::GetLastError())};
}

// Opens the entry `name` of the folder open as `folder` relative to that handle: no path is
// built, so neither depth nor length is bounded. `follow` decides whether a link named `name`
// is followed; `options` adds FILE_DIRECTORY_FILE or FILE_NON_DIRECTORY_FILE. A name holding a
// separator, ".", "..", or bytes that are not generalised UTF-8 is refused: it would reach
// another item than the folder's entry.
[[nodiscard]] std::expected<HANDLE, FsError>
open_child_handle(int folder, const char* name, DWORD access, bool follow, ULONG options);

// Opens `path` with the given access for reading attributes or data, shared for read, write
// and delete; `flags` adds FILE_FLAG_* values.
[[nodiscard]] std::expected<HANDLE, FsError> open_shared(const std::wstring& path, DWORD access,
                                                         DWORD flags);

} // namespace dorvane::platform::windows

/*
 * Builds, inspects and removes real files for the Windows tests, taking UTF-8 paths and calling
 * the wide Win32 functions. The file helpers pass paths through verbatim(), so trees deeper than
 * MAX_PATH can be built, read back and deleted. A TempFolder owns its tree from constructor to
 * destructor. The Wine helpers look up their functions at run time, so the same program also
 * starts on Windows.
 */
#include "fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

namespace dorvane::platform::test {
namespace {

// The first call measures and the second fills. The length is passed explicitly, so no terminating
// NUL is counted, and an empty text gives an empty string.
std::string utf8(std::wstring_view w) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr,
                                        0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                          nullptr);
    return out;
}

// The prefix turns off the system's own path parsing, so '/' must become a backslash first. The
// path must be absolute and start with a drive, or already carry the prefix: "C:/t/a" becomes
// "\\?\C:\t\a".
std::wstring verbatim(const std::string& path) {
    std::wstring w = wide(path);
    for (auto& c : w)
        if (c == L'/')
            c = L'\\';
    return w.starts_with(L"\\\\?\\") ? w : L"\\\\?\\" + w;
}

// Works depth first, because RemoveDirectoryW deletes only an empty folder.
void remove_tree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE h = ::FindFirstFileW((path + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        // FindFirstFileW has already filled in the first entry, so the body runs before
        // FindNextFileW.
        do {
            const std::wstring name = found.cFileName;
            // Without this skip the recursion would enter the folder itself and its parent. The
            // continue still reaches the loop condition, which fetches the next entry.
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = path + L"\\" + name;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                remove_tree(child);
            else
                ::DeleteFileW(child.c_str());
        } while (::FindNextFileW(h, &found));
        ::FindClose(h);
    }
    ::RemoveDirectoryW(path.c_str());
}

} // namespace

std::wstring wide(std::string_view s) {
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

TempFolder::TempFolder() {
    // Shared by all instances, so two folders made within one clock tick still get different tags,
    // such as 1234-5678-1 and 1234-5678-2.
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    tag_ = std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount64()) +
           "-" + std::to_string(++counter);
    // The temporary path already ends in a backslash, and n excludes its NUL.
    path_ = utf8(std::wstring_view(temp, n)) + "dorvane-" + tag_;
    // ASSERT macros return from the function and cannot be used in a constructor; this one records
    // the failure and carries on.
    if (!::CreateDirectoryW(wide(path_).c_str(), nullptr))
        ADD_FAILURE() << "cannot create " << path_;
}

TempFolder::~TempFolder() {
    remove_tree(verbatim(path_));
}

void write_file(const std::string& path, std::string_view content) {
    HANDLE h = ::CreateFileW(verbatim(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    // A failed ASSERT leaves only this helper, so the calling test continues.
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    ASSERT_TRUE(
        ::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
    ::CloseHandle(h);
}

void make_folder(const std::string& path) {
    ASSERT_TRUE(::CreateDirectoryW(verbatim(path).c_str(), nullptr)) << path;
}

bool exists(const std::string& path) {
    return ::GetFileAttributesW(verbatim(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Absent means the file could not be opened; an empty file gives an empty string.
std::optional<std::string> read_file(const std::string& path) {
    HANDLE h = ::CreateFileW(verbatim(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string out;
    char buffer[4096];
    DWORD got = 0;
    // Success with zero bytes marks the end: 5000 bytes arrive as 4096, then 904.
    while (::ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0)
        out.append(buffer, got);
    ::CloseHandle(h);
    return out;
}

std::optional<std::string> windows_path_of_host(const std::string& unix_path) {
    // Wine's own export, absent from Windows: maps a Linux path onto a drive.
    using Convert = wchar_t*(CDECL*)(const char*);
    const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_dos_file_name")));
    if (convert == nullptr)
        return std::nullopt;
    wchar_t* converted = convert(unix_path.c_str());
    if (converted == nullptr)
        return std::nullopt;
    // Copied first, because the converted buffer belongs to the process heap and is freed below.
    std::string out = utf8(converted);
    if (out.starts_with("\\\\?\\"))
        out.erase(0, 4);
    ::HeapFree(::GetProcessHeap(), 0, converted);
    return out;
}

bool under_wine() {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll"), "wine_get_version") != nullptr;
}

std::optional<std::string> host_folder_from_env(const char* variable) {
    const char* value = std::getenv(variable);
    // Unset and empty count alike, so a caller can skip its test in both cases.
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return windows_path_of_host(value);
}

} // namespace dorvane::platform::test

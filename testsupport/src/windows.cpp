// The system-specific part of the test support on Windows (run under Wine on the build
// machines). What Windows cannot lay out (named pipes, immutable files, other users, mounts,
// descriptor limits) is refused: the helpers that answer optionally answer nothing, the others
// throw, and the tests that need them skip on Windows with their reason.
#include "dorvane/test_support/system.hpp"
#include "dorvane/test_support/temp_tree.hpp"

#include "dorvane/platform/wide_text.hpp"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace dorvane::test_support {
namespace {

namespace fs = std::filesystem;

// A fixture's text as the system takes it; a text that is not valid fails the fixture.
std::wstring wide(const std::string& text) {
    auto out = platform::windows::widen(text);
    if (!out)
        throw std::runtime_error("not a text the system takes: " + text);
    return std::move(*out);
}

// The long form of an absolute path, which no MAX_PATH bounds: '\' separators, one at a time
// (the long form takes the text as it is, so "a\\b" or "a/b" would not name "a\b").
fs::path long_form(const std::string& path) {
    const std::wstring w = wide(path);
    std::wstring out = w.starts_with(L"\\\\?\\") ? L"\\\\?\\" : L"";
    for (std::size_t i = out.size(); i < w.size(); ++i) {
        const wchar_t c = w[i] == L'/' ? L'\\' : w[i];
        if (c == L'\\' && !out.empty() && out.back() == L'\\')
            continue;
        out.push_back(c);
    }
    if (!w.starts_with(L"\\\\?\\"))
        out = L"\\\\?\\" + out;
    return fs::path(out);
}

} // namespace

namespace detail {

std::string make_temp_folder(const std::string& parent, const std::string& prefix) {
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const std::string separator = parent.ends_with('\\') ? "" : "\\";
        const std::string name =
            parent + separator + prefix + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(::GetTickCount64() % 100000) + "-" + std::to_string(attempt);
        if (::CreateDirectoryW(wide(name).c_str(), nullptr))
            return name;
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    throw std::runtime_error("cannot make a temporary folder in " + parent);
}

void remove_tree(const std::string& root) {
    std::error_code ec;
    fs::remove_all(long_form(root), ec);
}

void make_fifo(const std::string& path) {
    throw std::runtime_error("no named pipe can sit in a Windows folder: " + path);
}

void set_mtime(const std::string& path, std::int64_t seconds) {
    const HANDLE h = ::CreateFileW(
        long_form(path).c_str(), FILE_WRITE_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + path + " to set its time");
    // FILETIME counts 100 ns from 1601.
    const std::int64_t ticks = (seconds + 11644473600LL) * 10000000LL;
    FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    const bool ok = ::SetFileTime(h, nullptr, nullptr, &time);
    ::CloseHandle(h);
    if (!ok)
        throw std::runtime_error("cannot set the time of " + path);
}

void nested_folders(const std::string& base, const std::string& name, int depth,
                    const std::string& leaf, std::uint64_t leaf_size) {
    fs::path at = long_form(base);
    for (int i = 0; i < depth; ++i) {
        at /= wide(name);
        std::error_code ec;
        fs::create_directory(at, ec);
        if (ec)
            throw std::runtime_error("nested folder: " + ec.message());
    }
    const HANDLE h = ::CreateFileW((at / wide(leaf)).c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("nested leaf file");
    LARGE_INTEGER size;
    size.QuadPart = static_cast<LONGLONG>(leaf_size);
    const bool ok = ::SetFilePointerEx(h, size, nullptr, FILE_BEGIN) && ::SetEndOfFile(h);
    ::CloseHandle(h);
    if (!ok)
        throw std::runtime_error("nested leaf file size");
}

} // namespace detail

std::filesystem::path native_path(const std::string& path) {
    return fs::path(wide(path));
}

// The platform layer's own conversion, so a name read here reaches the same file again.
std::string text_of(const std::filesystem::path& path) {
    return platform::windows::narrow(path.native());
}

// No other user to become: the body runs here, as for an unprivileged user on Linux.
std::optional<std::string> run_as_nobody(const std::function<std::string()>& body) {
    return body();
}

bool set_immutable(const std::string&, bool) {
    return false;
}

std::optional<int> run_program(const std::vector<std::string>&, const std::vector<std::string>&,
                               const std::string&, const std::string&, const std::string&) {
    return std::nullopt;
}

ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str()))
        old_ = old;
    ::_putenv_s(name_.c_str(), value ? value->c_str() : "");
}

ScopedVariable::~ScopedVariable() {
    ::_putenv_s(name_.c_str(), old_ ? old_->c_str() : "");
}

std::optional<std::string> run_with_descriptor_limit(std::uint64_t,
                                                     const std::function<std::string()>&) {
    return std::nullopt;
}

// Walked with std::filesystem and read item by item through handles, independently of the
// listings the scanner reads: every item's allocation, a file with several names once (by its
// volume and file index), links not followed.
std::uint64_t disk_usage(const std::string& path) {
    std::set<std::pair<DWORD, std::uint64_t>> seen;
    std::uint64_t total = 0;
    auto count = [&](const fs::path& p) {
        const HANDLE h = ::CreateFileW(
            p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
            nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return;
        BY_HANDLE_FILE_INFORMATION info;
        FILE_STANDARD_INFO standard{};
        const bool read =
            ::GetFileInformationByHandle(h, &info) &&
            ::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard);
        ::CloseHandle(h);
        if (!read)
            return;
        const std::uint64_t index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
        if (info.nNumberOfLinks > 1 && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            !seen.emplace(info.dwVolumeSerialNumber, index).second)
            return;
        total += static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
    };
    const fs::path root = native_path(path);
    count(root);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        count(it->path());
    return total;
}

ScopedTmpfs::ScopedTmpfs(std::string path) : path_(std::move(path)) {
    why_not_ = "Windows mounts no tmpfs";
}

ScopedTmpfs::~ScopedTmpfs() = default;

} // namespace dorvane::test_support

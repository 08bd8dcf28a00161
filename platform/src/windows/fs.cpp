// Windows implementation of the file-system seam: folders are handles opened with backup
// semantics, listings come from GetFileInformationByHandleEx with the id-both directory class
// (names with attributes, sizes, times and reparse tags in one call per buffer), entries are
// opened relative to their folder's handle, and every path reaches the system in its "\\?\"
// form, so no depth or length is bounded by MAX_PATH.
#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/file_reader.hpp"
#include "dorvane/platform/path.hpp"
#include "entry.hpp"
#include "handle.hpp"
#include "system_path.hpp"
#include "wide.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace dorvane::platform {
namespace windows {

WindowsKind classify(std::uint32_t attributes, std::uint32_t reparse_tag) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        IsReparseTagNameSurrogate(reparse_tag)) {
        if (reparse_tag == IO_REPARSE_TAG_MOUNT_POINT)
            return WindowsKind::Junction;
        if (reparse_tag == IO_REPARSE_TAG_SYMLINK)
            return WindowsKind::Symlink;
        return WindowsKind::OtherSurrogate;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? WindowsKind::Folder : WindowsKind::File;
}

EntryKind portable_kind(WindowsKind kind) {
    switch (kind) {
    case WindowsKind::Folder:
        return EntryKind::Folder;
    case WindowsKind::File:
        return EntryKind::File;
    case WindowsKind::Symlink:
    case WindowsKind::Junction:
    case WindowsKind::OtherSurrogate:
        break;
    }
    return EntryKind::Link;
}

std::optional<std::uint64_t> seconds_since_1970(std::uint64_t filetime) {
    constexpr std::uint64_t ticks_per_second = 10'000'000;
    constexpr std::uint64_t epoch_1970 = 11'644'473'600ULL * ticks_per_second;
    if (filetime < epoch_1970)
        return std::nullopt;
    return (filetime - epoch_1970) / ticks_per_second;
}

std::expected<HANDLE, FsError> open_shared(const std::wstring& path, DWORD access, DWORD flags) {
    HANDLE h =
        ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::unexpected(last_error());
    return h;
}

std::expected<HANDLE, FsError> open_child_handle(int folder, const char* name, DWORD access,
                                                 bool follow, ULONG options) {
    auto wide_name = widen(name);
    if (!wide_name || wide_name->empty() || *wide_name == L"." || *wide_name == L".." ||
        wide_name->find_first_of(L"\\/") != std::wstring::npos || wide_name->size() > 0x7FFF)
        return std::unexpected(FsError{ERROR_INVALID_NAME});
    UNICODE_STRING text;
    text.Buffer = wide_name->data();
    text.Length = static_cast<USHORT>(wide_name->size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    // Without OBJ_CASE_INSENSITIVE: the name came from the listing, and where a folder holds
    // names that differ only in case, this one is meant.
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, 0, as_handle(folder), nullptr);
    IO_STATUS_BLOCK status_block;
    HANDLE h = nullptr;
    const NTSTATUS status =
        ::NtCreateFile(&h, access | SYNCHRONIZE, &attributes, &status_block, nullptr, 0,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                       options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT |
                           (follow ? 0 : FILE_OPEN_REPARSE_POINT),
                       nullptr, 0);
    if (status < 0)
        return std::unexpected(FsError{static_cast<int>(::RtlNtStatusToDosError(status))});
    return h;
}

namespace {

// The gate's refusals before the system sees the text.
template <class Convert>
std::expected<std::wstring, FsError> gate(const std::string& path, Convert convert) {
    if (names_no_file(path))
        return std::unexpected(FsError{FsError::nul_in_path});
    auto wide = convert(path);
    if (!wide)
        return std::unexpected(FsError{widen(path) ? ERROR_INVALID_NAME : FsError::not_text});
    return std::move(*wide);
}

} // namespace

std::expected<std::wstring, FsError> system_path(const std::string& path) {
    return gate(path, [](const std::string& p) { return long_path(p); });
}

std::expected<std::wstring, FsError> shell_path(const std::string& path) {
    return gate(path, [](const std::string& p) { return full_path(p); });
}

std::string error_text(std::uint32_t code) {
    wchar_t* text = nullptr;
    const DWORD size = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out =
        size != 0 ? narrow(std::wstring_view(text, size)) : "system error " + std::to_string(code);
    if (text != nullptr)
        ::LocalFree(text);
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out;
}

} // namespace windows

namespace {

using namespace windows;

std::uint64_t join64(DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Metadata of the item open as `h`.
std::expected<Metadata, FsError> read_metadata(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info))
        return std::unexpected(last_error());
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        !::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag))
        tag.ReparseTag = 0;
    Metadata m;
    m.kind = portable_kind(classify(info.dwFileAttributes, tag.ReparseTag));
    m.length = join64(info.nFileSizeHigh, info.nFileSizeLow);
    m.modified = seconds_since_1970(
        join64(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
    m.identity_device = info.dwVolumeSerialNumber;
    m.identity_inode = join64(info.nFileIndexHigh, info.nFileIndexLow);
    m.links = info.nNumberOfLinks > 0 ? info.nNumberOfLinks : 1;
    FILE_STANDARD_INFO standard{};
    if (::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard))
        m.allocated =
            static_cast<std::uint64_t>(std::max<LONGLONG>(standard.AllocationSize.QuadPart, 0));
    return m;
}

// Metadata of a freshly opened handle, which is closed after.
std::expected<Metadata, FsError> metadata_once(std::expected<HANDLE, FsError> h) {
    if (!h)
        return std::unexpected(h.error());
    auto m = read_metadata(*h);
    ::CloseHandle(*h);
    return m;
}

// Opens `path` for its attributes only (not subject to other openers' sharing), the link
// itself unless `follow`.
std::expected<Metadata, FsError> metadata_of(const std::wstring& path, bool follow) {
    return metadata_once(
        open_shared(path, FILE_READ_ATTRIBUTES,
                    FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT)));
}

// The most UTF-16 units of a path the system takes (in its "\\?\" form).
constexpr std::size_t longest_path = 32'767;

// The path text of the item open as `h` with every link resolved, without the "\\?\" prefix
// where the path reads the same without it ("C:\x", "\\server\share\x").
std::expected<std::string, FsError> final_path(HANDLE h) {
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size =
            ::GetFinalPathNameByHandleW(h, text.data(), static_cast<DWORD>(text.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (size != 0 && size < text.size()) {
            text.resize(size);
            break;
        }
        // Too small. Windows answers the size needed (with the terminating NUL); Wine answers
        // 0 with ERROR_MORE_DATA, so the buffer grows up to the longest path the system has.
        if (size == 0 && ::GetLastError() != ERROR_MORE_DATA)
            return std::unexpected(last_error());
        if (text.size() > longest_path)
            return std::unexpected(FsError{ERROR_FILENAME_EXCED_RANGE});
        text.resize(std::max<std::size_t>(size, text.size() * 2));
    }
    constexpr std::wstring_view unc = L"\\\\?\\UNC\\", verbatim = L"\\\\?\\";
    if (text.starts_with(unc))
        text = L"\\\\" + text.substr(unc.size());
    else if (text.starts_with(verbatim) && text.size() >= verbatim.size() + 3 &&
             text[verbatim.size() + 1] == L':')
        text.erase(0, verbatim.size());
    return narrow(text);
}

// The length of the root of the canonical path `path` with its separator: 3 for "C:\x", up to
// and with the separator after the share for "\\server\share\x"; 0 when it has neither form.
std::size_t root_length(std::string_view path) {
    if (path.size() >= 3 && path[1] == ':' && path[2] == '\\')
        return 3;
    if (!path.starts_with("\\\\"))
        return 0;
    const auto server_end = path.find('\\', 2);
    if (server_end == std::string_view::npos)
        return 0;
    const auto share_end = path.find('\\', server_end + 1);
    return share_end == std::string_view::npos ? path.size() : share_end + 1;
}

// ERROR_STOPPED_ON_SYMLINK, which mingw-w64's headers lack.
constexpr DWORD stopped_on_link = 681;

// Keeps `h` when it is a folder to list; anything but a folder fails with ERROR_DIRECTORY, and
// a link that was not to be followed with ERROR_STOPPED_ON_SYMLINK.
std::expected<HANDLE, FsError> only_folder(std::expected<HANDLE, FsError> h) {
    if (!h)
        return h;
    auto m = read_metadata(*h);
    DWORD refusal = 0;
    if (!m)
        refusal = static_cast<DWORD>(m.error().code);
    else if (m->kind == EntryKind::Link)
        refusal = stopped_on_link;
    else if (m->kind != EntryKind::Folder)
        refusal = ERROR_DIRECTORY;
    if (refusal == 0)
        return h;
    ::CloseHandle(*h);
    return std::unexpected(FsError{static_cast<int>(refusal)});
}

constexpr DWORD folder_access = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// The number of names (hard links) of the entry `name` of `folder`, 1 when it cannot be told.
std::uint32_t name_count(int folder, const char* name) {
    auto h = open_child_handle(folder, name, FILE_READ_ATTRIBUTES, false, 0);
    if (!h)
        return 1;
    FILE_STANDARD_INFO standard{};
    const bool read =
        ::GetFileInformationByHandleEx(*h, FileStandardInfo, &standard, sizeof standard);
    ::CloseHandle(*h);
    return read && standard.NumberOfLinks > 1 ? standard.NumberOfLinks : 1;
}

} // namespace

std::string FsError::message() const {
    if (code == nul_in_path)
        return "the path holds a NUL character and names no file";
    if (code == not_text)
        return "the path is not valid UTF-8 text and names no file";
    return error_text(static_cast<std::uint32_t>(code));
}

std::expected<Metadata, FsError> metadata(const std::string& path, bool follow) {
    auto wide = system_path(path);
    if (!wide)
        return std::unexpected(wide.error());
    return metadata_of(*wide, follow);
}

std::expected<std::string, FsError> item_identity(const std::string& path) {
    // The volume serial and the file index (NTFS's index carries a sequence number, so a
    // reused record reads differently) name the item.
    auto m = metadata(path, false);
    if (!m)
        return std::unexpected(m.error());
    const char kind = m->kind == EntryKind::Link ? 'l' : m->kind == EntryKind::Folder ? 'd' : 'f';
    return std::to_string(m->identity_device) + '-' + std::to_string(m->identity_inode) + '-' +
           kind;
}

std::vector<std::string> paths_for_text(const std::string& text, std::size_t) {
    // Names reach this layer as UTF-16 turned into text; a name that is not valid UTF-16 has no
    // text that names it, and the path is used as given (it then names no item, or its twin,
    // which the identity check refuses).
    return {text};
}

std::expected<std::string, FsError> canonical_path(const std::string& path) {
    auto wide = system_path(path);
    if (!wide)
        return std::unexpected(wide.error());
    auto h = open_shared(*wide, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
    if (!h)
        return std::unexpected(h.error());
    auto out = final_path(*h);
    ::CloseHandle(*h);
    return out;
}

std::string absolute_path(const std::string& path) {
    // Through UTF-16 and back by the layer's own conversion, so a name that is not ASCII keeps
    // its text.
    const auto full = windows::full_path(path);
    return full ? windows::narrow(*full) : path;
}

std::vector<EnclosingFolder> enclosing_folders(const std::string& path) {
    std::vector<EnclosingFolder> out;
    auto canonical = canonical_path(path);
    if (!canonical)
        return out;
    const std::string& abs = *canonical;
    const std::size_t root = root_length(abs);
    if (root == 0 || root >= abs.size())
        return out;
    // Ignore rules match with '/' between components, whatever the system's separator.
    const auto relative_from = [&](std::size_t start) {
        std::string relative = abs.substr(start);
        std::ranges::replace(relative, '\\', '/');
        return relative;
    };
    out.push_back({abs.substr(0, root), relative_from(root)});
    for (std::size_t i = root; i < abs.size(); ++i)
        if (abs[i] == '\\')
            out.push_back({abs.substr(0, i), relative_from(i + 1)});
    return out;
}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        windows::close_descriptor(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Folder::~Folder() {
    windows::close_descriptor(fd_);
}

std::expected<Folder, FsError> Folder::open(const std::string& path) {
    auto wide = system_path(path);
    if (!wide)
        return std::unexpected(wide.error());
    auto h = only_folder(open_shared(*wide, folder_access, FILE_FLAG_BACKUP_SEMANTICS));
    if (!h)
        return std::unexpected(h.error());
    return Folder(as_descriptor(*h));
}

std::expected<Folder, FsError> Folder::open_child(const char* name, bool follow) const {
    // Opened as anything and checked after, so that a file answers ERROR_DIRECTORY and a link
    // ERROR_STOPPED_ON_SYMLINK whatever the system's own code for them.
    auto h = only_folder(open_child_handle(fd_, name, folder_access, follow, 0));
    if (!h)
        return std::unexpected(h.error());
    return Folder(as_descriptor(*h));
}

std::expected<Metadata, FsError> Folder::metadata_at(const char* name, bool follow) const {
    return metadata_once(open_child_handle(fd_, name, FILE_READ_ATTRIBUTES, follow, 0));
}

std::expected<std::string, FsError> Folder::canonical_path_at(const char* name) const {
    auto h = open_child_handle(fd_, name, FILE_READ_ATTRIBUTES, true, 0);
    if (!h)
        return std::unexpected(h.error());
    auto out = final_path(*h);
    ::CloseHandle(*h);
    return out;
}

std::expected<std::string, FsError> Folder::read_small_file(const char* name,
                                                            std::size_t limit) const {
    auto reader = FileReader::open_at(*this, name);
    if (!reader)
        return std::unexpected(reader.error());
    std::string out;
    std::vector<std::byte> buffer(16384);
    while (out.size() < limit) {
        auto got = reader->read(buffer);
        if (!got)
            return std::unexpected(got.error());
        if (*got == 0)
            break;
        out.append(reinterpret_cast<const char*>(buffer.data()),
                   std::min(*got, limit - out.size()));
    }
    return out;
}

// Windows has no kernel pseudo file systems mounted among the disk's folders.
bool Folder::is_pseudo_file_system() const {
    return false;
}

// Names, kinds and each entry's own metadata (links not followed) from the same directory
// records: no call per entry.
Listing list(Folder& folder) {
    Listing out;
    BY_HANDLE_FILE_INFORMATION self;
    if (!folder.valid() || !::GetFileInformationByHandle(as_handle(folder.fd_), &self)) {
        out.incomplete = true;
        return out;
    }
    // 64 KiB, aligned for the LARGE_INTEGER members of the records.
    std::vector<std::uint64_t> buffer(8192);
    FILE_INFO_BY_HANDLE_CLASS request = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!::GetFileInformationByHandleEx(as_handle(folder.fd_), request, buffer.data(),
                                            static_cast<DWORD>(buffer.size() * sizeof buffer[0]))) {
            out.incomplete = ::GetLastError() != ERROR_NO_MORE_FILES;
            break;
        }
        request = FileIdBothDirectoryInfo;
        const auto* record = reinterpret_cast<const std::byte*>(buffer.data());
        for (;;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(record);
            const std::wstring_view wide_name(info->FileName,
                                              info->FileNameLength / sizeof(wchar_t));
            if (wide_name != L"." && wide_name != L"..") {
                // EaSize holds the reparse tag when the entry is a reparse point.
                const WindowsKind kind = classify(info->FileAttributes, info->EaSize);
                const std::string name = narrow(wide_name);
                out.entries.push_back(RawEntry{static_cast<std::uint32_t>(out.names.size()),
                                               static_cast<std::uint16_t>(name.size()),
                                               portable_kind(kind)});
                out.names.append(name);
                out.names.push_back('\0');
                Metadata& m = out.metadata.emplace_back();
                m.kind = portable_kind(kind);
                m.length = static_cast<std::uint64_t>(info->EndOfFile.QuadPart);
                m.allocated = static_cast<std::uint64_t>(
                    std::max<LONGLONG>(info->AllocationSize.QuadPart, 0));
                // The records tell no number of names. A file with several (hard links: every
                // system file and its twin in the component store) takes its space once, so
                // each file that takes space is asked; one that cannot be opened keeps 1.
                if (m.kind == EntryKind::File && m.allocated > 0)
                    m.links = name_count(folder.fd_, name.c_str());
                m.modified =
                    seconds_since_1970(static_cast<std::uint64_t>(info->LastWriteTime.QuadPart));
                m.identity_device = self.dwVolumeSerialNumber;
                m.identity_inode = static_cast<std::uint64_t>(info->FileId.QuadPart);
            }
            if (info->NextEntryOffset == 0)
                break;
            record += info->NextEntryOffset;
        }
    }
    return out;
}

// A process may hold about 16 million handles; there is no soft limit to raise.
std::uint64_t raise_descriptor_limit() {
    return std::uint64_t{1} << 24;
}

std::optional<std::uint64_t> voluntary_waits() {
    return std::nullopt; // the system keeps no such count per process
}

} // namespace dorvane::platform

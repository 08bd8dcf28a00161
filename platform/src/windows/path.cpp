// Windows path texts: '\' joins, '\' and '/' both separate, keys ignore case, names are UTF-16
// kept as generalised UTF-8 bytes (see wide.hpp).
#include "dorvane/platform/path.hpp"
#include "wide.hpp"

#include <windows.h>

#include <algorithm>
#include <array>

namespace dorvane::platform {
namespace {

constexpr char separator = '\\';

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool is_drive_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "X:" alone: joining to it makes a path relative to that drive's root only with a separator,
// but the rule of the system is to keep "X:name" as typed.
bool is_bare_drive(std::string_view path) {
    return path.size() == 2 && is_drive_letter(path[0]) && path[1] == ':';
}

constexpr char32_t replacement = 0xFFFD;

// One step of decoding generalised UTF-8: what sits at the front of `s`.
struct Step {
    enum class What { Scalar, LoneSurrogate, IllFormed } what;
    char32_t value;   // the code point for Scalar and LoneSurrogate
    std::size_t size; // bytes taken; for IllFormed, the maximal ill-formed prefix
};

Step step(std::string_view s) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return {Step::What::Scalar, lead, 1};
    // Continuation bytes needed and the range of the first one (which excludes overlongs and
    // values past U+10FFFF; surrogates are let through here and told apart below).
    std::size_t tail = 0;
    unsigned char first_min = 0x80, first_max = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        tail = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        tail = 2;
        value = lead & 0x0F;
        first_min = lead == 0xE0 ? 0xA0 : 0x80;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        tail = 3;
        value = lead & 0x07;
        first_min = lead == 0xF0 ? 0x90 : 0x80;
        first_max = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {Step::What::IllFormed, 0, 1};
    }
    std::size_t taken = 1;
    for (; taken <= tail; ++taken) {
        if (taken >= s.size())
            return {Step::What::IllFormed, 0, taken};
        const unsigned char next = byte(taken);
        const bool first = taken == 1;
        if (next < (first ? first_min : 0x80) || next > (first ? first_max : 0xBF))
            return {Step::What::IllFormed, 0, taken};
        value = (value << 6) | (next & 0x3F);
    }
    if (value >= 0xD800 && value <= 0xDFFF)
        return {Step::What::LoneSurrogate, value, taken};
    return {Step::What::Scalar, value, taken};
}

void put_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::wstring lower_case(const std::wstring& text) {
    if (text.empty())
        return text;
    const int size =
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(),
                        static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr, 0);
    if (size <= 0)
        return text;
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(),
                    static_cast<int>(text.size()), out.data(), size, nullptr, nullptr, 0);
    return out;
}

} // namespace

void append_component(std::string& path, std::string_view name) {
    if (!path.empty() && !is_separator(path.back()) && !is_bare_drive(path))
        path.push_back(separator);
    path.append(name);
}

std::size_t append_name_text(std::string& path, std::string_view name) {
    append_component(path, {});
    const std::size_t start = path.size();
    append_utf8(path, name);
    return start;
}

bool names_no_file(std::string_view path) {
    return path.find('\0') != std::string_view::npos;
}

std::string_view path_key_view(std::string_view path) {
    while (!path.empty() && is_separator(path.back()))
        path.remove_suffix(1);
    return path;
}

// Windows volumes compare names without regard to case, so the key is lower-cased over the
// whole of Unicode. Bytes that are not generalised UTF-8 are kept as they are.
std::string path_key(std::string_view path) {
    const std::string_view trimmed = path_key_view(path);
    auto wide = windows::widen(trimmed);
    if (!wide)
        return std::string(trimmed);
    return windows::narrow(lower_case(*wide));
}

bool same_name_key(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    const auto ascii = [](std::string_view s) {
        return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    if (ascii(a) && ascii(b)) {
        // The common case, without a conversion: lower-casing maps only 'A' to 'Z' here.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return std::ranges::equal(a, b, {}, lower, lower);
    }
    return path_key(a) == path_key(b);
}

std::optional<std::string_view> path_below(std::string_view root, std::string_view path) {
    // A bare drive ("C:", its current folder) joins its names without a separator: "C:x".
    const bool bare = is_bare_drive(root);
    root = path_key_view(root);
    path = path_key_view(path);
    for (;;) {
        const std::size_t root_cut = root.find_first_of(separators);
        const std::size_t cut = path.find_first_of(separators);
        const std::string_view part = path.substr(0, cut);
        if (root_cut == std::string_view::npos) {
            if (bare) {
                if (part.size() < 2 || !same_name_key(root, part.substr(0, 2)) ||
                    (part.size() == 2 && cut != std::string_view::npos))
                    return std::nullopt; // "C:\x" is not below "C:"
                return path.substr(2);
            }
            if (!same_name_key(root, part))
                return std::nullopt;
            return cut == std::string_view::npos ? std::string_view{} : path.substr(cut + 1);
        }
        if (cut == std::string_view::npos || !same_name_key(root.substr(0, root_cut), part))
            return std::nullopt;
        root.remove_prefix(root_cut + 1);
        path.remove_prefix(cut + 1);
    }
}

std::string_view last_component(std::string_view path) {
    path = path_key_view(path);
    const auto cut = path.find_last_of("\\/");
    std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
    // "C:" (and "C:\" once trimmed) is a root: its name is empty; "C:name" names "name".
    if (cut == std::string_view::npos && last.size() >= 2 && is_drive_letter(last[0]) &&
        last[1] == ':')
        last.remove_prefix(2);
    if (last == "." || last == "..")
        return {};
    return last;
}

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const Step s = step(bytes);
        if (s.what != Step::What::Scalar)
            return false;
        bytes.remove_prefix(s.size);
    }
    return true;
}

void append_utf8(std::string& out, std::string_view bytes) {
    while (!bytes.empty()) {
        const Step s = step(bytes);
        if (s.what == Step::What::Scalar)
            out.append(bytes.substr(0, s.size));
        else
            put_utf8(out, replacement);
        bytes.remove_prefix(s.size);
    }
}

std::string to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_utf8(out, bytes);
    return out;
}

namespace windows {

std::string narrow(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(wide[i + 1]) - 0xDC00);
            ++i;
        }
        put_utf8(out, c); // a lone surrogate keeps its three-byte form
    }
    return out;
}

std::optional<std::wstring> widen(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const Step s = step(bytes);
        if (s.what == Step::What::IllFormed || s.value == 0)
            return std::nullopt;
        if (s.value >= 0x10000) {
            out.push_back(static_cast<wchar_t>(0xD800 + ((s.value - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((s.value - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(s.value));
        }
        bytes.remove_prefix(s.size);
    }
    return out;
}

namespace {

constexpr std::wstring_view verbatim = L"\\\\?\\";

// Splits `path` (with '\' separators) into its root ("C:\", "\\server\share\") and the rest;
// resolves "." and ".." in the rest by text. A ".." never climbs above the root.
std::wstring resolve(std::wstring_view root, std::wstring_view rest) {
    std::wstring out(root);
    const std::size_t floor = out.size();
    while (!rest.empty()) {
        const auto cut = rest.find(L'\\');
        const std::wstring_view part = rest.substr(0, cut);
        rest = cut == std::wstring_view::npos ? std::wstring_view{} : rest.substr(cut + 1);
        if (part.empty() || part == L".")
            continue;
        if (part == L"..") {
            if (out.size() > floor) {
                const auto back = out.find_last_of(L'\\', out.size() - 2);
                out.resize(back == std::wstring::npos || back + 1 < floor ? floor : back + 1);
            }
            continue;
        }
        out.append(part);
        out.push_back(L'\\');
    }
    if (out.size() > floor)
        out.pop_back(); // the separator after the last component
    return out;
}

// `path` absolute with '\' separators and "."/".." resolved; the second member tells whether it
// is a UNC path. Relative paths are taken against the current folder.
std::optional<std::pair<std::wstring, bool>> absolute(std::string_view path) {
    auto wide = widen(path);
    if (!wide || wide->empty())
        return std::nullopt;
    for (auto& c : *wide)
        if (c == L'/')
            c = L'\\';
    std::wstring& p = *wide;
    if (p.starts_with(verbatim))
        return std::pair{p, false};
    const auto drive_rooted = [](std::wstring_view s) {
        return s.size() >= 3 && s[1] == L':' && s[2] == L'\\' && s[0] < 128 &&
               is_drive_letter(static_cast<char>(s[0]));
    };
    if (drive_rooted(p))
        return std::pair{resolve(p.substr(0, 3), std::wstring_view(p).substr(3)), false};
    if (p.starts_with(L"\\\\")) {
        // \\server\share\rest: the server and share are the root.
        const auto server_end = p.find(L'\\', 2);
        if (server_end == std::wstring::npos)
            return std::nullopt;
        const auto share_end = p.find(L'\\', server_end + 1);
        const std::size_t root_end = share_end == std::wstring::npos ? p.size() : share_end + 1;
        std::wstring root = p.substr(0, root_end);
        if (root.back() != L'\\')
            root.push_back(L'\\');
        return std::pair{resolve(root, std::wstring_view(p).substr(root_end)), true};
    }
    // Relative to the current folder (or to the current drive's root for "\x"; "C:x" forms
    // relative to another drive's folder are taken against the current folder's drive too).
    std::array<wchar_t, 1> probe{};
    const DWORD size = ::GetCurrentDirectoryW(static_cast<DWORD>(probe.size()), probe.data());
    std::wstring cwd(size, L'\0');
    cwd.resize(::GetCurrentDirectoryW(size, cwd.data()));
    if (!drive_rooted(cwd))
        return std::nullopt;
    if (p.front() == L'\\')
        return std::pair{resolve(cwd.substr(0, 3), std::wstring_view(p).substr(1)), false};
    if (p.size() >= 2 && p[1] == L':')
        p.erase(0, 2);
    return std::pair{resolve(cwd.substr(0, 3), cwd.substr(3) + L"\\" + p), false};
}

} // namespace

std::optional<std::wstring> long_path(std::string_view path) {
    auto full = absolute(path);
    if (!full)
        return std::nullopt;
    auto& [p, unc] = *full;
    if (p.starts_with(verbatim))
        return p;
    if (unc)
        return std::wstring(L"\\\\?\\UNC\\") + p.substr(2);
    return std::wstring(verbatim) + p;
}

std::optional<std::wstring> full_path(std::string_view path) {
    auto full = absolute(path);
    if (!full)
        return std::nullopt;
    auto& p = full->first;
    if (p.starts_with(L"\\\\?\\UNC\\"))
        return L"\\" + p.substr(7);
    if (p.starts_with(verbatim))
        return p.substr(verbatim.size());
    return p;
}

} // namespace windows
} // namespace dorvane::platform

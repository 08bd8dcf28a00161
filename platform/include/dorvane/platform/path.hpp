// Path texts: joining, comparison keys, last components and the conversion of file-system bytes
// to UTF-8 text. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dorvane::platform {

// The separator this platform inserts when joining. Windows also reads '/' as a separator.
#ifdef _WIN32
inline constexpr char path_separator = '\\';
inline constexpr std::string_view separators = "\\/";
#else
inline constexpr char path_separator = '/';
inline constexpr std::string_view separators = "/";
#endif

// Whether `c` separates components of a path text on this platform.
[[nodiscard]] constexpr bool is_path_separator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

// `parent` joined with `name`: a separator is put between them unless `parent` already ends in
// one. An empty parent yields "/name"-free concatenation ("" + "x" == "x").
[[nodiscard]] std::string join_path(std::string_view parent, std::string_view name);

// Appends `name` to `path` in place by the same rule (no reallocation when capacity allows).
void append_component(std::string& path, std::string_view name);

// Joins the raw name bytes `name` to the path text `path` by the same rule, the name converted
// to UTF-8 text on the way (see to_utf8): how a child's path text is made from its folder's.
// Answers the offset in `path` where the name's text starts.
std::size_t append_name_text(std::string& path, std::string_view name);

// True when `path` holds a NUL character. The system reads a path text only up to its first
// NUL, so such a text would reach another item than the one it spells: it names no file, and
// every path-taking call of this layer refuses it.
[[nodiscard]] bool names_no_file(std::string_view path);

// The key under which two path texts compare equal: the whole run of trailing separators
// removed. Linux names are case-sensitive, so no case folding happens here.
[[nodiscard]] std::string path_key(std::string_view path);
[[nodiscard]] std::string_view path_key_view(std::string_view path);

// Whether names that differ only in case name one item here (path_key folds case on Windows):
// a look-up that finds no name spelt exactly as asked may then take one that differs in case.
#ifdef _WIN32
inline constexpr bool names_fold_case = true;
#else
inline constexpr bool names_fold_case = false;
#endif

// True when the names `a` and `b` (one component each, as text) have the same key: the same
// bytes on Linux, the same once lower-cased on Windows.
[[nodiscard]] bool same_name_key(std::string_view a, std::string_view b);

// The part of `path` below `root`, compared component by component by the key rule (trailing
// separators ignored): empty for the root itself, nothing when `path` is neither the root nor
// below it. The answer is a view into `path` holding the names below the root, with no leading
// separator.
[[nodiscard]] std::optional<std::string_view> path_below(std::string_view root,
                                                         std::string_view path);

// The last component of `path`, after trailing separators; empty for "/", "", "." and "..".
[[nodiscard]] std::string_view last_component(std::string_view path);

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 text: every maximal ill-formed subsequence becomes U+FFFD (the substitution
// practice of the Unicode standard, as WHATWG decoders do it).
[[nodiscard]] std::string to_utf8(std::string_view bytes);

// Appends to_utf8(bytes) to `out`.
void append_utf8(std::string& out, std::string_view bytes);

} // namespace dorvane::platform

// Windows only: the one conversion of path and other texts (UTF-8, or the generalised UTF-8 that
// the platform layer keeps Windows names in) to the UTF-16 that the system's wide calls take.
// Callers outside the platform layer that must call the system themselves (the window, the test
// support) use these rather than a conversion of their own, so that a text which is not valid
// is refused everywhere alike and no U+FFFD stand-in ever reaches the system.
#pragma once

#ifdef _WIN32

#include <optional>
#include <string>
#include <string_view>

namespace dorvane::platform::windows {

// UTF-8 (generalised: a lone surrogate in its three-byte form is kept) to UTF-16. Absent when
// the bytes are not generalised UTF-8 or hold a NUL character: such a text names nothing the
// system could be asked about.
[[nodiscard]] std::optional<std::wstring> widen(std::string_view bytes);

// UTF-16 to generalised UTF-8, lossless (a lone surrogate keeps its three-byte form): how the
// platform layer keeps the names the system gives, so a name read back reaches the same file.
[[nodiscard]] std::string narrow(std::wstring_view wide);

// The form of the path text `path` that the system takes without the MAX_PATH bound: absolute
// (a relative path is taken against the current folder), '\' separators, "." and ".." resolved
// by text, with the "\\?\" (or "\\?\UNC\") prefix; a path already in that form is kept. Absent
// when `path` is not a valid path text (see widen).
[[nodiscard]] std::optional<std::wstring> long_path(std::string_view path);

} // namespace dorvane::platform::windows

#endif

// Text and path helpers of the Windows back end, private to the platform layer.
//
// Windows names are UTF-16 and may hold unpaired surrogates, which no UTF-8 text can spell. The
// layer keeps every name losslessly as "generalised UTF-8" bytes (WTF-8: UTF-8 that also encodes
// a lone surrogate as its three-byte sequence), so a name read from a listing reaches exactly
// that file again. Such bytes are not valid UTF-8: is_valid_utf8 refuses them, and to_utf8 shows
// each lone surrogate as one U+FFFD, so no look-alike text is ever acted on.
#pragma once

#include "dorvane/platform/wide_text.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorvane::platform::windows {

// narrow, widen and long_path (dorvane/platform/wide_text.hpp): UTF-16 and generalised UTF-8
// each way, and the long form of a path. long_path resolves "." and ".." by text, never by the
// system, which would also drop trailing dots and spaces and so reach a look-alike.

// long_path without the prefix, for interfaces that refuse it (the shell's file operations).
[[nodiscard]] std::optional<std::wstring> full_path(std::string_view path);

// The system's message for a Win32 error code, as UTF-8 without the trailing line break.
[[nodiscard]] std::string error_text(std::uint32_t code);

} // namespace dorvane::platform::windows

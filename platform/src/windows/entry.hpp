// How the Windows back end reads an entry's class and times from the values the system gives.
// Pure functions, so they are tested on attribute and tag values directly: links and junctions
// cannot be made everywhere the tests run.
#pragma once

#include "dorvane/platform/fs.hpp"

#include <cstdint>
#include <optional>

namespace dorvane::platform::windows {

// The system's own classes of an entry. Symbolic links and junctions (mount points) are both
// name surrogates: they stand for another item, and the portable layer sees both as links.
enum class WindowsKind : std::uint8_t { File, Folder, Symlink, Junction, OtherSurrogate };

// From the entry's attributes and, when FILE_ATTRIBUTE_REPARSE_POINT is set, its reparse tag.
// A reparse point whose tag is not a name surrogate (deduplicated, cloud or compressed files)
// is its own data and keeps its file or folder class.
[[nodiscard]] WindowsKind classify(std::uint32_t attributes, std::uint32_t reparse_tag);

[[nodiscard]] EntryKind portable_kind(WindowsKind kind);

// A FILETIME value (100 ns ticks since 1601) as whole seconds since 1970; absent before 1970.
[[nodiscard]] std::optional<std::uint64_t> seconds_since_1970(std::uint64_t filetime);

} // namespace dorvane::platform::windows

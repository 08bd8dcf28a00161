// BLAKE3 digests (plain unkeyed mode, 32-byte output) of byte ranges and of whole files.
#pragma once

#include "dorvane/platform/file_reader.hpp"
#include "dorvane/platform/fs.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace dorvane::cleanup {

using Digest = std::array<std::uint8_t, 32>;

// Size of the buffer that file hashing reads through; a read of this size keeps the buffer in
// the core's cache while the SIMD back end hashes it.
inline constexpr std::size_t hash_buffer_size = 256 * 1024;

[[nodiscard]] Digest hash_bytes(std::span<const std::byte> bytes);

// Digest of the whole content of the regular file at `path`, read from start to end through
// `buffer` (any size above 0; hash_buffer_size is a good one). Fails with the error of the open
// or of a read. Thread-safe for distinct buffers.
[[nodiscard]] std::expected<Digest, platform::FsError> hash_file(const std::string& path,
                                                                 std::span<std::byte> buffer);

// Digest of what is left to read of `reader`, read to its end through `buffer`.
[[nodiscard]] std::expected<Digest, platform::FsError> hash_reader(platform::FileReader& reader,
                                                                   std::span<std::byte> buffer);

// Lower-case hexadecimal text of `digest` (64 characters).
[[nodiscard]] std::string to_hex(const Digest& digest);

} // namespace dorvane::cleanup

// BLAKE3 through the official C implementation (SIMD back ends chosen at run time).
#include "dorvane/cleanup/digest.hpp"

#include "dorvane/platform/file_reader.hpp"

#include <blake3.h>

namespace dorvane::cleanup {

// An empty span is valid input; digest_groups passes one to settle the back end before its threads
// start.
Digest hash_bytes(std::span<const std::byte> bytes) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, bytes.data(), bytes.size());
    Digest out;
    blake3_hasher_finalize(&hasher, out.data(), out.size());
    return out;
}

// Hashes from the reader's current position and overwrites `buffer`, which must not be empty: a
// zero-byte read would then never look short. With a 4-byte buffer, 10 bytes arrive as 4, 4, 2,
// while 8 bytes still need a last read of 0.
std::expected<Digest, platform::FsError> hash_reader(platform::FileReader& reader,
                                                     std::span<std::byte> buffer) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    // A short read marks the end (see FileReader::read), which saves the final empty read.
    for (std::size_t n = buffer.size(); n == buffer.size();) {
        auto got = reader.read(buffer);
        if (!got)
            return std::unexpected(got.error());
        n = *got;
        blake3_hasher_update(&hasher, buffer.data(), n);
    }
    Digest out;
    blake3_hasher_finalize(&hasher, out.data(), out.size());
    return out;
}

// Open and read failures come back through the same error type.
std::expected<Digest, platform::FsError> hash_file(const std::string& path,
                                                   std::span<std::byte> buffer) {
    auto reader = platform::FileReader::open(path);
    if (!reader)
        return std::unexpected(reader.error());
    return hash_reader(*reader, buffer);
}

// Writes the high half of each byte first, in lower case: 0x0A becomes "0a".
std::string to_hex(const Digest& digest) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (std::uint8_t b : digest) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0xF]);
    }
    return out;
}

} // namespace dorvane::cleanup

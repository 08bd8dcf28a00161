// The duplicate rule's reading and hashing: full-content BLAKE3 digests for the files of each
// length group, with a prefix digest in front so that files differing early are read no further.
// Internal to the cleanup library.
#pragma once

#include "dorvane/cleanup/digest.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dorvane::cleanup::duplicate {

// Bytes compared by the prefix digest before a file is read to its end.
inline constexpr std::size_t prefix_length = 4096;

// Files of one length: slots [begin, end) of LengthGroups::paths, in walk order.
struct LengthGroup {
    std::uint64_t size = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct LengthGroups {
    std::vector<std::string> paths; // raw paths of every slot
    std::vector<LengthGroup> groups;
};

struct HashSettings {
    unsigned threads = 1;                // at least 1
    std::size_t max_open_per_group = 64; // at least 2
};

// Digest of each slot's whole content, or nothing for a slot that could not be read or whose
// prefix digest matched no other slot of its group (such a file cannot have a copy there).
struct SlotDigests {
    std::vector<Digest> digest;
    std::vector<std::uint8_t> valid;
};

// Reads and hashes the groups' files. The result does not depend on `settings`.
[[nodiscard]] SlotDigests digest_groups(const LengthGroups& work, const HashSettings& settings);

} // namespace dorvane::cleanup::duplicate

// The duplicate rule's reading and hashing: full-content BLAKE3 digests for the files of each
// length group, with a prefix digest in front so that files differing early are read no further.
// Internal to the cleanup library.
#pragma once

#include "walk.hpp"

#include "dorvane/cleanup/digest.hpp"
#include "dorvane/platform/file_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dorvane::cleanup::duplicate {

// Bytes compared by the prefix digest before a file is read to its end.
inline constexpr std::size_t prefix_length = 4096;

// Files of one length: slots [begin, end) of LengthGroups::files, in walk order.
struct LengthGroup {
    std::uint64_t size = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct LengthGroups {
    const WalkResult* walk = nullptr;
    std::vector<std::uint32_t> files; // each slot's index into walk->files
    std::vector<LengthGroup> groups;

    [[nodiscard]] const WalkedFile& file(std::size_t slot) const {
        return walk->files[files[slot]];
    }
    // Opens the slot's file for reading: by name in its kept folder, else by its whole path.
    [[nodiscard]] std::expected<platform::FileReader, platform::FsError>
    open(std::size_t slot) const;
};

struct HashSettings {
    unsigned threads = 1;                // at least 1
    std::size_t max_open_per_group = 64; // at least 2
    // Optional: counts each file as its first bytes are read (every file of every group is
    // read at least that far, so the count ends at the number of files) and the bytes as they
    // are read; a raised cancel flag stops the reads (the digests are then incomplete).
    DetectControl* control = nullptr;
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

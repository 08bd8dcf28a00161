// A file's identity as a hash key: equal for every path that reaches one file (hard links, a
// file reached directly and through a link). Internal to the cleanup library.
#pragma once

#include <cstdint>
#include <functional>

namespace dorvane::cleanup {

struct Identity {
    std::uint64_t device;
    std::uint64_t inode;
    bool operator==(const Identity&) const = default;
};

struct IdentityHash {
    std::size_t operator()(const Identity& id) const noexcept {
        return std::hash<std::uint64_t>{}(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
    }
};

} // namespace dorvane::cleanup

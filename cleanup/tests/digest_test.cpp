/*
 * Checks the digests of bytes in memory and of files against fixed reference values, so that both
 * ways of hashing must agree with them and with each other, and checks the error codes for paths
 * that are not regular files.
 */
#include "dorvane/cleanup/digest.hpp"

#include "dorvane/test_support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace dorvane::cleanup {
namespace {

using test_support::TempTree;

// The span only views the string, which must outlive it; a temporary argument lasts until the full
// expression ends.
std::span<const std::byte> bytes_of(const std::string& s) {
    return std::as_bytes(std::span(s.data(), s.size()));
}

// A content whose digest was taken with Debian's b3sum, long enough to cross many chunks and
// every read-buffer size below.
std::string reference_content() {
    std::string s(300001, '\0');
    // The values repeat every 251 bytes, which does not divide BLAKE3's 1024-byte chunk, so
    // neighbouring chunks differ.
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char>((i * 131 + 7) % 251);
    return s;
}
constexpr const char* reference_digest =
    "e0b9575f457252b5ec1d3050fc97402081606c9a104b36c57d2a3637bd1a97e3";

TEST(Digest, MatchesReferenceDigests) {
    EXPECT_EQ(to_hex(hash_bytes({})),
              "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
    EXPECT_EQ(to_hex(hash_bytes(bytes_of("abc"))),
              "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
    EXPECT_EQ(to_hex(hash_bytes(bytes_of(reference_content()))), reference_digest);
}

TEST(Digest, FileHashIsTheSameWhateverTheBufferSize) {
    TempTree t;
    t.write("f", reference_content());
    // A size of 1000 never lines up with whole chunks, and 65536 ends in a short read: 300001 is 4
    // * 65536 + 37857.
    for (std::size_t size :
         {std::size_t{1}, std::size_t{1000}, std::size_t{65536}, hash_buffer_size}) {
        std::vector<std::byte> buffer(size);
        auto digest = hash_file(t.path("f"), buffer);
        ASSERT_TRUE(digest.has_value()) << size;
        EXPECT_EQ(to_hex(*digest), reference_digest) << size;
    }
}

TEST(Digest, OnlyRegularFilesAreRead) {
    DORVANE_SKIP_ON_WINDOWS("no named pipe can sit in a Windows folder");
    TempTree t;
    t.folder("d");
    t.fifo("fifo");
    std::vector<std::byte> buffer(4096);
    // A FIFO must be refused, not waited on.
    for (const char* rel : {"d", "fifo", "absent"}) {
        auto digest = hash_file(t.path(rel), buffer);
        ASSERT_FALSE(digest.has_value()) << rel;
        EXPECT_EQ(digest.error().code, std::string(rel) == "absent" ? ENOENT : EINVAL) << rel;
    }
}

} // namespace
} // namespace dorvane::cleanup

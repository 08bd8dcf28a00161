// Small on-disk fixtures with exactly known contents, removed when the test ends.
//
// Every call throws std::runtime_error when the system refuses it, so a fixture that could not
// be laid out fails the test at once instead of making it assert on the wrong tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Skips the running test on Windows, naming what that system cannot lay out or do (a test
// that needs a real link, a named pipe, another user, ...). Nothing on Linux.
#ifdef _WIN32
#define DORVANE_SKIP_ON_WINDOWS(reason) GTEST_SKIP() << "not on Windows: " << (reason)
#else
#define DORVANE_SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif

namespace dorvane::test_support {

class TempTree {
  public:
    // Creates a fresh folder under `parent` (default: the system's temporary folder). The
    // folder is readable by everyone, so a child process with another user id can walk it.
    explicit TempTree(const std::string& parent = "");
    // Makes every folder readable again and removes the whole tree, also one deeper than the
    // system's path-length limit.
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    [[nodiscard]] const std::string& root() const { return root_; }
    // `rel` below the root ('/'-separated) as the system spells it (with '\\' on Windows); the
    // root itself for "".
    [[nodiscard]] std::string path(const std::string& rel) const;

    // Each creates the folders on the way.
    // A file of `size` zero bytes (sparse where the file system allows).
    void file(const std::string& rel, std::uint64_t size) const;
    void write(const std::string& rel, const std::string& content) const;
    // `size` bytes of a pattern fixed by `seed`; equal seeds and sizes give equal contents.
    void pattern_file(const std::string& rel, std::uint64_t size, unsigned seed) const;
    void folder(const std::string& rel) const;
    void symlink(const std::string& rel, const std::string& target) const;
    void hardlink(const std::string& rel, const std::string& existing_rel) const;
    // A named pipe (FIFO).
    void fifo(const std::string& rel) const;
    // `depth` nested folders named `name` below `rel`, the last holding the file `leaf` of
    // `leaf_size` bytes. Made relative to each folder, so the chain may be far deeper than the
    // system's path-length limit.
    void nested_folders(const std::string& rel, const std::string& name, int depth,
                        const std::string& leaf, std::uint64_t leaf_size) const;

    // The last-modified time of the entry itself (a link's own time), whole seconds since
    // 1970; negative is before.
    void set_mtime(const std::string& rel, std::int64_t seconds) const;
    // Permission bits, e.g. 0 for unreadable (see run_as_nobody), 0755 to open up again.
    void chmod(const std::string& rel, unsigned mode) const;
    // Removes the file or link `rel`.
    void remove(const std::string& rel) const;

  private:
    std::string root_;
};

// Reads a whole file; empty when it cannot be read.
[[nodiscard]] std::string read_file(const std::string& path);
// Whether something is at `path`, without following a last link.
[[nodiscard]] bool exists(const std::string& path);
// The entry names of `folder` in the order the file system lists them: the walk order the
// walkers follow, which tests cannot choose.
[[nodiscard]] std::vector<std::string> listing_order(const std::string& folder);

} // namespace dorvane::test_support

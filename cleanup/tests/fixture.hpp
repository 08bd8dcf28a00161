// Small on-disk fixtures with exactly known contents, removed when the test ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dorvane::cleanup::testing {

class TempTree {
  public:
    // Creates a fresh folder under `parent` (default: the system's temporary folder). The
    // folder is readable by everyone, so a child process with another user id can walk it.
    explicit TempTree(const std::string& parent = "");
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    [[nodiscard]] const std::string& root() const { return root_; }
    [[nodiscard]] std::string path(const std::string& rel) const;

    // Each creates the folders on the way.
    void file(const std::string& rel, const std::string& content) const;
    // `size` bytes of a pattern fixed by `seed`; equal seeds and sizes give equal contents.
    void pattern_file(const std::string& rel, std::uint64_t size, unsigned seed) const;
    void folder(const std::string& rel) const;
    void symlink(const std::string& rel, const std::string& target) const;
    void hardlink(const std::string& rel, const std::string& existing_rel) const;
    void chmod(const std::string& rel, unsigned mode) const;

  private:
    std::string root_;
};

// Reads a whole file; empty when it cannot be read.
[[nodiscard]] std::string read_file(const std::string& path);
[[nodiscard]] bool exists(const std::string& path); // without following a last link

// The entry names of `folder` in the order the file system lists them: the walk order the rules
// must follow, which tests cannot choose.
[[nodiscard]] std::vector<std::string> listing_order(const std::string& folder);

} // namespace dorvane::cleanup::testing

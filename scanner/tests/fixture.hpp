// Small on-disk fixtures with exactly known sizes, removed when the test ends.
#pragma once

#include <cstdint>
#include <string>

namespace dorvane::testing {

class TempTree {
  public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    [[nodiscard]] const std::string& root() const { return root_; }
    [[nodiscard]] std::string path(const std::string& rel) const;

    // Creates the folders on the way as needed.
    void file(const std::string& rel, std::uint64_t size) const;
    void write(const std::string& rel, const std::string& content) const;
    void folder(const std::string& rel) const;
    void symlink(const std::string& rel, const std::string& target) const;
    void hardlink(const std::string& rel, const std::string& existing_rel) const;
    void set_mtime(const std::string& rel, std::int64_t seconds) const;
    void remove(const std::string& rel) const;

  private:
    std::string root_;
};

} // namespace dorvane::testing

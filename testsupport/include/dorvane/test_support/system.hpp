// The few system actions tests need beyond std::filesystem. The only system-specific part of
// the test-support library (src/posix.cpp on Linux).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dorvane::test_support {

// Runs a piece of test code as an unprivileged user. Tests run as root, for whom permission
// bits stop nothing; the child makes "unreadable" mean unreadable.
//
// As root: forks, drops every id to 65534, runs `body` and hands its text back; nothing when the
// child could not drop its ids or died. The body must not rely on threads of the parent. As any
// other user: runs `body` in this process. Fixtures should use mode 0 for what must be
// unreadable, which binds the owner too.
[[nodiscard]] std::optional<std::string> run_as_nobody(const std::function<std::string()>& body);

// Sets or clears the file system's "immutable" flag of `path`, which even root cannot move or
// delete past. False when the file system or the privileges do not allow it.
bool set_immutable(const std::string& path, bool on);

// Runs `argv` (argv[0] looked up on PATH) in `cwd` with exactly the environment `env`
// ("NAME=value"), standard input read from the file `stdin_path`, standard output written to
// the file `stdout_path`. Answers the exit code, or nothing when the program could not be run
// or did not exit normally.
[[nodiscard]] std::optional<int> run_program(const std::vector<std::string>& argv,
                                             const std::vector<std::string>& env,
                                             const std::string& cwd, const std::string& stdin_path,
                                             const std::string& stdout_path);

// Sets (or, with nothing, clears) an environment variable for one scope and puts the old value
// back. Not thread-safe: use where no other thread reads the environment.
class ScopedVariable {
  public:
    ScopedVariable(std::string name, const std::optional<std::string>& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// Runs `body` in a child process whose soft limit of open descriptors is `soft_limit` and hands
// its text back; nothing when the limit could not be set or the child died. The body must not
// rely on threads of the parent.
[[nodiscard]] std::optional<std::string>
run_with_descriptor_limit(std::uint64_t soft_limit, const std::function<std::string()>& body);

// The disk usage of `path` in bytes, as `du -s -B1` counts it: allocated blocks of the item and
// of everything below it, links not followed, each file with several names once.
[[nodiscard]] std::uint64_t disk_usage(const std::string& path);

// A small memory file system (tmpfs) mounted on the existing, empty folder `path` for the
// object's life, so a test can put a mount point of another device under a scanned folder.
// `mounted()` is false where this process may not mount (it then changes nothing). Unmounted
// (lazily, so a late reader cannot keep it) on destruction.
class ScopedTmpfs {
  public:
    explicit ScopedTmpfs(std::string path);
    ~ScopedTmpfs();
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;
    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] const std::string& why_not() const { return why_not_; }

  private:
    std::string path_;
    bool mounted_ = false;
    std::string why_not_;
};

// A path text (UTF-8; on Windows also a lone surrogate in its three-byte form, as the platform
// layer spells such names) as std::filesystem takes it, and back. On Windows std::filesystem
// reads a narrow text in the ANSI code page, so every path goes through these.
[[nodiscard]] std::filesystem::path native_path(const std::string& path);
[[nodiscard]] std::string text_of(const std::filesystem::path& path);

// Internal to the library's fixtures.
namespace detail {
std::string make_temp_folder(const std::string& parent, const std::string& prefix);
void remove_tree(const std::string& root);
void make_fifo(const std::string& path);
void set_mtime(const std::string& path, std::int64_t seconds);
void nested_folders(const std::string& base, const std::string& name, int depth,
                    const std::string& leaf, std::uint64_t leaf_size);
} // namespace detail

} // namespace dorvane::test_support

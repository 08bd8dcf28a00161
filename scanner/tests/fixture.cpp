/*
 * Builds a throwaway directory tree under /tmp and deletes it when the object dies. The
 * constructor makes a uniquely named root; the other methods resolve their relative paths against
 * it through path(), and those that create entries first make the folders above them. Failures
 * passed to check() surface as std::runtime_error, while cleanup reports nothing.
 */
#include "fixture.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace dorvane::testing {
namespace {

void check(bool ok, const std::string& what) {
    if (!ok)
        throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Creates each prefix that ends before a slash, so "/tmp/t/a/b" yields "/tmp", "/tmp/t" and
// "/tmp/t/a" but not "b". Starting at 1 skips the empty prefix before the leading slash.
void make_parents(const std::string& path) {
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/')
            continue;
        std::string p = path.substr(0, i);
        if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST)
            check(false, "mkdir " + p);
    }
}

} // namespace

TempTree::TempTree() {
    // Must be a writable array, since mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/dorvane-test-XXXXXX";
    check(::mkdtemp(tmpl) != nullptr, "mkdtemp");
    root_ = tmpl;
    ::chmod(root_.c_str(), 0755);
}

TempTree::~TempTree() {
    // rm works on trees deeper than the path-length limit, which a hand-written walk by path
    // would not.
    const char* argv[] = {"rm", "-rf", "--", root_.c_str(), nullptr};
    pid_t pid;
    if (::posix_spawnp(&pid, "rm", nullptr, nullptr, const_cast<char**>(argv), environ) == 0)
        ::waitpid(pid, nullptr, 0);
}

std::string TempTree::path(const std::string& rel) const {
    return rel.empty() ? root_ : root_ + "/" + rel;
}

void TempTree::file(const std::string& rel, std::uint64_t size) const {
    const std::string p = path(rel);
    make_parents(p);
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, "create " + p);
    // Sets the length without writing data; the contents read as zeros.
    check(::ftruncate(fd, static_cast<off_t>(size)) == 0, "truncate " + p);
    ::close(fd);
}

void TempTree::write(const std::string& rel, const std::string& content) const {
    const std::string p = path(rel);
    make_parents(p);
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, "create " + p);
    check(::write(fd, content.data(), content.size()) == ssize_t(content.size()), "write " + p);
    ::close(fd);
}

void TempTree::folder(const std::string& rel) const {
    const std::string p = path(rel);
    // The added slash makes the last component count as a parent too.
    make_parents(p + "/");
}

void TempTree::symlink(const std::string& rel, const std::string& target) const {
    const std::string p = path(rel);
    make_parents(p);
    // The target is stored verbatim, not resolved under the root, so it may dangle.
    check(::symlink(target.c_str(), p.c_str()) == 0, "symlink " + p);
}

void TempTree::hardlink(const std::string& rel, const std::string& existing_rel) const {
    const std::string p = path(rel);
    make_parents(p);
    check(::link(path(existing_rel).c_str(), p.c_str()) == 0, "link " + p);
}

void TempTree::set_mtime(const std::string& rel, std::int64_t seconds) const {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // Stamps a symlink itself, not its target.
    check(::utimensat(AT_FDCWD, path(rel).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0,
          "utimensat " + rel);
}

void TempTree::remove(const std::string& rel) const {
    // unlink refuses folders, so passing one throws.
    check(::unlink(path(rel).c_str()) == 0, "unlink " + rel);
}

} // namespace dorvane::testing

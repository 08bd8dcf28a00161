// The system-specific part of the test-support library (POSIX, with Linux's immutable flag).
#include "dorvane/test_support/system.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <linux/fs.h>
#include <set>
#include <spawn.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// Carries out through direct system calls the process, mount, file flag and deep folder work that
// fixtures and tests need. Code that must run under other ids or another descriptor limit goes
// through run_in_child, which forks, applies the change in the child alone and brings the result
// back as text over a pipe. The helpers in detail report a refusal by throwing through check,
// except remove_tree, while run_program, set_immutable and ScopedTmpfs answer with nothing, false
// or a stored reason. Ended children are collected by wait_exit.
extern char** environ;

namespace dorvane::test_support {
namespace {

// Reads errno for the message, so nothing that may change errno can run between the failed call
// and this one; nested_folders, which must close descriptors first, saves errno and puts it back.
void check(bool ok, const std::string& what) {
    if (!ok)
        throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Waits for `pid`; its exit code, or nothing when it did not exit normally.
std::optional<int> wait_exit(pid_t pid) {
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR means wait again; after
    // another error the status cannot be learnt.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return std::nullopt;
    // A child killed by a signal has no exit code, and answering nothing keeps that apart from
    // every real code, 0 included.
    if (!WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}

} // namespace

namespace detail {

std::string make_temp_folder(const std::string& parent, const std::string& prefix) {
    std::string pattern = parent + "/" + prefix + "XXXXXX";
    // mkdtemp replaces the six X in place, so the pattern must be a writable string and holds the
    // real folder name afterwards.
    check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp " + pattern);
    return pattern;
}

void remove_tree(const std::string& root) {
    // rm works on trees deeper than the path-length limit, which a walk by path would not.
    const char* argv[] = {"rm", "-rf", "--", root.c_str(), nullptr};
    pid_t pid;
    // Failure is ignored on purpose: this runs from the destructor of TempTree, which must not
    // throw. Waiting for rm means the tree is dealt with before the destructor returns.
    if (::posix_spawnp(&pid, "rm", nullptr, nullptr, const_cast<char**>(argv), environ) == 0)
        (void)wait_exit(pid);
}

void make_fifo(const std::string& path) {
    check(::mkfifo(path.c_str(), 0644) == 0, "mkfifo " + path);
}

void set_mtime(const std::string& path, std::int64_t seconds) {
    // The first entry is the access time and the second the modification time; both get the same
    // value.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    check(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0,
          "utimensat " + path);
}

void nested_folders(const std::string& base, const std::string& name, int depth,
                    const std::string& leaf, std::uint64_t leaf_size) {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    check(fd >= 0, "open " + base);
    // Each folder is made and opened relative to the one before, so no path text grows with the
    // depth. Only the descriptor of the innermost folder stays open between turns. With depth 0
    // the leaf lands directly in the base.
    for (int i = 0; i < depth; ++i) {
        const bool made = ::mkdirat(fd, name.c_str(), 0755) == 0;
        const int next = made ? ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        // close may overwrite errno, so the value from mkdirat or openat is kept for the message
        // of check.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        check(next >= 0, "nested folder " + std::to_string(i) + " below " + base);
        fd = next;
    }
    const int f = ::openat(fd, leaf.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // Sets the length without writing data, so a large leaf needs hardly any disk space where
    // sparse files are supported.
    const bool ok = f >= 0 && ::ftruncate(f, static_cast<off_t>(leaf_size)) == 0;
    const int saved = errno;
    if (f >= 0)
        ::close(f);
    ::close(fd);
    errno = saved;
    check(ok, "leaf " + leaf + " below " + base);
}

} // namespace detail

std::filesystem::path native_path(const std::string& path) {
    return path;
}

std::string text_of(const std::filesystem::path& path) {
    return path.string();
}

namespace {

// Forks; the child runs `prepare` (exiting when it fails), then `body`, and writes the body's
// text back through a pipe. Nothing when the child failed or died.
std::optional<std::string> run_in_child(const std::function<bool()>& prepare,
                                        const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(pipe_fds[0]);
        // When the preparation fails the body never runs, so it cannot run with the ids or limit
        // of the parent. _exit skips exit handlers and the flushing of stream buffers copied from
        // the parent.
        if (!prepare())
            ::_exit(3);
        const std::string text = body();
        std::size_t done = 0;
        // A pipe may take only part of a long text in one write, so the rest is sent from where
        // the last write stopped.
        while (done < text.size()) {
            ssize_t n = ::write(pipe_fds[1], text.data() + done, text.size() - done);
            if (n <= 0)
                ::_exit(4);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // The write end of the parent has to be closed by now, or read would never report the end.
    // Reading everything before waiting also matters: a child with more text than the pipe holds
    // blocks until someone reads.
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    // An empty optional also differs from 0, so death by a signal and a nonzero exit both discard
    // text that may be incomplete.
    if (wait_exit(child) != 0)
        return std::nullopt;
    return text;
}

} // namespace

std::optional<std::string> run_as_nobody(const std::function<std::string()>& body) {
    if (::geteuid() != 0)
        return body(); // not root: permission bits already bind this process
    return run_in_child(
        [] {
            const uid_t nobody = 65534;
            // The order matters: groups and group id go first, because giving up user id 0 also
            // gives up the right to change them. Setting the real, effective and saved ids
            // together leaves no way back to root.
            return ::setgroups(0, nullptr) == 0 && ::setresgid(nobody, nobody, nobody) == 0 &&
                   ::setresuid(nobody, nobody, nobody) == 0;
        },
        body);
}

std::optional<std::string> run_with_descriptor_limit(std::uint64_t soft_limit,
                                                     const std::function<std::string()>& body) {
    return run_in_child(
        [soft_limit] {
            struct rlimit limit;
            if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
                return false;
            // The hard limit stays as read; a soft limit above it makes setrlimit refuse, and the
            // caller then gets nothing.
            limit.rlim_cur = static_cast<rlim_t>(soft_limit);
            return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
        },
        body);
}

ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // The old value is copied before the change, since setenv and unsetenv may invalidate the
    // pointer from getenv.
    if (const char* old = std::getenv(name_.c_str()))
        old_ = old;
    if (value)
        ::setenv(name_.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ScopedVariable::~ScopedVariable() {
    // An empty old_ means the variable did not exist, which differs from one set to empty text, so
    // it is removed again.
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

std::uint64_t disk_usage(const std::string& path) {
    // Inode numbers are unique only within one device, so the device is part of the key.
    std::set<std::pair<dev_t, ino_t>> seen;
    std::uint64_t total = 0;
    auto count = [&](const std::string& p) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0)
            return;
        // Folders are left out of the check because their link count may exceed 1 merely through
        // their subfolders.
        if (st.st_nlink > 1 && !S_ISDIR(st.st_mode) && !seen.emplace(st.st_dev, st.st_ino).second)
            return;
        // st_blocks counts units of 512 bytes whatever the block size of the file system: 8 units
        // are 4096 bytes.
        total += static_cast<std::uint64_t>(st.st_blocks) * 512;
    };
    // The iterator yields only what lies below the path, so the item itself is counted here.
    count(path);
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        count(it->path().string());
    return total;
}

ScopedTmpfs::ScopedTmpfs(std::string path) : path_(std::move(path)) {
    if (::mount("dorvane-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m") == 0)
        mounted_ = true;
    else
        why_not_ = std::string("mount tmpfs: ") + std::strerror(errno);
}

ScopedTmpfs::~ScopedTmpfs() {
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
}

bool set_immutable(const std::string& path, bool on) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // Changes one bit of the flags just read, so the other flags of the file keep their
        // values.
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

std::optional<int> run_program(const std::vector<std::string>& argv,
                               const std::vector<std::string>& env, const std::string& cwd,
                               const std::string& stdin_path, const std::string& stdout_path) {
    if (argv.empty())
        return std::nullopt;
    // These arrays only borrow the text of argv and env, which must outlive the exec. They are
    // filled before the fork, so the child has nothing to allocate.
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    // exec finds the end of each array by its null pointer. The program is looked up on the PATH
    // of this process, not on one given in env.
    args.push_back(nullptr);
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        // Both files are opened before chdir, so relative paths to them start from the working
        // directory of the caller, not from cwd.
        const int fin = ::open(stdin_path.c_str(), O_RDONLY);
        const int fout = ::open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fin < 0 || fout < 0 || ::dup2(fin, 0) < 0 || ::dup2(fout, 1) < 0 ||
            ::chdir(cwd.c_str()) != 0)
            ::_exit(127);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    return wait_exit(pid);
}

} // namespace dorvane::test_support

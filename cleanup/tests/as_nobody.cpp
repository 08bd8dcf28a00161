/*
 * A root caller's callback runs in a forked child that first gives up root and then writes the
 * returned text into a pipe, which the parent reads to its end before it reaps the child.
 */
#include "as_nobody.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dorvane::cleanup::testing {

std::optional<std::string> run_as_nobody(const std::function<std::string()>& body) {
    if (::geteuid() != 0)
        return body(); // not root: permission bits already bind this process
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(pipe_fds[0]);
        const uid_t nobody = 65534;
        // Groups go before the user id: once that is no longer 0, the kernel refuses to change the
        // others.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0)
            ::_exit(3);
        const std::string text = body();
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(pipe_fds[1], text.data() + done, text.size() - done);
            if (n <= 0)
                ::_exit(4);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string text;
    char buf[4096];
    // Reading precedes waitpid because a child with more text than the pipe holds blocks until
    // someone reads.
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, n);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

} // namespace dorvane::cleanup::testing

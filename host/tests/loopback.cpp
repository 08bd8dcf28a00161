/*
 * Runs the real server on a thread of its own and talks to it over plain sockets. Served::start
 * returns once the thread has reported either success, with port and token filled in, or the
 * reason for its failure. Requests built by command_request go through roundtrip, and error_of
 * reads the message from a JSON reply. Destroying Served stops the loop and joins the thread.
 */
#include "loopback.hpp"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dorvane::host::test_support {

Response roundtrip(std::uint16_t port, const std::string& request) {
    Response r;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return r;
    // After ten silent seconds recv fails, so a server that does not answer ends the read instead
    // of hanging the test.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return r;
    }
    std::string raw;
    char buf[65536];
    // Reads until the server closes the connection, which is why command_request asks for
    // "Connection: close".
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        raw.append(buf, n);
    ::close(fd);
    auto split = raw.find("\r\n\r\n");
    if (split == std::string::npos)
        return r;
    r.head = raw.substr(0, split);
    r.body = raw.substr(split + 4);
    // Skips the minor version and stores the code: "HTTP/1.1 403 Forbidden" gives 403.
    std::sscanf(r.head.c_str(), "HTTP/1.%*d %u", &r.status);
    return r;
}

std::string error_of(const Response& response) {
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
    // ends as "(none)".
    auto j = nlohmann::json::parse(response.body, nullptr, false);
    return j.is_object() && j.contains("error") && j["error"].is_string()
               ? j["error"].get<std::string>()
               : "(none)";
}

std::string command_request(std::uint16_t port, std::string_view token, std::string_view name,
                            std::string_view body, std::string_view extra_headers) {
    std::string request = "POST /api/";
    request.append(name).append(" HTTP/1.1\r\nHost: 127.0.0.1:").append(std::to_string(port));
    request.append("\r\nConnection: close\r\nContent-Type: application/json\r\nX-Dorvane-Token: ");
    // Each extra header must bring its own line ending, because Content-Length follows directly.
    request.append(token).append("\r\n").append(extra_headers);
    request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n\r\n");
    request.append(body);
    return request;
}

std::expected<std::unique_ptr<Served>, std::string> Served::start(Dispatch dispatch,
                                                                  ServeOptions options) {
    auto files = PageFiles::decompress(embedded_page_files());
    if (!files)
        return std::unexpected(files.error());
    std::unique_ptr<Served> served(new Served(std::move(*files)));
    std::promise<std::string> started; // empty: serving
    auto ready = started.get_future();
    Served* self = served.get();
    self->context_ = g_main_context_new();
    self->loop_ = g_main_loop_new(self->context_, FALSE);
    self->thread_ = std::thread(
        [self, &started, dispatch = std::move(dispatch), options = std::move(options)]() mutable {
            // GLib sources attached to the thread's default context now land in this private one.
            g_main_context_push_thread_default(self->context_);
            {
                // The inner block destroys the server on this thread while its context is still
                // the default.
                auto server =
                    BrowserServer::start(self->files_, std::move(dispatch), std::move(options));
                if (!server) {
                    started.set_value(server.error());
                } else {
                    // Stored before the promise is set, so the thread waiting in start sees both
                    // values.
                    self->port_ = (*server)->port();
                    self->token_ = (*server)->token();
                    started.set_value("");
                    g_main_loop_run(self->loop_);
                }
            }
            g_main_context_pop_thread_default(self->context_);
        });
    std::string problem = ready.get();
    if (!problem.empty())
        return std::unexpected(problem); // the destructor joins the thread, which has ended
    return served;
}

Served::~Served() {
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_);
    if (thread_.joinable())
        thread_.join();
    // Released only after the join, because the thread uses the loop and the context until it
    // ends.
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

} // namespace dorvane::host::test_support
